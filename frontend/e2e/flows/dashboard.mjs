// Flows of the Dashboard: the 18 charts with their numbers tables, the header lines, and failed reads.
import { assert, assertEqual } from "../harness.mjs";
import { failCommand } from "./flagged.mjs";

const TITLES = [
  "Events by event level", "Events by provider", "Events by log name",
  "Drivers by PnP class", "Drivers by service", "Drivers by manufacturer",
  "Services by status code", "Services by start type", "Services by account",
  "Startup apps by user", "Startup apps by location", "Startup apps by name",
  "Tasks by state", "Tasks by enabled state", "Tasks by name",
  "Top publishers", "Installations over time", "Software inventory",
];

const sections = (page) => page.locator(".qm-report-section");

async function settled(page) {
  await page.waitForFunction(
    (count) => {
      const all = [...document.querySelectorAll(".qm-report-section")];
      return all.length === count && all.every((s) => s.getAttribute("data-state") !== "loading");
    },
    TITLES.length,
    { timeout: 60_000 },
  );
}

export const tests = [
  [
    "dashboard: 18 charts in order, each with its numbers table",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/dashboard`);
      await page.getByRole("heading", { name: "Dashboard", level: 1 }).waitFor();
      await settled(page);
      assertEqual(await sections(page).locator("h2").allTextContents(), TITLES, "section titles in layout order");
      const states = await sections(page).evaluateAll((all) => all.map((s) => s.getAttribute("data-state")));
      assertEqual(states, TITLES.map(() => "rows"), "every section has its rows");
      for (let i = 0; i < TITLES.length; i++) {
        const section = sections(page).nth(i);
        const drawn = await section.locator('[data-testid^="chart-kind-"]').count();
        assertEqual(drawn, 1, `${TITLES[i]} draws its chart`);
        const table = section.getByTestId("numbers-table");
        assertEqual(await table.count(), 1, `${TITLES[i]} has its numbers table`);
        const rows = await table.locator("tbody tr").count();
        assert(rows >= 1 && rows <= 8, `${TITLES[i]}: ${rows} rows`);
      }
      // Horizontal bars keep the 5 largest; the level chart counts every level of the unfiltered read.
      assertEqual(await sections(page).nth(1).getByTestId("numbers-table").locator("tbody tr").count(), 5, "5 busiest providers");
      const levels = await sections(page).nth(0).getByTestId("numbers-table").locator("tbody td:first-child").allTextContents();
      assert(levels.includes("Information"), `levels counted on the Dashboard: ${levels}`);
      assertEqual(await sections(page).nth(0).locator('[data-testid="chart-kind-bar"]').count(), 1, "a bar chart");
      // The span line tells what the charts cover.
      const span = await page.getByTestId("dashboard-span").textContent();
      assert(/^\d{4}-\d{2}-\d{2} to \d{4}-\d{2}-\d{2}, [\d,]+ events$/.test(span), `span line: ${span}`);
    },
  ],
  [
    "dashboard: a failing read shows its failure, not No data, until a retry succeeds",
    async ({ host, newPage }) => {
      const page = await newPage();
      await failCommand(page, "read_inventory", { kind: "io", message: "Could not read this list from Windows." });
      await page.goto(`${host.base}/dashboard`);
      await settled(page);
      const states = await sections(page).evaluateAll((all) => all.map((s) => s.getAttribute("data-state")));
      assertEqual(states, TITLES.map((_, i) => (i < 3 ? "rows" : "failed")), "inventory charts failed, event charts drawn");
      const failed = sections(page).nth(6);
      await failed.getByText("This action did not complete").waitFor();
      await failed.getByText("Details").click();
      await failed.getByText("Can't read the data for this chart. Could not read this list from Windows.").waitFor();
      assertEqual(await page.getByText("No data", { exact: true }).count(), 0, "no failed chart claims to be empty");

      // A retry that fails again shows the failure again, never an empty chart.
      await failed.getByRole("button", { name: "Try again" }).click();
      await page.waitForFunction(() => document.querySelectorAll(".qm-report-section")[6]?.getAttribute("data-state") === "failed");
      assertEqual(await page.getByText("No data", { exact: true }).count(), 0, "still no empty chart");

      await page.unroute("**/invoke");
      await failed.getByRole("button", { name: "Try again" }).click();
      await page.waitForFunction(() => document.querySelectorAll(".qm-report-section")[6]?.getAttribute("data-state") === "rows");
      assert((await failed.getByTestId("numbers-table").locator("tbody tr").count()) >= 1, "the retried chart has its rows");
      assertEqual(await sections(page).nth(7).getAttribute("data-state"), "failed", "the other failed charts keep their failure");
    },
  ],
];
