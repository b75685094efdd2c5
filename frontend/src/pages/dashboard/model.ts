import type { DataLayout, LayoutChart } from "../../data/layout";
import type { ReadInfo } from "../../data/queryRead";
import { fill, type Texts } from "../../i18n/languages";
import { formatDate, parseTimestamp, type DisplayFormat } from "../../settings/display";

export interface DashboardChart {
  table: string;
  chart: LayoutChart;
}

/** Every chart with a key, table by table in layout order. */
export function dashboardCharts(layout: DataLayout): DashboardChart[] {
  return layout.configs.flatMap((config) =>
    config.charts.filter((chart) => typeof chart.chartKey === "string" && chart.chartKey !== "").map((chart) => ({ table: config.tableName, chart })),
  );
}

export type SectionState = "loading" | "failed" | "rows";

/**
 * What a section shows for its view. A failed view shows its failure for as long as it
 * stays failed, so a failure is never passed off as an empty chart; a retry shows the
 * loading state until it settles.
 */
export function sectionState(view: { status: "pending" | "error" | "success"; fetchStatus: "fetching" | "paused" | "idle" }): SectionState {
  if (view.status === "pending") return "loading";
  if (view.status === "error") return view.fetchStatus === "fetching" ? "loading" : "failed";
  return "rows";
}

export type HeaderLine =
  | { kind: "load-older"; text: string; busy: boolean }
  | { kind: "span"; text: string }
  | { kind: "older-failed"; text: string }
  | { kind: "unreadable"; text: string; offerAdmin: boolean };

export interface HeaderInput {
  info: ReadInfo | undefined;
  loadingOlder: boolean;
  olderFailed: boolean;
  /** Undefined while the answer is not known. */
  runningAsAdmin: boolean | undefined;
  format: DisplayFormat;
  language: string;
}

/** The lines above the report about the unfiltered event read. */
export function headerLines({ info, loadingOlder, olderFailed, runningAsAdmin, format, language }: HeaderInput, texts: Texts): HeaderLine[] {
  const lines: HeaderLine[] = [];
  if (info?.more) {
    lines.push({
      kind: "load-older",
      busy: loadingOlder,
      text: loadingOlder ? texts.eventRead.loadingOlder : fill(texts.eventRead.loadOlder, info.page.toLocaleString(language)),
    });
  }
  const oldest = parseTimestamp(info?.oldest ?? null);
  const newest = parseTimestamp(info?.newest ?? null);
  if (info && oldest && newest) {
    const day = (time: Date) => formatDate(time, format.dateFormat, language);
    lines.push({ kind: "span", text: fill(texts.eventRead.chartSpan, day(oldest), day(newest), info.count.toLocaleString(language)) });
  }
  if (olderFailed) lines.push({ kind: "older-failed", text: texts.eventRead.loadOlderFailed });
  const unreadable = info?.unreadableChannels ?? [];
  if (unreadable.length > 0) {
    const text = unreadable.includes("Security") ? texts.eventRead.unreadableSecurity : texts.eventRead.unreadable;
    lines.push({ kind: "unreadable", text: fill(text, unreadable.length), offerAdmin: runningAsAdmin === false });
  }
  return lines;
}
