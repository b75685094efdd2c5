// Exports: FilterDraft, draftOf, filterOf, conditionOps — what a column's filter menu shows of a stored filter,
// and the filter its Apply stores.
import { isCompleteCondition, isCondition, type FilterCondition, type FilterKind } from "../queryValues";

/** The menu's boxes: the expression, the ticked values and the conditions of a list filter. */
export interface FilterDraft {
  text: string;
  checked: string[];
  conditions: FilterCondition[];
}

const conditionOf = (c: FilterCondition): FilterCondition => {
  const copy: FilterCondition = { op: c.op, value: c.value ?? "" };
  if (c.op === "between" || c.to !== undefined) copy.to = c.to ?? "";
  return copy;
};

export function draftOf(filter: unknown): FilterDraft {
  if (typeof filter === "string") return { text: filter, checked: [], conditions: [] };
  if (typeof filter === "number") return { text: String(filter), checked: [], conditions: [] };
  if (isCondition(filter)) return { text: "", checked: [], conditions: [conditionOf(filter)] };
  if (!Array.isArray(filter)) return { text: "", checked: [], conditions: [] };
  return {
    text: "",
    checked: filter.filter((v): v is string => typeof v === "string"),
    conditions: filter.filter(isCondition).map(conditionOf),
  };
}

const sameDraft = (a: FilterDraft, b: FilterDraft) =>
  a.text.trim() === b.text.trim() &&
  a.checked.length === b.checked.length &&
  a.checked.every((v) => b.checked.includes(v)) &&
  JSON.stringify(a.conditions) === JSON.stringify(b.conditions);

/**
 * The filter Apply stores: the stored one itself while the person changed nothing in the menu, so a form
 * the menu cannot write back member for member survives; else the ticked values and the conditions that
 * filter as a list, else the expression, else none.
 */
export function filterOf(draft: FilterDraft, stored: unknown): unknown {
  if (sameDraft(draft, draftOf(stored))) return stored ?? null;
  const members: unknown[] = [...draft.checked, ...draft.conditions.filter(isCompleteCondition)];
  if (members.length > 0) return members;
  const expression = draft.text.trim();
  return expression === "" ? null : expression;
}

const TEXT_OPS = ["contains", "equals", "startsWith"] as const;
const RANGE_OPS = ["equals", "gt", "lt", "between"] as const;

/** The operators a condition of this filter kind can take; a stored one outside them stays offered. */
export function conditionOps(kind: FilterKind, current: string): string[] {
  const ops: string[] = kind === "number" || kind === "date" ? [...RANGE_OPS] : [...TEXT_OPS];
  return ops.includes(current) ? ops : [current, ...ops];
}
