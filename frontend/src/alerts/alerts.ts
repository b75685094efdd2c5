// What the alerts window decides: alert keys, the coverage notice, the copied
// text and where in the work area the window goes.
import { fill } from "../i18n/languages";

export interface AlertRow {
  id: string;
  event_id: string;
  level_display_name?: string;
  latest_time: string;
  earliest_time?: string;
  log_name: string;
  message: string;
  duplicates: string;
}

export interface CoverageSummary {
  checked: boolean;
  listed: boolean;
  watching: number;
  denied: number;
  failing: number;
}

export function alertKey(row: AlertRow): string {
  return `${row.event_id}|${row.log_name}|${row.message}|${row.level_display_name ?? ""}`;
}

export function levelOf(row: AlertRow): string {
  const level = row.level_display_name;
  return level ? level : "Information";
}

export function toCoverageSummary(answer: unknown): CoverageSummary | null {
  if (answer === null || typeof answer !== "object") return null;
  const a = answer as Record<string, unknown>;
  const length = (value: unknown) => (Array.isArray(value) ? value.length : 0);
  return {
    checked: a.checked === true,
    listed: a.channels_listed === true,
    watching: typeof a.watching === "number" ? a.watching : 0,
    denied: length(a.denied),
    failing: length(a.failing),
  };
}

export interface CoverageTexts {
  coverageNone: string;
  coverageDenied: string;
  coverageFailing: string;
}

export function coverageMessages(summary: CoverageSummary | null, t: CoverageTexts): string[] {
  if (!summary || !summary.checked) return [];
  if (!summary.listed || (summary.watching === 0 && summary.denied === 0 && summary.failing === 0)) return [t.coverageNone];
  const messages: string[] = [];
  if (summary.denied > 0) messages.push(fill(t.coverageDenied, summary.denied));
  if (summary.failing > 0) messages.push(fill(t.coverageFailing, summary.failing));
  return messages;
}

export function duplicatesSuffix(duplicates: string | undefined, forCopy: boolean): string {
  if (!duplicates) return "";
  if (!forCopy && duplicates === "0") return "";
  return ` (x${duplicates})`;
}

export interface CopyTexts {
  copyEventPrefix: string;
  copyTimePrefix: string;
  copyLogPrefix: string;
  systemLogDefault: string;
}

export function copyText(row: AlertRow, timeText: string, t: CopyTexts): string {
  return [
    `${levelOf(row).toUpperCase()}: ${t.copyEventPrefix} ${row.event_id}${duplicatesSuffix(row.duplicates, true)}`,
    `${t.copyTimePrefix} ${timeText}`,
    `${t.copyLogPrefix} ${row.log_name || t.systemLogDefault}`,
    row.message,
  ].join("\n");
}

export interface WorkArea {
  position: { x: number; y: number };
  size: { width: number; height: number };
}

/** The window's outer top-left corner, flush with the chosen corner of the work area. */
export function cornerPosition(location: string | undefined, area: WorkArea, size: { width: number; height: number }) {
  const corner = location ? location : "bottom-right";
  const outer = size.width === 0 ? { width: 400, height: 400 } : size;
  const right = corner === "bottom-right" || corner === "top-right";
  const bottom = corner === "bottom-right" || corner === "bottom-left";
  return {
    x: area.position.x + (right ? area.size.width - outer.width : 0),
    y: area.position.y + (bottom ? area.size.height - outer.height : 0),
  };
}
