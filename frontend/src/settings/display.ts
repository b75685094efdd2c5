import { DATE_FORMATS, GRANULARITIES, TIME_FORMATS, type DateFormat, type Granularity, type TimeFormat } from "./definitions";

export interface DisplayFormat {
  dateFormat: DateFormat;
  locale: string | undefined;
  timeFormat: TimeFormat;
  timeGranularity: Granularity;
}

const isOneOf = <T extends string>(list: readonly T[], value: unknown): value is T =>
  typeof value === "string" && (list as readonly string[]).includes(value);

export function toDisplayFormat(settings: Readonly<Record<string, string | undefined>>, language?: string): DisplayFormat {
  const dateFormat = isOneOf(DATE_FORMATS, settings.DATE_FORMAT) ? settings.DATE_FORMAT : "YYYY-MM-DD";
  const timeFormat = isOneOf(TIME_FORMATS, settings.TIME_FORMAT) ? settings.TIME_FORMAT : "HH:mm";
  const timeGranularity: Granularity = timeFormat.includes(":ss")
    ? "second"
    : isOneOf(GRANULARITIES, settings.TIME_GRANULARITY)
      ? settings.TIME_GRANULARITY
      : "minute";
  return { dateFormat, locale: language, timeFormat, timeGranularity };
}

const LOCAL_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.(\d{1,3}))?$/;
const ZONED = /(?:Z|[+-]\d{2}:?\d{2})$/;

function localDate(y: number, mo: number, d: number, h = 0, mi = 0, s = 0, ms = 0): Date | null {
  const date = new Date(y, mo - 1, d, h, mi, s, ms);
  // Reject values the calendar does not have (month 13, 31 February) instead of rolling over.
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  if (h > 23 || mi > 59 || s > 59) return null;
  return date;
}

export function parseTimestamp(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === "number") {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  if (typeof value !== "string") return null;
  const text = value.trim();
  let m = LOCAL_DATE.exec(text);
  if (m) return localDate(Number(m[1]), Number(m[2]), Number(m[3]));
  m = LOCAL_DATE_TIME.exec(text);
  if (m) {
    const ms = m[7] ? Number(m[7].padEnd(3, "0")) : 0;
    return localDate(Number(m[1]), Number(m[2]), Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] ?? 0), ms);
  }
  if (ZONED.test(text)) {
    const date = new Date(text);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  return null;
}

export function hasTimeOfDay(value: unknown): boolean {
  // A number is a point in time (milliseconds), so it is read as one.
  const time = value instanceof Date ? value : typeof value === "number" ? new Date(value) : null;
  if (time) {
    if (Number.isNaN(time.getTime())) return false;
    return time.getHours() !== 0 || time.getMinutes() !== 0 || time.getSeconds() !== 0 || time.getMilliseconds() !== 0;
  }
  if (typeof value !== "string") return false;
  return /[T ]\d{2}:\d{2}/.test(value) || /\d{2}:\d{2}:\d{2}/.test(value) || ZONED.test(value.trim());
}

export function truncateTo(time: Date, granularity: Granularity): Date {
  const t = new Date(time.getTime());
  switch (granularity) {
    case "year":
      return new Date(t.getFullYear(), 0, 1);
    case "month":
      return new Date(t.getFullYear(), t.getMonth(), 1);
    case "day":
      return new Date(t.getFullYear(), t.getMonth(), t.getDate());
    case "hour":
      t.setMinutes(0, 0, 0);
      return t;
    case "minute":
      t.setSeconds(0, 0);
      return t;
    case "second":
      t.setMilliseconds(0);
      return t;
    case "millisecond":
      return t;
  }
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

// A grid formats thousands of dates: one formatter per language, built on first use.
const mediumDates = new Map<string, Intl.DateTimeFormat>();
function mediumDate(language: string): Intl.DateTimeFormat {
  let formatter = mediumDates.get(language);
  if (!formatter) {
    try {
      formatter = new Intl.DateTimeFormat(language, { dateStyle: "medium" });
    } catch {
      formatter = new Intl.DateTimeFormat("en", { dateStyle: "medium" });
    }
    mediumDates.set(language, formatter);
  }
  return formatter;
}

export function formatDate(time: Date, format: string, language?: string): string {
  const y = pad(time.getFullYear(), 4);
  const mo = pad(time.getMonth() + 1);
  const d = pad(time.getDate());
  switch (format) {
    case "MM-DD-YYYY":
      return `${mo}-${d}-${y}`;
    case "DD-MM-YYYY":
      return `${d}-${mo}-${y}`;
    case "MM/DD/YYYY":
      return `${mo}/${d}/${y}`;
    case "DD/MM/YYYY":
      return `${d}/${mo}/${y}`;
    case "MMM DD, YYYY":
      return mediumDate(language || "en").format(time);
    default:
      return `${y}-${mo}-${d}`;
  }
}

export function formatTime(time: Date, format: string): string {
  const h = time.getHours();
  const mi = pad(time.getMinutes());
  const s = pad(time.getSeconds());
  const h12 = pad(h % 12 === 0 ? 12 : h % 12);
  const half = h < 12 ? "AM" : "PM";
  switch (format) {
    case "HH:mm:ss":
      return `${pad(h)}:${mi}:${s}`;
    case "hh:mm A":
      return `${h12}:${mi} ${half}`;
    case "hh:mm:ss A":
      return `${h12}:${mi}:${s} ${half}`;
    default:
      return `${pad(h)}:${mi}`;
  }
}

export function formatBucket(time: Date, format: DisplayFormat, granularity: Granularity): string {
  switch (granularity) {
    case "year":
      return pad(time.getFullYear(), 4);
    case "month":
      return `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1)}`;
    case "day":
      return formatDate(time, format.dateFormat, format.locale);
    default:
      return `${formatDate(time, format.dateFormat, format.locale)} ${formatTime(time, format.timeFormat)}`;
  }
}

const FINER_THAN_DAY: ReadonlySet<Granularity> = new Set(["hour", "minute", "second", "millisecond"]);

export function formatTimestamp(value: unknown, format: DisplayFormat): string | null {
  const time = parseTimestamp(value);
  if (!time) return null;
  const granularity =
    !hasTimeOfDay(value) && FINER_THAN_DAY.has(format.timeGranularity) ? "day" : format.timeGranularity;
  return formatBucket(truncateTo(time, granularity), format, granularity);
}
