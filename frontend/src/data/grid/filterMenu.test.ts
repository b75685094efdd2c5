import { describe, expect, it } from "vitest";
import { migrateColumn, TABLE_FIELDS } from "../layout";
import { draftOf, filterOf, type FilterDraft } from "./filterMenu";

// The filter an older layout's LIKE condition loads as.
const migrated = migrateColumn({ calcColumn: "message", selectAlias: "Message", filters: [{ operator: "LIKE", value: "%disk%" }] }, TABLE_FIELDS.EVENT_LOGS!)!.filter;

describe("filter menu", () => {
  it("shows a condition list's conditions and ticked values, and Apply with nothing changed keeps the stored filter", () => {
    expect(migrated).toEqual([{ op: "contains", value: "disk" }]);
    const cases: Array<[string, unknown, FilterDraft]> = [
      ["migrated LIKE", migrated, { text: "", checked: [], conditions: [{ op: "contains", value: "disk" }] }],
      ["values and a range", ["Error", { op: "between", value: "1", to: "9" }], { text: "", checked: ["Error"], conditions: [{ op: "between", value: "1", to: "9" }] }],
      ["a lone condition", { op: "gt", value: "2026-01-01" }, { text: "", checked: [], conditions: [{ op: "gt", value: "2026-01-01" }] }],
      ["an incomplete condition", [{ op: "contains" }], { text: "", checked: [], conditions: [{ op: "contains", value: "" }] }],
      ["an expression", ">10", { text: ">10", checked: [], conditions: [] }],
      ["a number", 7, { text: "7", checked: [], conditions: [] }],
      ["none", null, { text: "", checked: [], conditions: [] }],
    ];
    for (const [name, stored, shown] of cases) {
      expect(draftOf(stored), name).toEqual(shown);
      expect(filterOf(draftOf(stored), stored), name).toBe(stored);
    }
    // Re-ticking the same values in another order is no change either.
    const levels = ["Critical", "Error", "Warning"];
    expect(filterOf({ text: "", checked: ["Warning", "Critical", "Error"], conditions: [] }, levels)).toBe(levels);
  });

  it("stores what the person changed: ticked values with the conditions, else the expression, else nothing", () => {
    const shown = draftOf(migrated);
    const cases: Array<[string, FilterDraft, unknown]> = [
      ["a value ticked", { ...shown, checked: ["Disk"] }, ["Disk", { op: "contains", value: "disk" }]],
      ["the condition edited", { ...shown, conditions: [{ op: "equals", value: "disk full" }] }, [{ op: "equals", value: "disk full" }]],
      ["the condition removed", { ...shown, conditions: [] }, null],
      ["the condition removed, an expression typed", { text: " ntfs ", checked: [], conditions: [] }, "ntfs"],
      ["the condition's value emptied", { ...shown, conditions: [{ op: "contains", value: " " }] }, null],
      ["a range left open", { ...shown, checked: ["x"], conditions: [{ op: "between", value: "1", to: "" }] }, ["x"]],
    ];
    for (const [name, draft, stored] of cases) expect(filterOf(draft, migrated), name).toEqual(stored);
  });
});
