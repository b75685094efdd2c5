// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostBridge } from "../bridge";
import { waitFor } from "../test/waitFor";
import { defaultLayout } from "./layout";
import {
  lastReadTime,
  loadOlderEvents,
  mergeEventPage,
  readChartRows,
  readDistinctValues,
  readEventInfo,
  readSettingsOf,
  readTableRows,
  resetReads,
  type EventPage,
} from "./queryRead";

type Handler = (args: Record<string, unknown>) => unknown;

function host(handlers: Record<string, Handler>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  window.__quillmar = {
    label: "main",
    invoke: async (command, args = {}) => {
      calls.push([command, args]);
      const handler = handlers[command];
      if (!handler) throw new Error(`unexpected ${command}`);
      return handler(args);
    },
    listen: () => () => {},
    emit: async () => {},
    emitTo: async () => {},
    window: {} as HostBridge["window"],
  };
  return calls;
}

const settings = readSettingsOf({});
const event = (n: number, level = "Error") => ({
  id: `m:System:${n}`,
  time_created: `2026-03-25T10:${String(n % 60).padStart(2, "0")}:00.000Z`,
  level_display_name: level,
  provider_name: "Disk",
  log_name: "System",
  event_id: n,
  message: `event ${n}`,
});

beforeEach(() => resetReads());
afterEach(() => {
  vi.useRealTimers();
  delete (window as { __quillmar?: HostBridge }).__quillmar;
});

describe("read settings", () => {
  it.each([
    [{}, { days: 7, hideNoise: true }],
    [{ DATA_VIEW_EVENT_DAYS: "30", HIDE_KNOWN_NOISE: "false" }, { days: 30, hideNoise: false }],
    [{ DATA_VIEW_EVENT_DAYS: "31", HIDE_KNOWN_NOISE: "no" }, { days: 7, hideNoise: true }],
    [{ DATA_VIEW_EVENT_DAYS: "1.5" }, { days: 7, hideNoise: true }],
  ])("%j", (input, expected) => expect(readSettingsOf(input)).toEqual(expected));
});

describe("event reads", () => {
  it("the default Events layout sends levels 1, 2, 3 and no other limit, newest first", async () => {
    const calls = host({ list_event_channels: () => ["System"], read_events: () => ({ records: [event(1)], more: false, next: null, page: 5000 }) });
    const rows = await readTableRows(defaultLayout(), "EVENT_LOGS", settings);
    const read = calls.find(([c]) => c === "read_events")!;
    expect(read[1]).toEqual({ days: 7, query: { channels: null, event_ids: null, hide_noise: true, levels: [1, 2, 3], before: null } });
    expect(rows[0]!.__id).toBe("m:System:1");
  });

  it("merging an older page appends it, skips ids already held and sums skipped; the cursor only while more", () => {
    const first = mergeEventPage(null, { records: [event(3), event(2)], more: true, next: { positions: { System: 2 } }, page: 5000, skipped: 1, incomplete_channels: ["A"], unreadable_channels: ["Security"] });
    const merged = mergeEventPage(first, { records: [event(2), event(1)], more: false, next: { positions: { System: 1 } }, page: 5000, skipped: 2, incomplete_channels: ["A", "B"] });
    expect((merged.records as Array<{ id: string }>).map((r) => r.id)).toEqual(["m:System:3", "m:System:2", "m:System:1"]);
    expect(merged.info).toMatchObject({ count: 3, skipped: 3, more: false, incompleteChannels: ["A", "B"], unreadableChannels: ["Security"], newest: event(3).time_created, oldest: event(1).time_created });
    expect(merged.next).toBeNull();
    expect(first.next).toEqual({ positions: { System: 2 } });
  });

  it("loading older events continues the cursor, keeps the first read time, and a refresh meanwhile discards the page", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-25T12:00:00Z"));
    const pages: EventPage[] = [
      { records: [event(3), event(2)], more: true, next: { positions: { System: 2 } }, page: 2 },
      { records: [event(2), event(1)], more: false, next: null, page: 2 },
    ];
    let release: (() => void) | null = null;
    const calls = host({
      list_event_channels: () => ["System"],
      read_events: async (args) => {
        const before = (args.query as { before: unknown }).before;
        if (before !== null && release === null) await new Promise<void>((r) => (release = r));
        return before === null ? pages[0] : pages[1];
      },
    });
    const layout = defaultLayout();
    await readTableRows(layout, "EVENT_LOGS", settings);
    const firstReadAt = lastReadTime("EVENT_LOGS");
    vi.setSystemTime(new Date("2026-03-25T12:05:00Z"));

    // A refresh while the older page is read: the page is not stored.
    release = null;
    const pending = loadOlderEvents(layout, settings);
    await waitFor(() => expect(release).not.toBeNull());
    resetReads();
    release!();
    expect(await pending).toBe(true);
    expect((await readEventInfo(layout, settings)).count).toBe(2);

    // Without a refresh it is appended after the held records, without the duplicate.
    const older = loadOlderEvents(layout, settings);
    await waitFor(() => expect(release).not.toBeNull());
    release!();
    expect(await older).toBe(true);
    const afterRefreshReadAt = lastReadTime("EVENT_LOGS");
    const rows = await readTableRows(layout, "EVENT_LOGS", settings);
    expect(rows.map((r) => r.__id)).toEqual(["m:System:3", "m:System:2", "m:System:1"]);
    expect(lastReadTime("EVENT_LOGS")).toBe(afterRefreshReadAt);
    expect(firstReadAt).toBe(Date.parse("2026-03-25T12:00:00Z"));
    const befores = calls.filter(([c]) => c === "read_events").map(([, a]) => (a.query as { before: unknown }).before);
    expect(befores.at(-1)).toEqual({ positions: { System: 2 } });
    // Nothing more to load.
    expect(await loadOlderEvents(layout, settings)).toBe(false);
  });

  it("the channel list holds back read_events only when a log-name filter needs it, and its failure still fails the read", async () => {
    let answer: ((list: string[]) => void) | null = null;
    let refuse: ((error: unknown) => void) | null = null;
    const calls = host({
      list_event_channels: () =>
        new Promise<string[]>((resolve, reject) => {
          answer = resolve;
          refuse = reject;
        }),
      read_events: () => ({ records: [event(1)], more: false, next: null, page: 5000 }),
    });
    const sent = () =>
      calls.filter(([c, a]) => c === "read_events" && a.days === settings.days).map(([, a]) => (a.query as { channels: unknown }).channels);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});

    // The default layout filters the level only: the read goes out while the list is still on its way.
    const levelsOnly = readTableRows(defaultLayout(), "EVENT_LOGS", settings);
    await waitFor(() => expect(sent()).toEqual([null]));
    expect(answer).not.toBeNull();
    refuse!({ kind: "io", message: "Could not list Windows' event logs." });
    await expect(levelsOnly).rejects.toMatchObject({ kind: "io" });

    // A log-name filter: nothing is read before the list answers, then only the matching channels.
    answer = null;
    const byLog = defaultLayout();
    byLog.configs.find((t) => t.tableName === "EVENT_LOGS")!.columns.find((c) => c.field === "log_name")!.filter = "Sys";
    const filtered = readTableRows(byLog, "EVENT_LOGS", settings);
    await waitFor(() => expect(answer).not.toBeNull());
    // A read of another span, asked later and not waiting for the list, goes out; the filtered one would have gone first.
    const later = readTableRows(defaultLayout(), "EVENT_LOGS", readSettingsOf({ DATA_VIEW_EVENT_DAYS: "30" }));
    await waitFor(() => calls.some(([c, a]) => c === "read_events" && a.days === 30), { seen: () => calls });
    expect(sent()).toEqual([null]);
    answer!(["Application", "System"]);
    await Promise.all([filtered, later]);
    expect(sent()).toEqual([null, ["System"]]);
    error.mockRestore();
  });

  it("a failed read is not kept, so the next ask reads again", async () => {
    let fail = true;
    const calls = host({
      list_event_channels: () => [],
      read_events: () => {
        if (fail) throw { kind: "io", message: "Could not read Windows' event logs." };
        return { records: [], more: false };
      },
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(readTableRows(defaultLayout(), "EVENT_LOGS", settings)).rejects.toMatchObject({ kind: "io" });
    expect(error).toHaveBeenCalledWith("[Data:Error] TableFetch failed:", expect.anything());
    fail = false;
    await readTableRows(defaultLayout(), "EVENT_LOGS", settings);
    expect(calls.filter(([c]) => c === "read_events").length).toBe(2);
    error.mockRestore();
  });
});

describe("inventory reads", () => {
  it("are reused for 60 seconds: two reads 30 s apart make one call, 61 s apart two", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-25T12:00:00Z"));
    const calls = host({ read_inventory: () => ({ rows: [{ name: "a", display_name: "A", timestamp: "x" }], skipped: 0 }) });
    const layout = defaultLayout();
    await readTableRows(layout, "SERVICE_INFO", settings);
    vi.setSystemTime(new Date("2026-03-25T12:00:30Z"));
    await readTableRows(layout, "SERVICE_INFO", settings);
    expect(calls.length).toBe(1);
    vi.setSystemTime(new Date("2026-03-25T12:01:31Z"));
    await readTableRows(layout, "SERVICE_INFO", settings);
    expect(calls.length).toBe(2);
  });

  it("views asking at the same time share one pending read", async () => {
    const calls = host({ read_inventory: () => ({ rows: [] }) });
    const layout = defaultLayout();
    await Promise.all([readTableRows(layout, "TASK_INFO", settings), readChartRows(layout, "TASK_INFO", "tasks_by_state", true, settings)]);
    expect(calls.length).toBe(1);
  });

  it("a horizontal-bar chart with limit 8 shows 5 bars, largest counts first", async () => {
    const rows = Array.from({ length: 40 }, (_, i) => ({ pnp_class: `C${i % 8}`, name: `d${i}`, timestamp: "t", ...(i < 10 ? { pnp_class: "Big" } : {}) }));
    host({ read_inventory: () => ({ rows }) });
    const chart = await readChartRows(defaultLayout(), "DEVICE_DRIVERS", "drivers_by_pnp_class", true, settings);
    expect(chart.length).toBe(5);
    expect(chart[0]).toMatchObject({ "Pnp Class": "Big", RowCount: 10 });
  });

  it("a filter menu pages 50 distinct values at a time", async () => {
    const rows = Array.from({ length: 120 }, (_, i) => ({ name: `svc${String(i).padStart(3, "0")}` }));
    host({ read_inventory: () => ({ rows: [...rows, ...rows] }) });
    const layout = defaultLayout();
    const a = await readDistinctValues(layout, "DEVICE_DRIVERS", "Name", settings);
    expect([a.values.length, a.nextCursor, a.values[0]]).toEqual([50, "50", "svc000"]);
    const b = await readDistinctValues(layout, "DEVICE_DRIVERS", "Name", settings, "", a.nextCursor);
    expect([b.values.length, b.nextCursor]).toEqual([50, "100"]);
    const c = await readDistinctValues(layout, "DEVICE_DRIVERS", "Name", settings, "", b.nextCursor);
    expect([c.values.length, c.nextCursor]).toEqual([20, undefined]);
    const search = await readDistinctValues(layout, "DEVICE_DRIVERS", "Name", settings, " SVC11 ");
    expect(search.values).toEqual(Array.from({ length: 10 }, (_, i) => `svc11${i}`));
  });
});
