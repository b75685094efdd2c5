// Flows of the data explorer against the demo machine.
import { assert, assertEqual, until } from "../harness.mjs";

const LAYOUT_KEY = "SYS_USER_DATA_CONFIG";

/** Records every command the page sends, with its arguments and answer. */
function recordInvokes(page) {
  const calls = [];
  page.on("response", async (response) => {
    const request = response.request();
    if (!request.url().endsWith("/invoke") || request.method() !== "POST") return;
    try {
      const body = JSON.parse(request.postData() || "{}");
      const reply = await response.json();
      calls.push({ command: body.command, args: body.args, reply });
    } catch {
      // A response the page gave up on has no body to read.
    }
  });
  return calls;
}

async function savedLayout(host) {
  const reply = await host.invoke("main", "read_settings");
  assert(reply.ok, `read_settings: ${JSON.stringify(reply)}`);
  if (reply.value === null) return null;
  const value = JSON.parse(reply.value).settings?.[LAYOUT_KEY]?.value;
  return value ? JSON.parse(value) : null;
}

const columnOf = (layout, table, alias) => layout.configs.find((t) => t.tableName === table).columns.find((c) => c.selectAlias === alias);

async function waitForRows(page) {
  await page.getByTestId("grid-row").first().waitFor();
}

/** Polls `read` until `ok` holds for what it gives; past the deadline, fails with what it last gave. */
async function settle(read, ok, message, timeout = 60_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > end) throw new Error(`${message}; last saw ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Stores a layout of the given tables through the settings document, as another window would. */
async function writeLayout(host, tables) {
  const value = JSON.stringify({ configs: tables, lastUpdate: new Date().toISOString() });
  const contents = JSON.stringify({ version: 1, settings: { [LAYOUT_KEY]: { value, modifiedAt: new Date().toISOString() } } });
  const written = await host.invoke("main", "write_settings", { contents });
  assert(written.ok, `write_settings: ${JSON.stringify(written)}`);
}

/** A layout column with the default's settings, changed by `extra`. */
const layoutColumn = (ordinal, field, selectAlias, displayType, extra = {}) => ({
  key: field ?? selectAlias.toLowerCase(),
  ordinal,
  field,
  aggregate: null,
  selectAlias,
  displayType,
  filter: null,
  limit: 25,
  offset: 0,
  orderBy: null,
  remWidth: 10,
  showColumn: true,
  ...extra,
});

/** The header's column ids and, for each drawn row, its cells' column ids. */
const gridShape = (page) =>
  page.getByTestId("data-grid").evaluate((grid) => ({
    headers: [...grid.querySelectorAll('[role="columnheader"]')].map((h) => h.dataset.column),
    rows: [...grid.querySelectorAll('[data-testid="grid-row"]')].map((r) => [...r.querySelectorAll('[role="gridcell"]')].map((c) => c.dataset.column)),
  }));

function assertCellsUnderHeaders(shape, what) {
  assert(shape.rows.length > 0, `${what}: no rows drawn`);
  const wrong = shape.rows.find((cells) => JSON.stringify(cells) !== JSON.stringify(shape.headers));
  assert(!wrong, `${what}: a row's cells ${JSON.stringify(wrong)} under the headers ${JSON.stringify(shape.headers)}`);
}

/** Opens a column's own menu from its header and picks an item. */
async function columnMenu(page, alias, item) {
  await page.locator(`[role="columnheader"][data-column="${alias}"]`).getByRole("button", { name: /column options$/ }).click();
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

const eventReads = (calls) => calls.filter((c) => c.command === "read_events");

export const tests = [
  [
    "explorer: the first visit to Events reads levels 1, 2, 3 and Clear filters reads without a limit",
    async ({ host, newPage }) => {
      const page = await newPage();
      const calls = recordInvokes(page);
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      await waitForRows(page);
      const first = await until(() => eventReads(calls)[0], "no read_events call");
      assertEqual(first.args, { days: 7, query: { channels: null, event_ids: null, hide_noise: true, levels: [1, 2, 3], before: null } }, "first read");
      const levels = await page.locator('[data-testid="grid-row"] [data-column="Event Level"]').allTextContents();
      assert(levels.length > 0 && levels.every((l) => ["Critical", "Error", "Warning"].includes(l)), `levels shown: ${[...new Set(levels)]}`);
      // Newest first.
      const times = await page.locator('[data-testid="grid-row"] [data-column="Time Created"]').allTextContents();
      assert(times.length > 1 && [...times].sort().reverse().join() === times.join(), "newest first");

      await page.getByRole("button", { name: "Clear filters" }).click();
      await until(() => eventReads(calls).some((c) => c.args.query.levels === null), "a read without a level limit");
      await until(async () => (await page.getByRole("button", { name: "Clear filters" }).count()) === 0, "Clear filters disappears");
      const saved = await until(() => savedLayout(host), "a saved layout");
      assertEqual(columnOf(saved, "EVENT_LOGS", "Event Level").filter, null, "saved level filter");
      await waitForRows(page);
      const all = await page.locator('[data-testid="grid-row"] [data-column="Event Level"]').allTextContents();
      assert(all.includes("Information"), "Information events once the filter is cleared");
    },
  ],
  [
    "explorer: Load older events continues the cursor and appends the page",
    async ({ host, newPage }) => {
      const page = await newPage();
      const calls = recordInvokes(page);
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      await waitForRows(page);
      await page.getByRole("button", { name: "Clear filters" }).click();
      const button = page.getByRole("button", { name: "Load 5,000 older events" });
      await button.waitFor();
      const notes = page.getByTestId("read-notes");
      await notes.getByText(/Showing the newest 5,000 events, back to/).waitFor();
      const refreshBefore = await page.getByTestId("last-refresh").textContent();
      const firstPage = eventReads(calls).filter((c) => c.args.query.levels === null).at(-1);
      assert(firstPage.reply.ok && firstPage.reply.value.more === true, "the first page has more");
      await button.click();
      const older = await until(() => eventReads(calls).find((c) => c.args.query.before !== null), "an older read");
      assertEqual(older.args.query.before, firstPage.reply.value.next, "the cursor sent back");
      await notes.getByText(/Showing the newest 10,000 events, back to|Showing all [\d,]+ events/).waitFor();
      assertEqual(await page.getByTestId("last-refresh").textContent(), refreshBefore, "the first read's time stays");
      const count = await page.getByTestId("grid-row-count").textContent();
      assert(/^(9,\d{3}|10,000|\d{1,2},?\d{3}) rows$/.test(count), `row count ${count}`);
    },
  ],
  [
    "explorer: a sorted and resized column is found again after a reload",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/data/DEVICE_DRIVERS`);
      await waitForRows(page);
      const pnp = page.locator('[role="columnheader"][data-column="Pnp Class"]');
      await pnp.getByRole("button", { name: "PnP class", exact: true }).click();
      await until(async () => (await pnp.getAttribute("aria-sort")) === "ascending", "ascending");
      await pnp.getByRole("button", { name: "PnP class", exact: true }).click();
      await until(async () => (await pnp.getAttribute("aria-sort")) === "descending", "descending");
      await waitForRows(page);
      const name = page.locator('[role="columnheader"][data-column="Name"]');
      const before = (await name.boundingBox()).width;
      const handle = await name.locator(".qm-grid-resizer").boundingBox();
      await page.mouse.move(handle.x + 2, handle.y + handle.height / 2);
      await page.mouse.down();
      await page.mouse.move(handle.x + 50, handle.y + handle.height / 2, { steps: 5 });
      await page.mouse.up();
      await until(async () => Math.abs((await name.boundingBox()).width - (before + 48)) <= 2, "the column got wider");
      const saved = await until(async () => {
        const layout = await savedLayout(host);
        return layout && columnOf(layout, "DEVICE_DRIVERS", "Name").remWidth !== 17 ? layout : null;
      }, "the width saved");
      assertEqual(columnOf(saved, "DEVICE_DRIVERS", "Pnp Class").orderBy, "DESC", "Pnp Class sort saved");
      assertEqual(columnOf(saved, "DEVICE_DRIVERS", "Name").orderBy, null, "Name sort cleared");
      assertEqual(columnOf(saved, "DEVICE_DRIVERS", "Name").remWidth, 20, "Name width in rem");

      await page.reload();
      await waitForRows(page);
      assertEqual(await pnp.getAttribute("aria-sort"), "descending", "sort after reload");
      assert(Math.abs((await name.boundingBox()).width - (before + 48)) <= 2, "width after reload");
      const classes = await page.locator('[data-testid="grid-row"] [data-column="Pnp Class"]').allTextContents();
      assertEqual(classes, [...classes].sort().reverse(), "rows sorted by Pnp Class descending");
    },
  ],
  [
    "explorer: a layout with one plain column groups its rows by it and counts them",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/data/SERVICE_INFO`);
      await waitForRows(page);
      const table = {
        tableName: "SERVICE_INFO",
        displayName: "Services",
        limit: 25,
        offset: 0,
        columns: [
          { key: "rowid", ordinal: 0, field: "rowid", aggregate: null, selectAlias: "Rowid", displayType: "INTEGER", filter: null, limit: 25, offset: 0, orderBy: null, remWidth: 3, showColumn: true },
          { key: "account", ordinal: 1, field: "account", aggregate: null, selectAlias: "Account", displayType: "TEXT", filter: null, limit: 25, offset: 0, orderBy: null, remWidth: 15, showColumn: true },
          { key: "n", ordinal: 2, field: null, aggregate: "count", selectAlias: "Services", displayType: "INTEGER", filter: null, limit: 25, offset: 0, orderBy: "DESC", remWidth: 6, showColumn: true },
        ],
        charts: [],
      };
      await writeLayout(host, [table]);
      await page.reload();
      await waitForRows(page);
      const services = await host.invoke("main", "read_inventory", { table: "SERVICE_INFO" });
      const accounts = new Map();
      for (const row of services.value.rows) accounts.set(row.account, (accounts.get(row.account) ?? 0) + 1);
      // The page may draw the default layout's rows before it has read the stored one.
      const accountCells = page.locator('[data-testid="grid-row"] [data-column="Account"]');
      await until(async () => (await accountCells.count()) === accounts.size, "the grouped rows").catch(() => undefined);
      const shownAccounts = await accountCells.allTextContents();
      const counts = (await page.locator('[data-testid="grid-row"] [data-column="Services"]').allTextContents()).map(Number);
      assertEqual(shownAccounts.length, accounts.size, "one row per account");
      assertEqual(counts.reduce((a, b) => a + b, 0), services.value.rows.length, "the counts add up to every service");
      assertEqual(counts, [...counts].sort((a, b) => b - a), "largest count first");
      for (let i = 0; i < shownAccounts.length; i++) assertEqual(counts[i], accounts.get(shownAccounts[i] === "~null~" ? null : shownAccounts[i]), `count of ${shownAccounts[i]}`);
      await page.getByText("The Services page has no charts. Pick another page.").waitFor();
    },
  ],
  [
    "explorer: each inventory table shows its rows and its charts",
    async ({ host, newPage }) => {
      const page = await newPage();
      for (const table of ["DEVICE_DRIVERS", "SERVICE_INFO", "INSTALLED_SOFTWARE", "STARTUP_APPS", "TASK_INFO"]) {
        await page.goto(`${host.base}/data/${table}`);
        await waitForRows(page);
        const reply = await host.invoke("main", "read_inventory", { table });
        assert(reply.ok && reply.value.rows.length > 0, `${table} has rows on the demo machine`);
        const count = Number((await page.getByTestId("grid-row-count").textContent()).replace(/\D/g, ""));
        assert(count > 0 && count <= reply.value.rows.length, `${table}: ${count} grid rows for ${reply.value.rows.length} host rows`);
        const tiles = page.locator('[data-testid="chart-strip"] section');
        assertEqual(await tiles.count(), 3, `${table} chart tiles`);
        await until(async () => (await page.locator('[data-testid^="chart-kind-"]').count()) === 3, `${table}: three charts drawn`);
      }
      // A horizontal bar chart draws five bars at most.
      await page.goto(`${host.base}/data/DEVICE_DRIVERS`);
      const bars = page.locator('[data-testid="chart-drivers_by_pnp_class"] [data-testid="chart-kind-horizontal-bar"]');
      await bars.waitFor();
      const drawn = Number(await bars.getAttribute("data-points"));
      assert(drawn > 0 && drawn <= 5, `at most five bars, drew ${drawn}`);
      assert(await bars.locator("canvas").count() === 1, "drawn on a canvas");
    },
  ],
  [
    "explorer: at a window 800 px wide a chart title cut short shows the whole title as its tooltip",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.setViewportSize({ width: 800, height: 600 });
      await page.goto(`${host.base}/data/STARTUP_APPS`);
      await page.evaluate(() => localStorage.setItem("quillmar-language", "fr"));
      await page.reload();
      await until(async () => (await page.evaluate(() => document.documentElement.lang)) === "fr", "the page speaks French");
      await waitForRows(page);
      const titles = () =>
        page.locator('[data-testid="chart-strip"] section h3').evaluateAll((list) =>
          list.map((h) => ({ text: h.textContent, cut: h.scrollWidth > h.clientWidth, tooltip: h.getAttribute("title") })),
        );
      const seen = await settle(titles, (list) => list.length === 3, "three chart titles");
      assert(seen.some((t) => t.cut), `a French Startups title is cut at this width: ${JSON.stringify(seen)}`);
      for (const title of seen.filter((t) => t.cut)) assertEqual(title.tooltip, title.text, "the tooltip of a cut title");
    },
  ],
  [
    "explorer: a failing read shows its failure, not No data",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.route("**/invoke", async (route) => {
        const body = JSON.parse(route.request().postData() || "{}");
        if (body.command === "read_inventory") {
          await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: { kind: "io", message: "Could not read this list from Windows." } }) });
        } else {
          await route.continue();
        }
      });
      await page.goto(`${host.base}/data/STARTUP_APPS`);
      const failed = page.getByTestId("grid-failed");
      await failed.waitFor();
      await failed.getByText("Can't read this list from Windows. Try again.").waitFor();
      await failed.getByRole("button", { name: "Refresh" }).waitFor();
      await until(async () => (await page.getByText("Can't read the data for this chart. Could not read this list from Windows.").count()) === 3, "each chart tile shows its failure");
      assertEqual(await page.getByText("No data", { exact: true }).count(), 0, "no 'No data'");
      assertEqual(await page.getByText("Nothing in this list").count(), 0, "no empty state");
      // Once Windows answers again, Refresh brings the rows.
      await page.unroute("**/invoke");
      await failed.getByRole("button", { name: "Refresh" }).click();
      await waitForRows(page);
    },
  ],
  [
    "explorer: the chart strip collapses below 10 rem and opens again with the keyboard",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/data/TASK_INFO`);
      await waitForRows(page);
      const strip = page.getByTestId("chart-strip");
      const handle = page.getByTestId("chart-strip-handle");
      await handle.focus();
      for (let i = 0; i < 6; i++) await page.keyboard.press("ArrowUp");
      assertEqual(await strip.getAttribute("data-collapsed"), "true", "collapsed below 10 rem");
      await page.keyboard.press("ArrowDown");
      assertEqual(await strip.getAttribute("data-collapsed"), "false", "open again");
      assertEqual(await handle.getAttribute("aria-valuenow"), "10", "at 10 rem");
      await page.keyboard.press("Home");
      assertEqual(await strip.getAttribute("data-collapsed"), "true", "Home collapses");
      await page.keyboard.press("End");
      assertEqual(await strip.getAttribute("data-collapsed"), "false", "End opens at the largest height");
      // Focusing a tile hides the others until it is pressed again.
      await page.getByTestId("chart-tasks_by_state").hover();
      await page.getByTestId("chart-tasks_by_state").getByRole("button", { name: "Expand this chart" }).click();
      assertEqual(await page.locator('[data-testid="chart-strip"] section').count(), 1, "one tile while focused");
      await page.getByTestId("chart-tasks_by_state").getByRole("button", { name: "Expand this chart" }).click();
      assertEqual(await page.locator('[data-testid="chart-strip"] section').count(), 3, "all tiles again");
    },
  ],
  [
    "explorer: every row's cells stand under the headers, with and without a hidden column",
    async ({ host, newPage }) => {
      const page = await newPage();
      // Software hides Registry Path in its default layout; one more column is hidden in each table.
      const hidden = { EVENT_LOGS: "Provider Name", DEVICE_DRIVERS: "Pnp Class", SERVICE_INFO: "Status", INSTALLED_SOFTWARE: "Version", STARTUP_APPS: "Location", TASK_INFO: "Path" };
      for (const [table, alias] of Object.entries(hidden)) {
        await page.goto(`${host.base}/data/${table}`);
        await waitForRows(page);
        const laidOut = await gridShape(page);
        assert(laidOut.headers.includes(alias) && !laidOut.headers.includes("Registry Path"), `${table} headers ${JSON.stringify(laidOut.headers)}`);
        assertCellsUnderHeaders(laidOut, `${table} as laid out`);
        await columnMenu(page, alias, "Hide column");
        const without = await settle(() => gridShape(page), (s) => !s.headers.includes(alias) && s.rows.length > 0, `${table}: ${alias} leaves the headers`);
        assertCellsUnderHeaders(without, `${table} without ${alias}`);
      }
    },
  ],
  [
    "explorer: Move left and Move right step over hidden columns",
    async ({ host, newPage }) => {
      const page = await newPage();
      const shownHeaders = async () => (await gridShape(page)).headers;
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      await waitForRows(page);
      await columnMenu(page, "Provider Name", "Hide column");
      await settle(shownHeaders, (h) => !h.includes("Provider Name"), "Provider Name hidden");
      await columnMenu(page, "Log Name", "Move left");
      await settle(shownHeaders, (h) => JSON.stringify(h) === JSON.stringify(["Rowid", "Log Name", "Time Created", "Event Level", "Event ID", "Message"]), "Log Name moved left past Time Created at once");
      assertCellsUnderHeaders(await gridShape(page), "Events after the move");

      // Software hides Registry Path after Location in its default layout.
      await page.goto(`${host.base}/data/INSTALLED_SOFTWARE`);
      await waitForRows(page);
      const software = ["Rowid", "Name", "Version", "Publisher", "Last Install Date", "Location"];
      assertEqual(await shownHeaders(), software, "Software's default columns");
      await columnMenu(page, "Location", "Move left");
      const moved = ["Rowid", "Name", "Version", "Publisher", "Location", "Last Install Date"];
      await settle(shownHeaders, (h) => JSON.stringify(h) === JSON.stringify(moved), "Location moved left");
      await columnMenu(page, "Location", "Move right");
      await settle(shownHeaders, (h) => JSON.stringify(h) === JSON.stringify(software), "Location moved right, back to the end");
      const saved = await settle(() => savedLayout(host), (l) => {
        const columns = l?.configs.find((t) => t.tableName === "INSTALLED_SOFTWARE").columns.map((c) => c.selectAlias);
        return JSON.stringify(columns?.slice(4, 7)) === JSON.stringify(["Last Install Date", "Location", "Registry Path"]);
      }, "the saved order keeps the hidden Registry Path after Location");
      assert(saved, "a saved layout");
    },
  ],
  [
    "explorer: the filter menu shows a condition list and keeps it unless it is changed",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      await waitForRows(page);
      // The Message column as an older version wrote it: a LIKE condition, which loads as a condition list.
      await writeLayout(host, [
        {
          tableName: "EVENT_LOGS",
          displayName: "Events",
          limit: 25,
          offset: 0,
          columns: [
            layoutColumn(0, "rowid", "Rowid", "INTEGER", { remWidth: 3 }),
            layoutColumn(1, "time_created", "Time Created", "DATE", { orderBy: "DESC" }),
            layoutColumn(2, "provider_name", "Provider Name", "TEXT", { remWidth: 18 }),
            { key: "message", ordinal: 3, calcColumn: "message", selectAlias: "Message", displayType: "TEXT", filters: [{ operator: "LIKE", value: "%disk%" }], limit: 25, offset: 0, orderBy: null, remWidth: 25, showColumn: true },
          ],
          charts: [],
        },
      ]);
      await page.reload();
      const messages = page.locator('[data-testid="grid-row"] [data-column="Message"]');
      const filteredRows = async () => ({ count: await page.getByTestId("grid-row-count").textContent(), messages: await messages.allTextContents() });
      const onlyDisk = (seen) => seen.messages.length > 0 && seen.messages.every((m) => /disk/i.test(m));
      const before = await settle(filteredRows, onlyDisk, "only messages with disk");

      await page.getByRole("button", { name: "Filter Message" }).click();
      const conditions = page.getByTestId("filter-conditions");
      await conditions.waitFor({ timeout: 60_000 });
      assertEqual(await conditions.getByRole("combobox", { name: "Operator" }).inputValue(), "contains", "the condition's operator");
      assertEqual(await conditions.getByRole("textbox", { name: "Value" }).inputValue(), "disk", "the condition's value");
      await page.getByRole("button", { name: "Apply", exact: true }).click();
      // A sort stores the layout, and with it whatever the Apply left in the Message filter.
      await page.locator('[role="columnheader"][data-column="Provider Name"] .qm-grid-sort').click();
      const sorted = await settle(() => savedLayout(host), (l) => l && columnOf(l, "EVENT_LOGS", "Provider Name").orderBy === "ASC", "the sort saved");
      assertEqual(columnOf(sorted, "EVENT_LOGS", "Message").filter, [{ op: "contains", value: "disk" }], "the Message filter after Apply");
      await settle(filteredRows, (seen) => onlyDisk(seen) && seen.count === before.count, `still ${before.count}, only messages with disk`);

      // Removing the condition is a change, and clears the filter.
      await page.getByRole("button", { name: "Filter Message" }).click();
      await page.getByRole("button", { name: "Remove condition 1" }).click();
      await page.getByRole("button", { name: "Apply", exact: true }).click();
      await settle(() => savedLayout(host), (l) => columnOf(l, "EVENT_LOGS", "Message").filter === null, "the Message filter cleared");
      await settle(filteredRows, (seen) => seen.count !== before.count && !onlyDisk(seen), "every message once the condition is gone");
    },
  ],
  [
    "explorer: a column pinned to the right stays at the grid's right edge while scrolled sideways",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.setViewportSize({ width: 1000, height: 720 });
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      await waitForRows(page);
      await columnMenu(page, "Provider Name", "Pin to right");
      await settle(() => gridShape(page), (s) => s.headers.at(-1) === "Provider Name", "Provider Name placed last");
      const grid = page.getByTestId("data-grid");
      // How far each pinned cell (header and rows) stands from its edge of the grid's visible area.
      const edges = () =>
        grid.evaluate((g) => {
          const box = g.getBoundingClientRect();
          const left = box.left + g.clientLeft;
          const right = left + g.clientWidth;
          const off = (alias, edge) => [...g.querySelectorAll(`[data-column="${alias}"]`)].map((c) => Math.round(c.getBoundingClientRect()[edge] - (edge === "left" ? left : right)));
          return { scrollLeft: g.scrollLeft, maxLeft: g.scrollWidth - g.clientWidth, right: off("Provider Name", "right"), left: off("Rowid", "left") };
        });
      const atEdges = (e) => e.right.length > 1 && e.right.every((d) => Math.abs(d) <= 1) && e.left.every((d) => Math.abs(d) <= 1);
      const { maxLeft } = await edges();
      assert(maxLeft > 100, `the Events grid scrolls sideways at this width (by ${maxLeft} px)`);
      for (const to of [0, Math.round(maxLeft / 2), maxLeft]) {
        await grid.evaluate((g, x) => {
          g.scrollLeft = x;
        }, to);
        await settle(edges, (e) => e.scrollLeft === to && atEdges(e), `pinned columns at their edges, scrolled to ${to}`);
      }
    },
  ],
];
