// Exports: ROWID, ROWCOUNT, gridColumns, columnPixels, sortedColumns, filteredColumns, viewColumns, changedColumns,
// initialSorting, movedOrder, readRootSize — how the grid's state maps onto a table's layout columns and back.
import type { LayoutColumn } from "../layout";

export const ROWID = "Rowid";
export const ROWCOUNT = "RowCount";
const MIN_REM = 3;
const ROWID_MIN_REM = 7;

/** The document's root font size in pixels, 16 when it cannot be read. */
export function readRootSize(): number {
  if (typeof document === "undefined") return 16;
  const size = Number.parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

/** The columns the grid shows: every layout column but the count column, in layout order. */
export const gridColumns = (columns: readonly LayoutColumn[]) => columns.filter((c) => c.selectAlias !== ROWCOUNT);

const remOf = (c: LayoutColumn) => (c.selectAlias === ROWID ? Math.max(c.remWidth, ROWID_MIN_REM) : c.remWidth);

export function columnPixels(c: LayoutColumn, root: number): number {
  return Math.round(remOf(c) * root);
}

export interface SortEntry {
  id: string;
  desc: boolean;
}

export function initialSorting(columns: readonly LayoutColumn[]): SortEntry[] {
  return gridColumns(columns)
    .filter((c) => c.orderBy === "ASC" || c.orderBy === "DESC")
    .map((c) => ({ id: c.selectAlias, desc: c.orderBy === "DESC" }));
}

export function sortedColumns(columns: readonly LayoutColumn[], sorting: readonly SortEntry[]): LayoutColumn[] {
  return columns.map((c) => {
    if (c.selectAlias === ROWCOUNT) return c;
    const entry = sorting.find((s) => s.id === c.selectAlias);
    return { ...c, orderBy: entry ? (entry.desc ? "DESC" : "ASC") : null };
  });
}

/** Plain columns take the grid's filter for their alias (or null); equal filters are left as they were. */
export function filteredColumns(columns: readonly LayoutColumn[], filters: ReadonlyMap<string, unknown>): LayoutColumn[] {
  return columns.map((c) => {
    if (c.selectAlias === ROWCOUNT || c.aggregate) return c;
    const next = filters.has(c.selectAlias) ? (filters.get(c.selectAlias) ?? null) : null;
    return JSON.stringify(next) === JSON.stringify(c.filter ?? null) ? c : { ...c, filter: next };
  });
}

export interface GridView {
  order: readonly string[];
  widths: Readonly<Record<string, number>>;
  hidden: ReadonlySet<string>;
}

export function viewColumns(columns: readonly LayoutColumn[], view: GridView, root: number): LayoutColumn[] {
  const place = (alias: string) => {
    const i = view.order.indexOf(alias);
    return i < 0 ? Number.MAX_SAFE_INTEGER : i;
  };
  const countSlot = columns.findIndex((c) => c.selectAlias === ROWCOUNT);
  const rowid = columns.filter((c) => c.selectAlias === ROWID);
  const others = columns
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.selectAlias !== ROWID && c.selectAlias !== ROWCOUNT)
    .sort((a, b) => place(a.c.selectAlias) - place(b.c.selectAlias) || a.i - b.i)
    .map(({ c }) => c);
  const ordered = [...rowid, ...others];
  if (countSlot >= 0) ordered.splice(Math.min(countSlot, ordered.length), 0, columns[countSlot]!);
  return ordered.map((c) => {
    if (c.selectAlias === ROWCOUNT) return c;
    let next = c;
    const px = view.widths[c.selectAlias];
    if (typeof px === "number" && Number.isFinite(px)) {
      const rem = px / root;
      if (Math.abs(rem - remOf(c)) > 0.05) next = { ...next, remWidth: Math.max(MIN_REM, Math.round(rem * 10) / 10) };
    }
    if (c.selectAlias !== ROWID) {
      const show = !view.hidden.has(c.selectAlias);
      if (show !== c.showColumn) next = { ...next, showColumn: show };
    }
    return next;
  });
}

/**
 * `order` after moving `alias` one place left (-1) or right (1) among `shown`, the columns drawn beside it
 * in their drawn order: it steps past its shown neighbour, and the hidden columns keep their places
 * between the others. Null when it has no shown neighbour on that side.
 */
export function movedOrder(order: readonly string[], shown: readonly string[], alias: string, by: -1 | 1): string[] | null {
  const at = shown.indexOf(alias);
  const neighbour = at < 0 ? undefined : shown[at + by];
  if (neighbour === undefined || !order.includes(alias) || !order.includes(neighbour)) return null;
  const next = order.filter((id) => id !== alias);
  const place = next.indexOf(neighbour);
  next.splice(by < 0 ? place : place + 1, 0, alias);
  return next;
}

/** Whether a change made any column differ (order counts). */
export function changedColumns(before: readonly LayoutColumn[], after: readonly LayoutColumn[]): boolean {
  return before.length !== after.length || before.some((c, i) => JSON.stringify(c) !== JSON.stringify(after[i]));
}
