// Turning a row into the question: the template for the row's context, then the
// row itself, formatted and redacted.
import {
  formatBucket,
  formatTimestamp,
  hasTimeOfDay,
  parseTimestamp,
  truncateTo,
  type DisplayFormat,
} from "../settings/display";
import type { Granularity } from "../settings/definitions";
import { redactValue } from "./redact";

export const PROMPT_PREFIX = "SEARCH_PROMPT_";

export interface AskRequest {
  contextKey: string;
  data?: unknown;
}

export interface PromptTexts {
  analyzeFallback: string;
  noData: string;
}

/** Every `SEARCH_PROMPT_` setting under its context name. */
export function promptsFromSettings(settings: Readonly<Record<string, string>>): Record<string, string> {
  const prompts: Record<string, string> = {};
  for (const [key, value] of Object.entries(settings)) {
    if (key.startsWith(PROMPT_PREFIX)) prompts[key.slice(PROMPT_PREFIX.length)] = value;
  }
  return prompts;
}

export function pickPrompt(prompts: Readonly<Record<string, string>>, contextKey: string, fallback: string): string {
  const exact = prompts[contextKey];
  if (typeof exact === "string" && exact !== "") return exact;
  const wanted = contextKey.toLowerCase();
  const match = Object.keys(prompts).find((name) => name.toLowerCase() === wanted);
  const found = match === undefined ? undefined : prompts[match];
  return typeof found === "string" && found !== "" ? found : fallback;
}

/** Two-space JSON that survives big integers and cycles; the text form when even that fails. */
export function plainJson(data: unknown): string {
  const seen: object[] = [];
  try {
    return JSON.stringify(
      data,
      function (this: unknown, _key, value: unknown) {
        if (typeof value === "bigint") return value.toString();
        if (value !== null && typeof value === "object") {
          // `this` is the container being written; drop the ones we have left.
          while (seen.length > 0 && seen[seen.length - 1] !== this) seen.pop();
          if (seen.includes(value)) return "[Circular]";
          seen.push(value);
        }
        return value;
      },
      2,
    );
  } catch {
    return String(data);
  }
}

/** A copy of `data` with every text redacted under its key; cycles become "[Circular]". */
export function redactDeep(data: unknown, key = "", ancestors: object[] = []): unknown {
  if (typeof data === "string") return redactValue(key, data);
  if (data === null || typeof data !== "object") return data;
  if (ancestors.includes(data)) return "[Circular]";
  const inner = [...ancestors, data];
  if (Array.isArray(data)) return data.map((item) => redactDeep(item, key, inner));
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(data)) out[k] = redactDeep(v, k, inner);
  return out;
}

export interface BuiltPrompt {
  text: string;
  /** The row could not be formatted: its plain JSON was redacted as text instead, and the user reviews it. */
  formatFailed: boolean;
}

export function buildPromptDetailed(
  request: AskRequest,
  prompts: Readonly<Record<string, string>>,
  formatData: ((data: object) => unknown) | undefined,
  texts: PromptTexts,
): BuiltPrompt {
  const template = pickPrompt(prompts, request.contextKey, texts.analyzeFallback);
  const data = request.data;
  let body: string;
  let formatFailed = false;
  if (data !== null && typeof data === "object") {
    try {
      if (!formatData) throw new Error("no formatter");
      const formatted = formatData(data);
      body = typeof formatted === "string" ? formatted : String(formatted);
    } catch {
      // Never send a row unredacted: every text in it still goes through the rules.
      body = plainJson(redactDeep(data));
      formatFailed = true;
    }
  } else if (data === undefined || data === null) {
    body = texts.noData;
  } else {
    body = String(data);
  }
  return { text: `${template}\n\n${body}`, formatFailed };
}

export function buildPrompt(
  request: AskRequest,
  prompts: Readonly<Record<string, string>>,
  formatData: ((data: object) => unknown) | undefined,
  texts: PromptTexts,
): string {
  return buildPromptDetailed(request, prompts, formatData, texts).text;
}

const DATE_LIKE = /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/;
const FINER_THAN_DAY: ReadonlySet<Granularity> = new Set(["hour", "minute", "second", "millisecond"]);

/** The row as JSON with dates in the user's format, a count of dates per period, and personal data redacted. */
export function formatRowForPrompt(data: unknown, format: DisplayFormat): string {
  const source = data as Record<string, unknown> | null;
  const row =
    source !== null && typeof source === "object" && source.row !== null && typeof source.row === "object"
      ? (source.row as Record<string, unknown>)
      : (source ?? {});
  const tags: Record<string, unknown> =
    source !== null && typeof source === "object" && source.columnDateFormatTags !== null && typeof source.columnDateFormatTags === "object"
      ? { ...(source.columnDateFormatTags as Record<string, unknown>) }
      : {};
  const values: Record<string, unknown> = {};
  const summary: Record<string, Record<string, number>> = {};
  for (const [key, raw] of Object.entries(row)) {
    let value = raw;
    if (typeof raw === "string" && DATE_LIKE.test(raw.trim())) {
      const time = parseTimestamp(raw.trim());
      if (time) {
        const granularity: Granularity =
          !hasTimeOfDay(raw.trim()) && FINER_THAN_DAY.has(format.timeGranularity) ? "day" : format.timeGranularity;
        value = formatTimestamp(raw.trim(), { ...format, timeGranularity: granularity }) ?? raw;
        tags[key] = `${format.dateFormat} ${format.timeFormat}`;
        const bucket = formatBucket(truncateTo(time, granularity), format, granularity);
        const counts = (summary[key] ??= {});
        counts[bucket] = (counts[bucket] ?? 0) + 1;
      }
    }
    values[key] = typeof value === "string" ? redactValue(key, value) : value;
  }
  return JSON.stringify(
    { columnDateFormatTags: tags, data: values, dateSummaryByColumn: summary, summaryGranularity: format.timeGranularity },
    null,
    2,
  );
}
