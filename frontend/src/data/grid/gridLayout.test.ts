import { describe, expect, it } from "vitest";
import { defaultLayout, type LayoutColumn } from "../layout";
import { changedColumns, columnPixels, filteredColumns, initialSorting, movedOrder, ROWID, sortedColumns, viewColumns } from "./gridLayout";

const columnsOf = (table: string): LayoutColumn[] => defaultLayout().configs.find((t) => t.tableName === table)!.columns;
const widths = (columns: LayoutColumn[], root = 16) => Object.fromEntries(columns.map((c) => [c.selectAlias, columnPixels(c, root)]));

describe("grid state to layout", () => {
  it("sorting the Drivers grid by Pnp Class descending saves DESC there and null on Name", () => {
    const drivers = columnsOf("DEVICE_DRIVERS");
    expect(initialSorting(drivers)).toEqual([{ id: "Name", desc: false }]);
    const next = sortedColumns(drivers, [{ id: "Pnp Class", desc: true }]);
    expect(next.find((c) => c.selectAlias === "Pnp Class")!.orderBy).toBe("DESC");
    expect(next.find((c) => c.selectAlias === "Name")!.orderBy).toBeNull();
    expect(changedColumns(drivers, next)).toBe(true);
  });

  it("a view whose pixel widths only round the rem widths changes nothing", () => {
    const events = columnsOf("EVENT_LOGS");
    const order = events.map((c) => c.selectAlias);
    const next = viewColumns(events, { order, widths: widths(events, 15), hidden: new Set() }, 15);
    expect(changedColumns(events, next)).toBe(false);
  });

  it("dragging 16 px wider at 16 px adds 1 rem; dragging down to 20 px stores 3", () => {
    const events = columnsOf("EVENT_LOGS");
    const order = events.map((c) => c.selectAlias);
    const wider = viewColumns(events, { order, widths: { ...widths(events), Message: 25 * 16 + 16 }, hidden: new Set() }, 16);
    expect(wider.find((c) => c.selectAlias === "Message")!.remWidth).toBe(26);
    const narrow = viewColumns(events, { order, widths: { ...widths(events), Message: 20 }, hidden: new Set() }, 16);
    expect(narrow.find((c) => c.selectAlias === "Message")!.remWidth).toBe(3);
    // The actions column is drawn at least 7 rem wide, so 112 px is no change for it.
    expect(columnPixels(events[0]!, 16)).toBe(112);
  });

  it("hiding Message saves showColumn false; the Rowid and count columns keep their own", () => {
    const events = columnsOf("EVENT_LOGS");
    const order = events.map((c) => c.selectAlias);
    const next = viewColumns(events, { order, widths: {}, hidden: new Set(["Message", "Rowid"]) }, 16);
    expect(next.find((c) => c.selectAlias === "Message")!.showColumn).toBe(false);
    expect(next.find((c) => c.selectAlias === "Rowid")!.showColumn).toBe(true);
    expect(next.find((c) => c.selectAlias === "RowCount")!.showColumn).toBe(false);
  });

  it("orders Rowid first, the rest by the grid's order, missing ones after, the count column in its slot", () => {
    const events = columnsOf("EVENT_LOGS");
    const next = viewColumns(events, { order: ["Message", "Event ID", "Rowid", "Log Name"], widths: {}, hidden: new Set() }, 16);
    expect(next.map((c) => c.selectAlias)).toEqual(["Rowid", "Message", "Event ID", "Log Name", "Time Created", "Provider Name", "Event Level", "RowCount"]);
  });

  it("a filter change sets plain columns from the grid and keeps equal ones as they were", () => {
    const events = columnsOf("EVENT_LOGS");
    const next = filteredColumns(events, new Map<string, unknown>([["Event Level", ["Critical", "Error", "Warning"]], ["Message", "disk"]]));
    expect(next.find((c) => c.selectAlias === "Event Level")).toBe(events.find((c) => c.selectAlias === "Event Level"));
    expect(next.find((c) => c.selectAlias === "Message")!.filter).toBe("disk");
    const cleared = filteredColumns(events, new Map());
    expect(cleared.find((c) => c.selectAlias === "Event Level")!.filter).toBeNull();
  });
});

describe("moving a column among the shown ones", () => {
  /** The shown data columns after moving `alias` with every column of `hidden` hidden, as the layout saves them. */
  function afterMove(table: string, hidden: string[], alias: string, by: -1 | 1) {
    const columns = columnsOf(table).filter((c) => c.selectAlias !== "RowCount").map((c) => ({ ...c, showColumn: c.showColumn && !hidden.includes(c.selectAlias) }));
    const order = columns.map((c) => c.selectAlias);
    const shown = columns.filter((c) => c.showColumn && c.selectAlias !== ROWID).map((c) => c.selectAlias);
    const next = movedOrder(order, shown, alias, by);
    if (next === null) return null;
    const saved = viewColumns(columns, { order: next, widths: widths(columns), hidden: new Set(columns.filter((c) => !c.showColumn).map((c) => c.selectAlias)) }, 16);
    return { all: saved.map((c) => c.selectAlias), shown: saved.filter((c) => c.showColumn && c.selectAlias !== ROWID).map((c) => c.selectAlias) };
  }

  it.each([
    // Beside a hidden column the move steps over it at once; the hidden one keeps its place among the rest.
    ["EVENT_LOGS", ["Provider Name"], "Log Name", -1, ["Log Name", "Time Created", "Event Level", "Event ID", "Message"], ["Rowid", "Log Name", "Time Created", "Provider Name", "Event Level", "Event ID", "Message"]],
    ["EVENT_LOGS", ["Provider Name"], "Time Created", 1, ["Log Name", "Time Created", "Event Level", "Event ID", "Message"], ["Rowid", "Provider Name", "Log Name", "Time Created", "Event Level", "Event ID", "Message"]],
    ["EVENT_LOGS", [], "Event ID", 1, ["Time Created", "Provider Name", "Log Name", "Event Level", "Message", "Event ID"], ["Rowid", "Time Created", "Provider Name", "Log Name", "Event Level", "Message", "Event ID"]],
    ["INSTALLED_SOFTWARE", [], "Location", -1, ["Name", "Version", "Publisher", "Location", "Last Install Date"], ["Rowid", "Name", "Version", "Publisher", "Location", "Last Install Date", "Registry Path"]],
  ] as const)("%s with %j hidden: %s by %i", (table, hidden, alias, by, shown, all) => {
    expect(afterMove(table, [...hidden], alias, by)).toEqual({ shown, all });
  });

  it.each([
    // The last shown column (Software's Registry Path is hidden) and the first have no neighbour on that side.
    ["INSTALLED_SOFTWARE", [], "Location", 1],
    ["EVENT_LOGS", [], "Time Created", -1],
    ["EVENT_LOGS", ["Message"], "Event ID", 1],
  ] as const)("%s with %j hidden: %s by %i changes nothing", (table, hidden, alias, by) => {
    expect(afterMove(table, [...hidden], alias, by)).toBeNull();
  });
});
