// Flows of the flagged-events page: flag, find, check, export, unflag, and a failed read.
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual } from "../harness.mjs";

/** Sets the user folders the host knows, as the desktop's user-dirs file does. */
function userFolders(host, folders) {
  mkdirSync(join(host.home, ".config"), { recursive: true });
  const lines = Object.entries(folders).map(([key, name]) => `XDG_${key}_DIR="${join(host.home, name)}"`);
  writeFileSync(join(host.home, ".config", "user-dirs.dirs"), lines.join("\n") + "\n");
}

/** Newest events of the last week, as the Events grid would read them. */
async function someEvents(host, count) {
  const reply = await host.invoke("main", "read_events", {
    days: 7,
    query: { channels: null, levels: [1, 2, 3], event_ids: null, before: null, hide_noise: true },
  });
  assert(reply.ok, `read_events: ${JSON.stringify(reply).slice(0, 300)}`);
  assert(reply.value.records.length >= count, "the demo machine has events this week");
  return reply.value.records.slice(0, count);
}

/** Makes one command fail as the host would, leaving every other call alone. */
export async function failCommand(page, command, error) {
  await page.route("**/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.command !== command) return route.fallback();
    return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error }) });
  });
}

const gridRows = (page) => page.getByTestId("flagged-grid").locator("tbody tr");

export const tests = [
  [
    "flagged events: find, check, export and unflag",
    async ({ host, newPage }) => {
      const events = await someEvents(host, 2);
      for (const event of events) {
        const flagged = await host.invoke("main", "flag_event", { id: event.id });
        assertEqual(flagged, { ok: true, value: true }, `flag ${event.id}`);
      }
      const page = await newPage();
      await page.goto(`${host.base}/flagged`);
      await page.getByRole("heading", { name: "Flagged events" }).waitFor();
      await page.getByTestId("flagged-grid").waitFor();
      assertEqual(await gridRows(page).count(), 2, "both flagged events listed");
      const ids = await gridRows(page).evaluateAll((rows) => rows.map((r) => r.getAttribute("data-row-id")));
      assertEqual(ids, events.map((e) => e.id), "listed in the evidence log's order");
      const headers = await page.getByTestId("flagged-grid").locator("thead th button").allTextContents();
      assertEqual(headers, ["Event ID", "Time", "Provider", "Log", "Level", "Message"], "columns");

      await page.getByRole("button", { name: "Check for changes" }).click();
      await page.getByText("Checked 2 entries. Each one matches the entry before it.", { exact: false }).waitFor();

      // Without a Downloads folder the host writes to Documents, and the message must say so.
      userFolders(host, { DOCUMENTS: "Documents" });
      const saved = page.locator('[data-notice="exported"]');
      await page.getByRole("button", { name: "Export for review" }).click();
      await saved.waitFor();
      const intoDocuments = await saved.textContent();
      assert(/^Saved 2 flagged events to your Documents folder: quillmar-flagged-events-\S+\.json and quillmar-flagged-events-\S+\.csv\./.test(intoDocuments), `export message: ${intoDocuments}`);
      assertEqual(readdirSync(join(host.home, "Documents")).filter((f) => f.startsWith("quillmar-flagged-events-")).length, 2, "json and csv in Documents");

      userFolders(host, { DOCUMENTS: "Documents", DOWNLOAD: "Downloads" });
      await page.getByRole("button", { name: "Export for review" }).click();
      await page.waitForFunction(() => /Downloads folder/.test(document.querySelector('[data-notice="exported"]')?.textContent ?? ""));
      const files = readdirSync(join(host.home, "Downloads")).sort();
      assertEqual(files.length, 2, "json and csv in Downloads");
      assert((await saved.textContent()).includes(`${files[1]} and ${files[0]}`), "the message names the files written");

      // Unflag the first through its row menu: the check line goes (the count changed), the export line stays.
      await gridRows(page).first().getByRole("button", { name: /^Actions for / }).click();
      await page.getByRole("menuitem", { name: new RegExp(`^Unflag event ${events[0].event_id} from `) }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="flagged-grid"] tbody tr').length === 1);
      assertEqual(await gridRows(page).first().getAttribute("data-row-id"), events[1].id, "the other event stays");
      assertEqual(await page.locator('[data-notice="verify"]').count(), 0, "the check line is dropped");
      await saved.waitFor();

      await gridRows(page).first().getByRole("button", { name: /^Actions for / }).click();
      await page.getByRole("menuitem", { name: /^Unflag event / }).click();
      await page.getByTestId("flagged-empty").waitFor();
      await page.getByText("Nothing is flagged yet. Use the flag on a row in Events to keep a copy here.").waitFor();
      assert(await page.getByRole("button", { name: "Export for review" }).isDisabled(), "nothing to export");
      const reply = await host.invoke("main", "read_flagged");
      assertEqual(reply, { ok: true, value: [] }, "the host holds no flagged event");

      // A missing or emptied log still checks, and reports what it holds.
      await page.getByRole("button", { name: "Check for changes" }).click();
      await page.locator('[data-notice="verify"]').waitFor();
    },
  ],
  [
    "flagged events: unflagging the last page's events shows the page before it",
    async ({ host, newPage }) => {
      const events = await someEvents(host, 27);
      for (const event of events) assertEqual(await host.invoke("main", "flag_event", { id: event.id }), { ok: true, value: true }, `flag ${event.id}`);
      const page = await newPage();
      await page.goto(`${host.base}/flagged`);
      await page.getByTestId("flagged-grid").waitFor();
      const pager = page.locator(".qm-table-pager");
      await pager.getByText("Page 1 of 2").waitFor();
      await page.getByRole("button", { name: "Next page" }).click();
      await pager.getByText("Page 2 of 2").waitFor();
      assertEqual(await gridRows(page).count(), 2, "two rows on page 2");
      for (let left = 2; left > 0; left--) {
        await gridRows(page).first().getByRole("button", { name: /^Actions for / }).click();
        await page.getByRole("menuitem", { name: /^Unflag event / }).click();
        if (left > 1) await page.waitForFunction(() => document.querySelectorAll('[data-testid="flagged-grid"] tbody tr').length === 1);
      }
      await pager.getByText("Page 1 of 1").waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="flagged-grid"] tbody tr').length === 25);
    },
  ],
  [
    "flagged events: a failed first read shows its panel and Try again reads again",
    async ({ host, newPage }) => {
      const page = await newPage();
      await failCommand(page, "read_flagged", { kind: "storage", message: "Could not update your flagged events." });
      await page.goto(`${host.base}/flagged`);
      await page.getByTestId("flagged-failed").waitFor();
      await page.getByText("Could not read your flagged events. Reload the page.").waitFor();
      await page.unroute("**/invoke");
      await page.getByRole("button", { name: "Try again" }).click();
      await page.getByTestId("flagged-empty").waitFor();
    },
  ],
  [
    "flagged events: a flag failure stays on its button after the row scrolls away and back",
    async ({ host, newPage }) => {
      const page = await newPage();
      await failCommand(page, "flag_event", { kind: "io", message: "The event is no longer in its log." });
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      const grid = page.getByTestId("data-grid");
      await page.getByTestId("grid-row").first().waitFor();
      const failure = "Could not keep this event. Windows may have overwritten it in its log since this list was read. Refresh the list and try again.";
      const failed = grid.getByRole("button", { name: failure });
      await page.getByTestId("grid-row").first().getByRole("button", { name: "Keep this event" }).click();
      await failed.waitFor();
      const scrolled = await grid.evaluate((g) => {
        g.scrollTop = 4000;
        return g.scrollTop;
      });
      assert(scrolled >= 3000, `the Events grid scrolls 4,000 px (it went ${scrolled} px)`);
      // The row is gone from the page while away, so its button is drawn anew when it comes back.
      await failed.waitFor({ state: "detached" });
      await grid.evaluate((g) => {
        g.scrollTop = 0;
      });
      await page.getByTestId("grid-row").first().getByRole("button", { name: failure }).waitFor();
      assertEqual(await failed.count(), 1, "only the failed row shows the failure");
      assertEqual(await failed.getAttribute("data-failed"), "true", "the destructive look");
    },
  ],
  [
    "flagged events: an event flagged in the Events grid is on the flagged page",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/data/EVENT_LOGS`);
      const first = page.getByTestId("grid-row").first();
      await first.waitFor();
      const flag = first.getByRole("button", { name: "Keep this event" });
      await flag.click();
      await page.waitForFunction(() => document.querySelector('[data-testid="grid-row"] .qm-flag')?.getAttribute("aria-pressed") === "true");
      const reply = await host.invoke("main", "read_flagged");
      assertEqual(reply.value.length, 1, "the host keeps the flagged event");
      await page.goto(`${host.base}/flagged`);
      await page.getByTestId("flagged-grid").waitFor();
      assertEqual(await gridRows(page).count(), 1, "one flagged event listed");
      assertEqual(await gridRows(page).first().getAttribute("data-row-id"), reply.value[0].id, "the event flagged in the grid");
    },
  ],
];
