// Exports: numericReading, parseDateTime, compareValues, displayText, matchesFilter, isBlankFilter,
// isCondition, isCompleteCondition, FilterKind, FilterCondition — the value order, display texts and filter
// expressions of the data pages.

export type FilterKind = "text" | "number" | "date" | "select";

export interface FilterCondition {
  op: string;
  value?: unknown;
  to?: unknown;
}

const DAY_MS = 86_400_000;
const NUMBER_TEXT = /^\s*[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?\s*$/;
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const ISO_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

/** A value's number: finite numbers, booleans as 1/0, plain numeric texts; else null. */
export function numericReading(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "string" && NUMBER_TEXT.test(value)) return Number(value);
  return null;
}

function validDay(y: number, mo: number, d: number): boolean {
  const probe = new Date(Date.UTC(y, mo - 1, d));
  return probe.getUTCFullYear() === y && probe.getUTCMonth() === mo - 1 && probe.getUTCDate() === d;
}

/**
 * ISO 8601 to milliseconds: a date alone is midnight UTC, a date-time without an
 * offset is local time. Anything else is null.
 */
export function parseDateTime(text: string): number | null {
  const t = text.trim();
  let m = ISO_DATE.exec(t);
  if (m) {
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    return validDay(y, mo, d) ? Date.UTC(y, mo - 1, d) : null;
  }
  m = ISO_DATE_TIME.exec(t);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = [1, 2, 3, 4, 5, 6].map((i) => Number(m![i] ?? 0)) as [number, number, number, number, number, number];
  if (!validDay(y, mo, d) || h > 23 || mi > 59 || s > 59) return null;
  const ms = m[7] ? Number(m[7].slice(0, 3).padEnd(3, "0")) : 0;
  const zone = m[8];
  if (!zone) return new Date(y, mo - 1, d, h, mi, s, ms).getTime();
  let offset = 0;
  if (zone.toUpperCase() !== "Z") {
    const sign = zone[0] === "-" ? -1 : 1;
    const digits = zone.slice(1).replace(":", "");
    offset = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || 0));
  }
  return Date.UTC(y, mo - 1, d, h, mi, s, ms) - offset * 60_000;
}

/** Null first; numbers by value when either side is not a text; texts by character codes. */
export function compareValues(a: unknown, b: unknown): number {
  const aNull = a === null || a === undefined;
  const bNull = b === null || b === undefined;
  if (aNull || bNull) return aNull && bNull ? 0 : aNull ? -1 : 1;
  if (typeof a !== "string" || typeof b !== "string") {
    const na = numericReading(a);
    const nb = numericReading(b);
    if (na !== null || nb !== null) {
      if (na === null) return 1;
      if (nb === null) return -1;
      return na < nb ? -1 : na > nb ? 1 : 0;
    }
  }
  const sa = String(a);
  const sb = String(b);
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

const hasTimeOfDay = (d: Date) => d.getHours() !== 0 || d.getMinutes() !== 0 || d.getSeconds() !== 0 || d.getMilliseconds() !== 0;

/** The text a value shows in filters, value lists and charts. */
export function displayText(value: unknown, locale?: string): string {
  if (value === null || value === undefined) return "";
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return "";
    return hasTimeOfDay(value)
      ? value.toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" })
      : value.toLocaleDateString(locale, { dateStyle: "medium" });
  }
  if (typeof value === "number") return Number.isFinite(value) ? value.toLocaleString(locale) : "";
  if (typeof value === "boolean") return value ? "Yes" : "No";
  if (Array.isArray(value)) return value.map((v) => displayText(v, locale)).join(", ");
  return String(value);
}

const isBlank = (v: unknown) => v === null || v === undefined || (typeof v === "string" && v.trim() === "");

/** A filter that filters nothing: null, missing or the empty text. */
export function isBlankFilter(filter: unknown): boolean {
  return filter === null || filter === undefined || filter === "";
}

export function isCondition(v: unknown): v is FilterCondition {
  return v !== null && typeof v === "object" && !Array.isArray(v) && typeof (v as { op?: unknown }).op === "string";
}

/** A condition that filters: a value, and for a range its other end. */
export function isCompleteCondition(c: FilterCondition): boolean {
  return !isBlank(c.value) && (c.op !== "between" || !isBlank(c.to));
}

/** The record value as a number for number and date filters. */
function valueNumber(value: unknown, kind: FilterKind): number | null {
  if (kind === "date" && typeof value === "string") return parseDateTime(value);
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value.getTime();
  if (typeof value === "string") return numericReading(value.replace(/,/g, ""));
  return numericReading(value);
}

function operandNumber(text: string, kind: FilterKind): number | null {
  if (kind === "date") return parseDateTime(text);
  return numericReading(text.replace(/,/g, ""));
}

function matchesNumberText(value: unknown, filter: string, kind: FilterKind): boolean {
  const v = valueNumber(value, kind);
  const range = filter.indexOf("..");
  if (range >= 0) {
    const a = operandNumber(filter.slice(0, range), kind);
    const b = operandNumber(filter.slice(range + 2), kind);
    if (v === null || a === null || b === null) return false;
    return v >= a && v <= b;
  }
  const m = /^(<=|>=|<>|!=|<|>|=)?\s*(.*)$/s.exec(filter)!;
  const op = m[1] ?? "=";
  const operand = operandNumber(m[2]!, kind);
  if (v === null || operand === null) return false;
  switch (op) {
    case "<=":
      return v <= operand;
    case ">=":
      return v >= operand;
    case "<":
      return v < operand;
    case ">":
      return v > operand;
    case "<>":
    case "!=":
      return v !== operand;
    default:
      return kind === "date" ? v >= operand && v < operand + DAY_MS : v === operand;
  }
}

function matchesTextExpression(value: unknown, filter: string): boolean {
  const text = displayText(value).toLowerCase();
  if (filter === '""') return text === "";
  const f = filter.toLowerCase();
  if (f.startsWith("=")) return text === f.slice(1).trim();
  if (f.startsWith("!")) return !text.includes(f.slice(1).trim());
  return text.includes(f);
}

interface Bound {
  start: number;
  span: number;
}

function readBound(bound: unknown, kind: FilterKind): Bound | null {
  if (typeof bound === "string") {
    const t = bound.trim();
    if (kind === "date" || ISO_DATE.test(t) || ISO_DATE_TIME.test(t)) {
      const at = parseDateTime(t);
      return at === null ? null : { start: at, span: ISO_DATE.test(t) ? DAY_MS : 0 };
    }
    const n = numericReading(t.replace(/,/g, ""));
    return n === null ? null : { start: n, span: 0 };
  }
  const n = bound instanceof Date ? bound.getTime() : numericReading(bound);
  return n === null || Number.isNaN(n) ? null : { start: n, span: 0 };
}

function matchesCondition(value: unknown, c: FilterCondition, kind: FilterKind): boolean {
  if (isBlank(c.value)) return true;
  if (kind === "number" || kind === "date") {
    const v = valueNumber(value, kind);
    const a = readBound(c.value, kind);
    if (v === null || a === null) return false;
    const end = (b: Bound) => b.start + b.span;
    switch (c.op) {
      case "equals":
        return a.span > 0 ? v >= a.start && v < end(a) : v === a.start;
      case "gt":
        return a.span > 0 ? v >= end(a) : v > a.start;
      case "lt":
        return v < a.start;
      case "between": {
        const b = readBound(c.to, kind);
        if (b === null) return false;
        const [lo, hi] = a.start <= b.start ? [a, b] : [b, a];
        return v >= lo.start && (hi.span > 0 ? v < end(hi) : v <= hi.start);
      }
      default:
        return true;
    }
  }
  const text = displayText(value).toLowerCase();
  const wanted = displayText(c.value).toLowerCase();
  switch (c.op) {
    case "contains":
      return text.includes(wanted);
    case "equals":
      return text === wanted;
    case "startsWith":
      return text.startsWith(wanted);
    default:
      return true;
  }
}

interface SplitList {
  texts: Set<string>;
  conditions: FilterCondition[];
}

// A list filter is split once per list, not once per record.
const splitLists = new WeakMap<readonly unknown[], SplitList>();

function splitList(filter: readonly unknown[]): SplitList {
  let split = splitLists.get(filter);
  if (!split) {
    split = { texts: new Set(), conditions: [] };
    for (const member of filter) {
      if (typeof member === "string") split.texts.add(member);
      else if (isCondition(member) && isCompleteCondition(member)) split.conditions.push(member);
    }
    splitLists.set(filter, split);
  }
  return split;
}

/** Whether a value passes a column filter of the given kind. */
export function matchesFilter(value: unknown, filter: unknown, kind: FilterKind): boolean {
  if (Array.isArray(filter)) {
    const { texts, conditions } = splitList(filter);
    if (texts.size === 0 && conditions.length === 0) return true;
    if (texts.size > 0 && texts.has(displayText(value))) return true;
    return conditions.some((c) => matchesCondition(value, c, kind === "select" ? "text" : kind));
  }
  if (kind === "select") return true;
  if (isCondition(filter)) return matchesCondition(value, filter, kind);
  if (typeof filter === "number") filter = String(filter);
  if (typeof filter !== "string") return true;
  const f = filter.trim();
  if (f === "") return true;
  if (kind === "number" || kind === "date") return matchesNumberText(value, f, kind);
  return matchesTextExpression(value, f);
}
