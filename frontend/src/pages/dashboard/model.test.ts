import { describe, expect, it } from "vitest";
import { defaultLayout } from "../../data/layout";
import type { ReadInfo } from "../../data/queryRead";
import { TEXT_TABLES } from "../../i18n/languages";
import { toDisplayFormat } from "../../settings/display";
import { dashboardCharts, headerLines, sectionState, type HeaderInput } from "./model";

const texts = TEXT_TABLES.en;

describe("dashboard chart list", () => {
  it("draws the default layout's 18 charts in table order", () => {
    const keys = dashboardCharts(defaultLayout()).map((c) => c.chart.chartKey);
    expect(keys).toEqual([
      "events_by_level", "events_by_provider", "events_by_log_name",
      "drivers_by_pnp_class", "drivers_by_service", "drivers_by_manufacturer",
      "services_by_status_code", "services_by_start_type", "services_by_account",
      "startups_by_user", "startups_by_location", "startups_by_name",
      "tasks_by_state", "tasks_by_enabled", "tasks_by_name",
      "software_by_publisher", "software_by_install_date", "software_list",
    ]);
  });

  it("leaves out charts without a key, and a layout without charts gives none", () => {
    const layout = defaultLayout();
    for (const config of layout.configs) for (const chart of config.charts) chart.chartKey = "";
    expect(dashboardCharts(layout)).toEqual([]);
  });
});

describe("section state", () => {
  it.each([
    ["pending", "fetching", "loading"],
    ["error", "idle", "failed"],
    // Try again: the failed view reads again and shows the loading state, then its outcome.
    ["error", "fetching", "loading"],
    ["success", "idle", "rows"],
    ["success", "fetching", "rows"],
  ] as const)("%s while %s shows %s", (status, fetchStatus, state) => {
    expect(sectionState({ status, fetchStatus })).toBe(state);
  });
});

describe("header lines", () => {
  const info: ReadInfo = {
    count: 1234,
    incompleteChannels: [],
    more: true,
    newest: "2026-12-13T10:00:00Z",
    oldest: "2026-12-06T10:00:00Z",
    page: 5000,
    skipped: 0,
    unreadableChannels: ["Security", "Microsoft-Windows-Sysmon/Operational"],
  };
  const input: HeaderInput = { info, loadingOlder: false, olderFailed: false, runningAsAdmin: false, format: toDisplayFormat({}, "en"), language: "en" };

  it("shows the button, the span, and the unreadable logs with the administrator offer", () => {
    expect(headerLines(input, texts)).toEqual([
      { kind: "load-older", busy: false, text: "Load 5,000 older events" },
      { kind: "span", text: "2026-12-06 to 2026-12-13, 1,234 events" },
      { kind: "unreadable", offerAdmin: true, text: "2 logs need administrator rights to read, including Security, so their events are not shown." },
    ]);
  });

  it("while loading, after a failed page, as administrator and without Security", () => {
    const lines = headerLines({ ...input, loadingOlder: true, olderFailed: true, runningAsAdmin: true, info: { ...info, unreadableChannels: ["Other"] } }, texts);
    expect(lines.map((l) => l.text)).toEqual([
      "Loading older events...",
      "2026-12-06 to 2026-12-13, 1,234 events",
      "Could not load older events from Windows' logs. Try again.",
      "1 logs need administrator rights to read, so their events are not shown.",
    ]);
    expect(lines.at(-1)).toMatchObject({ offerAdmin: false });
  });

  it("no events and nothing more: no lines at all", () => {
    const empty: ReadInfo = { ...info, count: 0, more: false, newest: null, oldest: null, unreadableChannels: [] };
    expect(headerLines({ ...input, info: empty }, texts)).toEqual([]);
    expect(headerLines({ ...input, info: undefined }, texts)).toEqual([]);
  });
});
