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
      const contents = JSON.stringify({ version: 1, settings: { [LAYOUT_KEY]: { value: JSON.stringify({ configs: [table], lastUpdate: new Date().toISOString() }), modifiedAt: new Date().toISOString() } } });
      const written = await host.invoke("main", "write_settings", { contents });
      assert(written.ok, `write_settings: ${JSON.stringify(written)}`);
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
];
