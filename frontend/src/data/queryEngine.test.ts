import { describe, expect, it } from "vitest";
import { defaultLayout, TABLE_FIELDS } from "./layout";
import { chartPoints, deriveEventQuery, QueryError, runLayoutQuery, type QueryColumn } from "./queryEngine";

const col = (selectAlias: string, field: string | null, extra: Partial<QueryColumn> = {}): QueryColumn => ({
  selectAlias,
  field,
  aggregate: null,
  displayType: "TEXT",
  filter: null,
  orderBy: null,
  ...extra,
});

const EVENTS = TABLE_FIELDS.EVENT_LOGS!;
const records = [
  { id: "m:A:1", level_display_name: "Error", provider_name: "Disk", event_id: 7, message: "bad block" },
  { id: "m:A:2", level_display_name: "Warning", provider_name: "Disk", event_id: 51, message: null },
  { id: "m:A:3", level_display_name: "Error", provider_name: "Disk", event_id: 11, message: "disk gone" },
  { id: "m:A:4", level_display_name: "Information", provider_name: "Kernel", event_id: 9 },
  { id: "m:A:5", level_display_name: "Error", provider_name: "Kernel", event_id: "10" },
];

describe("runLayoutQuery", () => {
  it("groups by the plain columns in order of first appearance, counts, and sorts by the group columns", () => {
    const rows = runLayoutQuery(records, EVENTS, {
      columns: [col("Rowid", "rowid"), col("Level", "level_display_name"), col("N", null, { aggregate: "count" })],
      limit: -1,
      offset: 0,
    });
    expect(rows.map((r) => ({ ...r }))).toEqual([
      { Rowid: 5, Level: "Error", N: 3 },
      { Rowid: 4, Level: "Information", N: 1 },
      { Rowid: 2, Level: "Warning", N: 1 },
    ]);
  });

  it("aggregates: count of a field skips nulls; min and max by value order; sum and avg of numeric readings", () => {
    const [row] = runLayoutQuery(records, EVENTS, {
      columns: [
        col("Messages", "message", { aggregate: "count" }),
        col("Low", "event_id", { aggregate: "min" }),
        col("High", "event_id", { aggregate: "max" }),
        col("Sum", "event_id", { aggregate: "sum" }),
        col("Avg", "event_id", { aggregate: "avg" }),
        col("None", "message", { aggregate: "sum" }),
      ],
      limit: -1,
      offset: 0,
    });
    expect({ ...row }).toEqual({ Messages: 2, Low: 7, High: 51, Sum: 88, Avg: 88 / 5, None: null });
  });

  it("filters by kind, orders by orderBy (several, stable, DESC reversed) and slices", () => {
    const spec = {
      columns: [
        col("Provider", "provider_name", { orderBy: "DESC" as const }),
        col("Id", "event_id", { displayType: "INTEGER" as const, filter: ">8", orderBy: "ASC" as const }),
        col("Rowid", "rowid"),
      ],
      limit: 2,
      offset: 1,
    };
    // Kept: 51 (Disk), 11 (Disk), 9 (Kernel), "10" (Kernel); no group columns but Provider and Id are plain,
    // so each distinct pair is a group.
    expect(runLayoutQuery(records, EVENTS, spec).map((r) => [r.Provider, r.Id])).toEqual([
      ["Kernel", "10"],
      ["Disk", 11],
    ]);
    expect(runLayoutQuery(records, EVENTS, { ...spec, limit: -1, offset: 0 }).length).toBe(4);
  });

  it("orders record numbers, which the host sends as text, by their number", () => {
    const ids = ["9", "10", "100", "18446744073709551615", "18446744073709551614", "09", "2"];
    const recs = ids.map((record_id, i) => ({ id: `m:System:${i}`, record_id, log_name: i % 2 ? "System" : "Setup" }));
    const sorted = (orderBy: "ASC" | "DESC") =>
      runLayoutQuery(recs, EVENTS, { columns: [col("Record", "record_id", { orderBy })], limit: -1, offset: 0 }).map((r) => r.Record);
    expect(sorted("ASC")).toEqual(["2", "9", "09", "10", "100", "18446744073709551614", "18446744073709551615"]);
    expect(sorted("DESC")).toEqual(["18446744073709551615", "18446744073709551614", "100", "10", "9", "09", "2"]);
    // Grouped without a sort: by the group column, ascending; min and max pick by number too.
    const grouped = runLayoutQuery(recs, EVENTS, {
      columns: [col("Log", "log_name"), col("Low", "record_id", { aggregate: "min" }), col("High", "record_id", { aggregate: "max", orderBy: "DESC" })],
      limit: -1,
      offset: 0,
    });
    expect(grouped.map((r) => [r.Log, r.Low, r.High])).toEqual([
      ["System", "09", "18446744073709551615"],
      ["Setup", "2", "18446744073709551614"],
    ]);
    const plain = runLayoutQuery(recs.slice(0, 3), EVENTS, { columns: [col("Record", "record_id")], limit: -1, offset: 0 });
    expect(plain.map((r) => r.Record)).toEqual(["9", "10", "100"]);
  });

  it("keeps read order without sort or group columns, and applies extra conditions", () => {
    const rows = runLayoutQuery(records, EVENTS, {
      columns: [col("Rowid", "rowid")],
      conditions: [{ field: "provider_name", filter: "kernel", displayType: "TEXT" }],
      limit: -1,
      offset: 0,
    });
    expect(rows.map((r) => r.Rowid)).toEqual([4, 5]);
  });

  it("collapses rows equal in every plain column into one whose Rowid is the last of them", () => {
    const rows = runLayoutQuery([{ name: "a" }, { name: "b" }, { name: "a" }], TABLE_FIELDS.SERVICE_INFO!, {
      columns: [col("Rowid", "rowid"), col("Name", "name")],
      limit: -1,
      offset: 0,
    });
    expect(rows.map((r) => [r.Rowid, r.Name])).toEqual([
      [3, "a"],
      [2, "b"],
    ]);
  });

  it("builds rows without a prototype, so an alias such as __proto__ is a plain key", () => {
    const rows = runLayoutQuery([{ message: "x" }], EVENTS, {
      columns: [col("__proto__", "message"), col("constructor", "message"), col("toString", "message")],
      limit: -1,
      offset: 0,
    });
    const row = rows[0]!;
    expect(Object.getPrototypeOf(row)).toBeNull();
    expect(Object.keys(row)).toEqual(["__proto__", "constructor", "toString"]);
    expect(row["__proto__"]).toBe("x");
    expect(({} as Record<string, unknown>).x).toBeUndefined();
  });

  it("reads no inherited record keys as fields", () => {
    const rows = runLayoutQuery([Object.create({ message: "inherited" }) as object], EVENTS, { columns: [col("M", "message")], limit: -1, offset: 0 });
    expect(rows[0]!.M).toBeNull();
  });

  it.each([
    [col("A", "message", { aggregate: "median" as never }), 'Unknown aggregate "median" in "A"'],
    [col("B", null), 'Column "B" names no field'],
    [col("C", "pnp_class"), 'Unknown field "pnp_class" in "C"'],
    [col("D", null, { aggregate: "count", filter: "x" }), `Column "D" is an aggregate and can't be filtered`],
  ])("rejects a damaged column: %#", (column, message) => {
    expect(() => runLayoutQuery(records, EVENTS, { columns: [column], limit: -1, offset: 0 })).toThrow(new QueryError(message));
  });
});

describe("chartPoints", () => {
  it("finds x and y by exact or squashed key, fills missing x and turns digit texts into numbers", () => {
    const row = (o: Record<string, unknown>) => Object.assign(Object.create(null) as Record<string, unknown>, o);
    const points = chartPoints([row({ event_level: "Error", RowCount: "1,204" }), row({ event_level: " ", RowCount: 3 })], { xColumn: "Event Level", yColumn: "rowcount", legendColumn: null }, "N/A");
    expect(points.map((p) => [p["Event Level"], p.name, p.rowcount])).toEqual([
      ["Error", "Error", 1204],
      ["N/A", "N/A", 3],
    ]);
    const fallback = chartPoints([row({ X: "a", Other: 5 })], { xColumn: "X", yColumn: "missing", legendColumn: "L" }, "N/A");
    expect([fallback[0]!.missing, fallback[0]!.L]).toEqual([5, "N/A"]);
  });
});

describe("deriveEventQuery", () => {
  const events = defaultLayout().configs.find((t) => t.tableName === "EVENT_LOGS")!;
  const CHANNELS = ["Application", "System", "Security", "Microsoft-Windows-Kernel-Power/Thermal-Operational"];
  const withFilter = (alias: string, filter: unknown) =>
    events.columns.map((c) => ({ ...c, filter: c.selectAlias === alias ? filter : c.selectAlias === "Event Level" ? null : c.filter }));

  it.each([
    ["the default layout", events.columns, { channels: null, event_ids: null, hide_noise: true, levels: [1, 2, 3] }],
    ["Information sends 0 and 4", withFilter("Event Level", ["Information"]), { levels: [0, 4] }],
    ["a filter matching Unknown sends no level limit", withFilter("Event Level", "n"), { levels: null }],
    ["a level filter matching no name sends an empty list", withFilter("Event Level", "=nothing"), { levels: [] }],
    ["an Event ID text", withFilter("Event ID", "4624"), { event_ids: [[4624, 4624]] }],
    ["an Event ID range", withFilter("Event ID", "4624..4634"), { event_ids: [[4624, 4634]] }],
    ["an Event ID range with blanks", withFilter("Event ID", " 4624 .. 4634 "), { event_ids: [[4624, 4634]] }],
    ["an Event ID comparison", withFilter("Event ID", ">10"), { event_ids: null }],
    ["an Event ID between condition", withFilter("Event ID", { op: "between", value: "5", to: "9" }), { event_ids: [[5, 9]] }],
    ["an Event ID equals condition", withFilter("Event ID", { op: "equals", value: "4625" }), { event_ids: [[4625, 4625]] }],
    ["an Event ID list of conditions", withFilter("Event ID", [{ op: "equals", value: "1" }, { op: "equals", value: "7" }]), { event_ids: [[1, 1], [7, 7]] }],
    ["an Event ID above 32 bits", withFilter("Event ID", "4294967296"), { event_ids: null }],
    ["a Log Name filter", withFilter("Log Name", "sy"), { channels: ["System"] }],
    ["a Log Name filter matching nothing", withFilter("Log Name", "=nope"), { channels: [] }],
  ])("%s", async (_name, columns, expected) => {
    expect(await deriveEventQuery(columns, true, async () => CHANNELS)).toMatchObject(expected);
  });

  it("two Event ID columns with filters send no limit; no filter at all asks for no channel list", async () => {
    const columns = [...withFilter("Event ID", "4624"), { ...events.columns.find((c) => c.selectAlias === "Event ID")!, selectAlias: "Id 2", filter: "7" }];
    expect((await deriveEventQuery(columns, false, async () => CHANNELS)).event_ids).toBeNull();
    let asked = 0;
    const none = await deriveEventQuery(withFilter("Message", null), false, async () => {
      asked++;
      return CHANNELS;
    });
    expect(none).toEqual({ channels: null, event_ids: null, hide_noise: false, levels: null });
    expect(asked).toBe(0);
  });

  it("several level columns keep the numbers in all lists", async () => {
    const level = events.columns.find((c) => c.selectAlias === "Event Level")!;
    const columns = [{ ...level, filter: ["Error", "Warning"] }, { ...level, selectAlias: "L2", filter: ["Warning", "Verbose"] }];
    expect((await deriveEventQuery(columns, true, async () => [])).levels).toEqual([3]);
  });
});
