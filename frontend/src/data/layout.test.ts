import { describe, expect, it } from "vitest";
import { defaultLayout, ensureTable, isReadableLayout, loadLayout, matchField, migrateColumn, normaliseLayout, TABLE_FIELDS } from "./layout";

const EVENTS = TABLE_FIELDS.EVENT_LOGS!;

describe("isReadableLayout", () => {
  it.each([
    ["not JSON", "{oops", false],
    ["JSON array", "[]", false],
    ["no configs", '{"lastUpdate":"x"}', false],
    ["configs not a list", '{"configs":{}}', false],
    ["table without a text name", '{"configs":[{"tableName":5}]}', false],
    ["columns not a list", '{"configs":[{"tableName":"X","columns":{}}]}', false],
    ["charts not a list", '{"configs":[{"tableName":"X","charts":"a"}]}', false],
    ["a table with no parts", '{"configs":[{"tableName":"X"}]}', true],
    ["empty configs", '{"configs":[]}', true],
    ["an object", { configs: [] }, true],
  ])("%s", (_name, value, readable) => {
    expect(isReadableLayout(value)).toBe(readable);
  });
});

describe("matchField", () => {
  it.each([
    [" Event_ID ", "event_id"],
    ["ROWID", "rowid"],
    ["event_logs_id", "id"],
    ["nope", null],
  ])("%s", (name, field) => expect(matchField(name, EVENTS)).toBe(field));
});

describe("migrateColumn: older columns of the Events table", () => {
  const base = { key: "k", selectAlias: "A", remWidth: 5, showColumn: true, ordinal: 3 };
  it.each([
    ["count(*) as INTEGER", { calcColumn: "count(*)", castType: "INTEGER" }, { field: null, aggregate: "count", displayType: "INTEGER", filter: null }],
    ["COUNT(1)", { calcColumn: "COUNT(1)" }, { field: null, aggregate: "count", displayType: "TEXT" }],
    ["CAST(Event_ID AS TEXT)", { calcColumn: " CAST(Event_ID AS TEXT) " }, { field: "event_id", aggregate: null }],
    ["max over a field", { calcColumn: "max(time_created)", castType: "DATE" }, { field: "time_created", aggregate: "max", displayType: "DATE" }],
    ["LIKE %disk%", { calcColumn: "message", filters: [{ operator: "LIKE", value: "%disk%" }] }, { field: "message", filter: [{ op: "contains", value: "disk" }] }],
    ["NOT LIKE %disk%", { calcColumn: "message", filters: [{ operator: "NOT LIKE", value: "%disk%" }] }, { field: "message", filter: "!disk" }],
    [
      "= conditions become display texts",
      { calcColumn: "event_id", filters: [{ operator: "=", value: 4624 }, { operator: ">", value: 1 }, { operator: "=", value: null }] },
      { field: "event_id", filter: [(4624).toLocaleString()] },
    ],
    ["no usable condition", { calcColumn: "message", filters: [{ operator: ">", value: 1 }] }, { filter: null }],
    ["unknown display type", { aggregate: null, field: "message", displayType: "FANCY" }, { displayType: "TEXT" }],
    ["filter kept over filters", { aggregate: null, field: "message", filter: "x", filters: [{ operator: "LIKE", value: "y" }] }, { filter: "x" }],
    ["undefined filter is null", { aggregate: null, field: "message", filter: undefined }, { filter: null }],
    ["aggregate drops its filter", { aggregate: "count", field: null, filter: "x" }, { filter: null }],
    ["unknown aggregate becomes plain", { aggregate: "median", field: "event_id" }, { aggregate: null, field: "event_id" }],
  ])("%s", (_name, raw, expected) => {
    const column = migrateColumn({ ...base, ...raw }, EVENTS);
    expect(column).toMatchObject(expected);
    expect(column).not.toHaveProperty("calcColumn");
    expect(column).not.toHaveProperty("castType");
    expect(column).not.toHaveProperty("filters");
    expect(column).toMatchObject(base);
  });

  it.each([
    ["sum(*)", { calcColumn: "sum(*)" }],
    ["median(x)", { calcColumn: "median(event_id)" }],
    ["an expression", { calcColumn: "event_id + 1" }],
    ["a field the table lacks", { aggregate: null, field: "pnp_class" }],
    ["sum over nothing", { aggregate: "sum", field: null }],
    ["neither form", { selectAlias: "x" }],
  ])("drops %s", (_name, raw) => {
    expect(migrateColumn({ ...base, ...raw }, EVENTS)).toBeNull();
  });
});

describe("loading and normalising", () => {
  it("resets every row window to 25 from 0 and upgrades the install-date chart", () => {
    const stored = defaultLayout();
    for (const table of stored.configs) {
      table.limit = 15;
      table.offset = 10;
      for (const c of table.columns) Object.assign(c, { limit: 15, offset: 10 });
    }
    const software = stored.configs.find((t) => t.tableName === "INSTALLED_SOFTWARE")!;
    software.charts.find((c) => c.chartKey === "software_by_install_date")!.chartType = "bar";
    const result = loadLayout(JSON.stringify(stored));
    expect(result.kind).toBe("readable");
    const layout = (result as { layout: ReturnType<typeof defaultLayout> }).layout;
    for (const table of layout.configs) {
      expect([table.limit, table.offset]).toEqual([25, 0]);
      for (const c of table.columns) expect([c.limit, c.offset]).toEqual([25, 0]);
    }
    const chart = layout.configs.find((t) => t.tableName === "INSTALLED_SOFTWARE")!.charts.find((c) => c.chartKey === "software_by_install_date");
    expect(chart!.chartType).toBe("time-line");
  });

  it("keeps unknown tables as they are and drops columns on fields the table lacks", () => {
    const layout = normaliseLayout({
      configs: [
        { tableName: "OTHER", columns: [{ odd: true }] },
        { tableName: "EVENT_LOGS", columns: [{ aggregate: null, field: "nope", selectAlias: "N" }, { aggregate: null, field: "message", selectAlias: "M" }] },
      ],
    });
    expect(layout.configs[0]!.columns).toEqual([{ odd: true }]);
    expect(layout.configs[1]!.columns.map((c) => c.selectAlias)).toEqual(["M"]);
  });

  it("falls back to the default for nothing, for junk and for an unknown lastUpdate", () => {
    expect(normaliseLayout(null).configs.length).toBe(6);
    expect(normaliseLayout(42).configs.length).toBe(6);
    expect(loadLayout("{oops").kind).toBe("unreadable");
    expect(loadLayout(null).kind).toBe("missing");
    const layout = normaliseLayout({ configs: [], lastUpdate: "not a time" });
    expect(Number.isNaN(Date.parse(layout.lastUpdate))).toBe(false);
  });

  it("adds a missing table from the default, or an empty one", () => {
    const layout = { configs: [], lastUpdate: new Date().toISOString() };
    expect(ensureTable(layout, "TASK_INFO").columns.length).toBe(11);
    expect(ensureTable(layout, "ELSE")).toMatchObject({ tableName: "ELSE", columns: [], limit: 100, offset: 0 });
    expect(layout.configs.length).toBe(2);
  });
});
