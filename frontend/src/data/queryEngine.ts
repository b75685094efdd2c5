// Exports: runLayoutQuery, QueryError, QuerySpec, QueryCondition, ResultRow, filterKind, chartPoints, ChartPoint,
// deriveEventQuery, EventQueryFilter, LEVEL_NUMBERS — the page-side query over host records: filter, group,
// aggregate, order, slice; chart points; and the event query that narrows what Windows returns.
import type { LayoutChart, LayoutColumn } from "./layout";
import { AGGREGATES } from "./layout";
import { compareValues, isBlankFilter, matchesFilter, numericReading, type FilterCondition, type FilterKind } from "./queryValues";

export class QueryError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "QueryError";
  }
}

/** One result row, keyed by select alias. It has no prototype, so no alias can reach one. */
export type ResultRow = Record<string, unknown>;

/** An extra condition of a read: a field with a filter, not shown as a column. */
export interface QueryCondition {
  field: string;
  filter: unknown;
  displayType: LayoutColumn["displayType"];
  selectAlias?: string;
}

export type QueryColumn = Pick<LayoutColumn, "field" | "aggregate" | "selectAlias" | "displayType" | "filter" | "orderBy"> & Partial<LayoutColumn>;

export interface QuerySpec {
  columns: readonly QueryColumn[];
  conditions?: readonly QueryCondition[];
  /** Negative: every row. */
  limit: number;
  offset: number;
}

export function filterKind(displayType: string | undefined): FilterKind {
  return displayType === "DATE" ? "date" : displayType === "INTEGER" ? "number" : "text";
}

const hasOwn = Object.prototype.hasOwnProperty;

const DIGITS = /^\d+$/;

/**
 * Record numbers arrive as the log's own digit text, so "10" must follow "9". Compared digit by digit
 * after the length, which stays exact past the doubles' integers; anything else takes the value order.
 */
function compareRecordIds(a: unknown, b: unknown): number {
  if (typeof a !== "string" || typeof b !== "string" || !DIGITS.test(a) || !DIGITS.test(b)) return compareValues(a, b);
  const x = a.replace(/^0+(?=\d)/, "");
  const y = b.replace(/^0+(?=\d)/, "");
  if (x.length !== y.length) return x.length - y.length;
  return x < y ? -1 : x > y ? 1 : 0;
}

const comparerOf = (field: string | null | undefined) => (field === "record_id" ? compareRecordIds : compareValues);

function check(spec: QuerySpec, allowed: ReadonlySet<string>) {
  for (const c of spec.columns) {
    if (c.aggregate !== null && c.aggregate !== undefined && !(AGGREGATES as readonly string[]).includes(c.aggregate))
      throw new QueryError(`Unknown aggregate "${String(c.aggregate)}" in "${c.selectAlias}"`);
    if ((c.field === null || c.field === undefined) && c.aggregate !== "count") throw new QueryError(`Column "${c.selectAlias}" names no field`);
    if (c.field !== null && c.field !== undefined && c.field !== "rowid" && !allowed.has(c.field))
      throw new QueryError(`Unknown field "${c.field}" in "${c.selectAlias}"`);
    if (c.aggregate && c.filter !== null && c.filter !== undefined)
      throw new QueryError(`Column "${c.selectAlias}" is an aggregate and can't be filtered`);
  }
  for (const c of spec.conditions ?? []) {
    if (c.field !== "rowid" && !allowed.has(c.field)) throw new QueryError(`Unknown field "${c.field}" in "${c.selectAlias ?? c.field}"`);
  }
}

function aggregate(kind: string, field: string | null, group: readonly number[], valueOf: (i: number, field: string) => unknown): unknown {
  if (kind === "count") {
    if (field === null) return group.length;
    let n = 0;
    for (const i of group) {
      const v = valueOf(i, field);
      if (v !== null && v !== undefined) n++;
    }
    return n;
  }
  if (kind === "min" || kind === "max") {
    const compare = comparerOf(field);
    let best: unknown = null;
    for (const i of group) {
      const v = valueOf(i, field!);
      if (v === null || v === undefined) continue;
      if (best === null) best = v;
      else {
        const order = compare(v, best);
        if (kind === "min" ? order < 0 : order > 0) best = v;
      }
    }
    return best;
  }
  let sum = 0;
  let n = 0;
  for (const i of group) {
    const v = numericReading(valueOf(i, field!));
    if (v === null) continue;
    sum += v;
    n++;
  }
  if (n === 0) return null;
  return kind === "sum" ? sum : sum / n;
}

/** Runs the layout's columns over the records as a small query. */
export function runLayoutQuery(records: readonly unknown[], fields: readonly string[], spec: QuerySpec): ResultRow[] {
  check(spec, new Set(fields));
  const valueOf = (i: number, field: string): unknown => {
    if (field === "rowid") return i + 1;
    const record = records[i] as Record<string, unknown> | null;
    return record !== null && typeof record === "object" && hasOwn.call(record, field) ? (record[field] ?? null) : null;
  };

  const tests: Array<{ field: string; filter: unknown; kind: FilterKind }> = [];
  for (const c of spec.columns) {
    if (!c.aggregate && c.filter !== null && c.filter !== undefined) tests.push({ field: c.field!, filter: c.filter, kind: filterKind(c.displayType) });
  }
  for (const c of spec.conditions ?? []) {
    if (c.filter !== null && c.filter !== undefined) tests.push({ field: c.field, filter: c.filter, kind: filterKind(c.displayType) });
  }

  const kept: number[] = [];
  for (let i = 0; i < records.length; i++) {
    let ok = true;
    for (const t of tests) {
      if (!matchesFilter(valueOf(i, t.field), t.filter, t.kind)) {
        ok = false;
        break;
      }
    }
    if (ok) kept.push(i);
  }

  const groupColumns = spec.columns.filter((c) => !c.aggregate && c.field !== "rowid");
  const hasAggregate = spec.columns.some((c) => !!c.aggregate);
  let groups: number[][];
  if (groupColumns.length > 0) {
    const byKey = new Map<string, number[]>();
    const groupFields = groupColumns.map((c) => c.field!);
    for (const i of kept) {
      const key =
        groupFields.length === 1 ? JSON.stringify([valueOf(i, groupFields[0]!)]) : JSON.stringify(groupFields.map((f) => valueOf(i, f)));
      const group = byKey.get(key);
      if (group) group.push(i);
      else byKey.set(key, [i]);
    }
    groups = [...byKey.values()];
  } else if (hasAggregate) {
    groups = [kept];
  } else {
    groups = kept.map((i) => [i]);
  }

  // Values are kept in plain arrays while sorting; the prototype-free rows are built last.
  const columns = spec.columns;
  const table: unknown[][] = groups.map((group) =>
    columns.map((c) => {
      let value: unknown;
      if (c.aggregate) value = aggregate(c.aggregate, c.field ?? null, group, valueOf);
      else if (group.length === 0) value = null;
      else if (c.field === "rowid") value = group[group.length - 1]! + 1;
      else value = valueOf(group[0]!, c.field!);
      return value === undefined ? null : value;
    }),
  );

  // A min or max over record numbers is a record number too, so it sorts like one.
  const sortKey = (c: QueryColumn, i: number, desc: boolean) => {
    const keepsValues = !c.aggregate || c.aggregate === "min" || c.aggregate === "max";
    return { i, desc, compare: comparerOf(keepsValues ? c.field : null) };
  };
  const ordered = columns.flatMap((c, i) => (c.orderBy === "ASC" || c.orderBy === "DESC" ? [sortKey(c, i, c.orderBy === "DESC")] : []));
  const sortBy = ordered.length > 0 ? ordered : columns.flatMap((c, i) => (!c.aggregate && c.field !== "rowid" ? [sortKey(c, i, false)] : []));
  if (sortBy.length > 0) {
    table.sort((a, b) => {
      for (const { i, desc, compare } of sortBy) {
        const order = compare(a[i], b[i]);
        if (order !== 0) return desc ? -order : order;
      }
      return 0;
    });
  }

  const start = Math.max(0, spec.offset || 0);
  const window = spec.limit < 0 ? table.slice(start) : table.slice(start, start + spec.limit);
  return window.map((values) => {
    const row: ResultRow = Object.create(null) as ResultRow;
    for (let i = 0; i < columns.length; i++) row[columns[i]!.selectAlias] = values[i];
    return row;
  });
}

// ---- chart points ----

export type ChartPoint = Record<string, unknown>;

const squash = (key: string) => key.toLowerCase().replace(/[_\s]/g, "");

function findKey(row: ResultRow, name: string): string | undefined {
  if (hasOwn.call(row, name)) return name;
  const wanted = squash(name);
  return Object.keys(row).find((k) => squash(k) === wanted);
}

const isMissing = (v: unknown) => v === null || v === undefined || (typeof v === "string" && v.trim() === "");

/** Result rows ready for drawing: x under its column and `name`, y under its column, the legend under its. */
export function chartPoints(rows: readonly ResultRow[], chart: Pick<LayoutChart, "xColumn" | "yColumn" | "legendColumn">, missing: string): ChartPoint[] {
  return rows.map((row) => {
    const xKey = findKey(row, chart.xColumn);
    const xRaw = xKey === undefined ? null : row[xKey];
    const x = isMissing(xRaw) ? missing : xRaw;
    let yKey: string | undefined;
    for (const name of [chart.yColumn, "value", "Value", "y", "Y", "name", "Name"]) {
      yKey = findKey(row, name);
      if (yKey !== undefined) break;
    }
    if (yKey === undefined) yKey = Object.keys(row).find((k) => k !== xKey);
    let y = yKey === undefined ? null : row[yKey];
    if (typeof y === "string") {
      const plain = y.replace(/,/g, "");
      if (/^-?\d+(?:\.\d+)?$/.test(plain)) y = Number(plain);
    }
    const point: ChartPoint = Object.create(null) as ChartPoint;
    point[chart.xColumn] = x;
    point.name = x;
    point[chart.yColumn] = y;
    if (chart.legendColumn) {
      const lKey = findKey(row, chart.legendColumn);
      const lRaw = lKey === undefined ? null : row[lKey];
      point[chart.legendColumn] = isMissing(lRaw) ? missing : lRaw;
    }
    return point;
  });
}

// ---- event query derivation ----

export interface EventQueryFilter {
  channels: string[] | null;
  event_ids: Array<[number, number]> | null;
  hide_noise: boolean;
  levels: number[] | null;
}

export const LEVEL_NUMBERS: ReadonlyArray<[string, readonly number[]]> = [
  ["Critical", [1]],
  ["Error", [2]],
  ["Warning", [3]],
  ["Information", [0, 4]],
  ["Verbose", [5]],
];

type Filtered = { field: string | null; aggregate?: string | null; filter: unknown; displayType: string };

const intersect = <T>(lists: T[][]): T[] | null =>
  lists.length === 0 ? null : lists.reduce((acc, list) => acc.filter((x) => list.includes(x)));

const MAX_EVENT_ID = 4_294_967_295;

function eventIdPairs(filter: unknown, kind: FilterKind): Array<[number, number]> | null {
  const isList = Array.isArray(filter);
  const members: unknown[] = isList ? filter : [filter];
  const pairs: Array<[number, number]> = [];
  for (const member of members) {
    const isCond = member !== null && typeof member === "object" && !Array.isArray(member) && typeof (member as FilterCondition).op === "string";
    if (typeof member !== "string" && !isCond) return null;
    const test = (n: number) => matchesFilter(n, isList ? [member] : member, kind);
    let low: number | null = null;
    let high: number | null = null;
    if (typeof member === "string") {
      const m = /^\s*(\d+)\s*\.\.\s*(\d+)\s*$/.exec(member);
      if (m) [low, high] = [Number(m[1]), Number(m[2])];
    } else if ((member as FilterCondition).op === "between") {
      low = numericReading((member as FilterCondition).value);
      high = numericReading((member as FilterCondition).to);
    }
    if (
      low !== null &&
      high !== null &&
      Number.isInteger(low) &&
      Number.isInteger(high) &&
      low >= 0 &&
      high <= MAX_EVENT_ID &&
      low <= high &&
      test(low) &&
      test(high) &&
      !test(low - 1) &&
      !test(high + 1)
    ) {
      pairs.push([low, high]);
      continue;
    }
    const digits = (typeof member === "string" ? member : String((member as FilterCondition).value ?? "")).replace(/\D/g, "");
    if (digits.length < 1 || digits.length > 10) return null;
    const n = Number(digits);
    if (n > MAX_EVENT_ID || !test(n) || test(n - 1) || test(n + 1)) return null;
    pairs.push([n, n]);
  }
  return pairs;
}

/**
 * The event query for a read of the Events table. It only narrows what Windows returns;
 * the query engine still applies every filter to the records.
 */
export async function deriveEventQuery(
  filtered: readonly Filtered[],
  hideNoise: boolean,
  listChannels: () => Promise<string[]>,
): Promise<EventQueryFilter> {
  const withFilter = filtered.filter((c) => !isBlankFilter(c.filter));
  if (withFilter.length === 0) return { channels: null, event_ids: null, hide_noise: hideNoise, levels: null };
  const channelList = await listChannels();
  const plain = withFilter.filter((c) => !c.aggregate);

  const channelLists = plain
    .filter((c) => c.field === "log_name")
    .map((c) => channelList.filter((name) => matchesFilter(name, c.filter, filterKind(c.displayType))));

  const levelLists: number[][] = [];
  for (const c of plain.filter((c) => c.field === "level_display_name")) {
    const kind = filterKind(c.displayType);
    if (matchesFilter("Unknown", c.filter, kind)) continue;
    levelLists.push(LEVEL_NUMBERS.filter(([name]) => matchesFilter(name, c.filter, kind)).flatMap(([, n]) => n));
  }
  const levels = intersect(levelLists);

  const idColumns = plain.filter((c) => c.field === "event_id");
  const event_ids = idColumns.length === 1 ? eventIdPairs(idColumns[0]!.filter, filterKind(idColumns[0]!.displayType)) : null;

  return {
    channels: intersect(channelLists),
    event_ids,
    hide_noise: hideNoise,
    levels: levels === null ? null : [...levels].sort((a, b) => a - b),
  };
}
