// Exports: readSettingsOf, ReadSettings, ReadInfo, EventPage, EventRecord, mergeEventPage, readTableRows, readChartRows,
// readDistinctValues, readEventInfo, readUnfilteredEventInfo, readSkippedPlaces, loadOlderEvents,
// loadOlderUnfilteredEvents, resetReads, lastReadTime, readGeneration, INVENTORY_REUSE_MS — the page-side read
// cache: one host read serves the grid, its charts, filter menus and notices of a data set.
import { invoke } from "../bridge";
import type { DataLayout, LayoutColumn, LayoutTable } from "./layout";
import { TABLE_FIELDS } from "./layout";
import { deriveEventQuery, runLayoutQuery, type EventQueryFilter, type QueryColumn, type QueryCondition, type ResultRow } from "./queryEngine";
import { displayText, isBlankFilter } from "./queryValues";

export const INVENTORY_REUSE_MS = 60_000;
const DISTINCT_PAGE = 50;

export interface ReadSettings {
  days: number;
  hideNoise: boolean;
}

/** The read settings from the settings in effect. */
export function readSettingsOf(settings: Readonly<Record<string, string | undefined>>): ReadSettings {
  const text = settings.DATA_VIEW_EVENT_DAYS;
  const n = typeof text === "string" && /^\d+$/.test(text.trim()) ? Number(text) : NaN;
  return { days: Number.isInteger(n) && n >= 1 && n <= 30 ? n : 7, hideNoise: settings.HIDE_KNOWN_NOISE !== "false" };
}

export interface EventRecord {
  id: string;
  time_created: string;
  [field: string]: unknown;
}

export interface EventPage {
  records?: EventRecord[];
  unreadable_channels?: string[];
  incomplete_channels?: string[];
  more?: boolean;
  skipped?: number;
  next?: unknown;
  page?: number;
}

export interface ReadInfo {
  count: number;
  incompleteChannels: string[];
  more: boolean;
  newest: string | null;
  oldest: string | null;
  page: number;
  skipped: number;
  unreadableChannels: string[];
}

interface FinishedRead {
  info: ReadInfo | null;
  next: unknown;
  records: readonly unknown[];
  skippedPlaces: number;
}

interface Entry {
  at: number;
  readAt: number;
  read: Promise<FinishedRead>;
}

const readCache = new Map<string, Entry>();
let generation = 0;
let channelMemo: Promise<string[]> | null = null;

export const readGeneration = () => generation;

/** Every later read goes to the host; a page read still running is not stored. */
export function resetReads(): void {
  readCache.clear();
  channelMemo = null;
  generation++;
}

/** When the newest read of a table was asked for. */
export function lastReadTime(table: string): number | null {
  let latest: number | null = null;
  for (const [key, entry] of readCache) {
    if (key === table || key.startsWith(table + ":")) latest = latest === null ? entry.readAt : Math.max(latest, entry.readAt);
  }
  return latest;
}

function listChannels(): Promise<string[]> {
  if (!channelMemo) {
    const pending = invoke("list_event_channels").then((list) => (Array.isArray(list) ? list : []));
    channelMemo = pending;
    pending.catch(() => {
      if (channelMemo === pending) channelMemo = null;
    });
  }
  return channelMemo;
}

const union = (a: readonly string[], b: readonly string[]) => [...a, ...b.filter((x) => !a.includes(x))];

/** Adds an older page after the held records; ids already held are skipped. */
export function mergeEventPage(held: FinishedRead | null, page: EventPage): FinishedRead {
  const records = held ? [...(held.records as EventRecord[])] : [];
  const ids = new Set(records.map((r) => r.id));
  for (const r of page.records ?? []) {
    if (r === null || typeof r !== "object") continue;
    if (r.id === undefined || r.id === null || !ids.has(r.id)) {
      records.push(r);
      if (r.id !== undefined && r.id !== null) ids.add(r.id);
    }
  }
  const old = held?.info;
  const more = page.more === true;
  const info: ReadInfo = {
    count: records.length,
    incompleteChannels: union(old?.incompleteChannels ?? [], page.incomplete_channels ?? []),
    more,
    newest: records.length > 0 ? (records[0]!.time_created ?? null) : null,
    oldest: records.length > 0 ? (records[records.length - 1]!.time_created ?? null) : null,
    page: typeof page.page === "number" ? page.page : (old?.page ?? 0),
    skipped: (old?.skipped ?? 0) + (typeof page.skipped === "number" ? page.skipped : 0),
    unreadableChannels: page.unreadable_channels ?? old?.unreadableChannels ?? [],
  };
  return { info, next: more ? (page.next ?? null) : null, records, skippedPlaces: 0 };
}

type Filtered = Pick<LayoutColumn, "field" | "aggregate" | "filter" | "displayType">;

interface ReadTarget {
  key: string;
  query: EventQueryFilter | null;
  /** The channel list asked for beside the read: its failure still fails the read. */
  channels: Promise<string[]> | null;
}

const none: Promise<string[]> = Promise.resolve([]);

async function target(table: string, filtered: readonly Filtered[], settings: ReadSettings): Promise<ReadTarget> {
  if (table !== "EVENT_LOGS") return { key: table, query: null, channels: null };
  // Only a filter on the log name makes the list shape the query; otherwise the read need not wait for it.
  const shaping = filtered.some((c) => !c.aggregate && c.field === "log_name" && !isBlankFilter(c.filter));
  let beside: Promise<string[]> | null = null;
  const query = await deriveEventQuery(filtered, settings.hideNoise, () => {
    if (shaping) return listChannels();
    beside = listChannels();
    return none;
  });
  const ordered = { channels: query.channels, event_ids: query.event_ids, hide_noise: query.hide_noise, levels: query.levels };
  return { key: `EVENT_LOGS:${settings.days}:${JSON.stringify(ordered)}`, query: ordered, channels: beside };
}

/** The read of a target, once the channel list asked for beside it has answered too. */
async function readOf(table: string, t: ReadTarget, settings: ReadSettings): Promise<FinishedRead> {
  const [read] = await Promise.all([cachedRead(table, t, settings), t.channels]);
  return read;
}

async function hostRead(table: string, t: ReadTarget, settings: ReadSettings, held: FinishedRead | null): Promise<FinishedRead> {
  if (t.query) {
    const page: EventPage = await invoke("read_events", { days: settings.days, query: { ...t.query, before: held ? held.next : null } });
    return mergeEventPage(held, page ?? {});
  }
  const page: { rows?: unknown[]; skipped?: number } = await invoke("read_inventory", { table });
  return { info: null, next: null, records: Array.isArray(page?.rows) ? page.rows : [], skippedPlaces: typeof page?.skipped === "number" ? page.skipped : 0 };
}

function cachedRead(table: string, t: ReadTarget, settings: ReadSettings): Promise<FinishedRead> {
  const now = Date.now();
  const entry = readCache.get(t.key);
  if (entry && (t.query !== null || now - entry.at < INVENTORY_REUSE_MS)) return entry.read;
  const read = hostRead(table, t, settings, null);
  const fresh: Entry = { at: now, readAt: now, read };
  readCache.set(t.key, fresh);
  read.catch(() => {
    if (readCache.get(t.key) === fresh) readCache.delete(t.key);
  });
  return read;
}

async function runRead(
  label: string,
  table: string,
  spec: { columns: QueryColumn[]; conditions?: QueryCondition[]; limit: number; offset: number },
  settings: ReadSettings,
): Promise<ResultRow[]> {
  try {
    const t = await target(table, [...spec.columns, ...(spec.conditions ?? [])] as Filtered[], settings);
    const read = await readOf(table, t, settings);
    return runLayoutQuery(read.records, TABLE_FIELDS[table] ?? [], spec);
  } catch (error) {
    console.error(`[Data:Error] ${label} failed:`, error);
    throw error;
  }
}

const tableOf = (layout: DataLayout, table: string): LayoutTable | undefined => layout.configs.find((t) => t.tableName === table);

/** Every result row of the table's columns, for the grid. */
export async function readTableRows(layout: DataLayout, table: string, settings: ReadSettings): Promise<ResultRow[]> {
  const config = tableOf(layout, table);
  if (!config) return [];
  const columns: QueryColumn[] = [...config.columns];
  if (
    table === "EVENT_LOGS" &&
    !columns.some((c) => c.selectAlias === "__id") &&
    !columns.some((c) => c.aggregate && c.field !== null && c.field !== undefined)
  ) {
    columns.push({ key: "__id", field: "id", aggregate: null, selectAlias: "__id", displayType: "TEXT", filter: null, orderBy: null, showColumn: false, remWidth: 0 });
  }
  return runRead("TableFetch", table, { columns, limit: -1, offset: 0 }, settings);
}

const plainFiltered = (config: LayoutTable): QueryCondition[] =>
  config.columns
    .filter((c) => !c.aggregate && c.field !== null && !isBlankFilter(c.filter))
    .map((c) => ({ field: c.field!, filter: c.filter, displayType: c.displayType, selectAlias: c.selectAlias }));

/** The filter fingerprint of a table's chart reads. */
export function filterFingerprint(config: LayoutTable | undefined): string {
  return JSON.stringify(config ? plainFiltered(config).map((c) => [c.field, c.filter]) : []);
}

/** The result rows of one chart. */
export async function readChartRows(
  layout: DataLayout,
  table: string,
  chartKey: string,
  withFilters: boolean,
  settings: ReadSettings,
): Promise<ResultRow[]> {
  const config = tableOf(layout, table);
  const chart = config?.charts.find((c) => c.chartKey === chartKey);
  if (!config || !chart) return [];
  const limit = chart.chartType === "horizontal-bar" ? Math.min(chart.limit, 5) : chart.limit;
  const resolve = (name: string | null) =>
    name === null ? undefined : config.columns.find((c) => c.field === name || c.selectAlias === name || c.key === name);
  const x = resolve(chart.xColumn);
  const y = resolve(chart.yColumn);
  const legend = resolve(chart.legendColumn);
  const columns: QueryColumn[] = [];
  for (const [column, isY] of [
    [x, false],
    [y, true],
    [legend, false],
  ] as const) {
    if (!column || columns.some((c) => c.selectAlias === column.selectAlias)) continue;
    columns.push({
      ...column,
      filter: withFilters && !column.aggregate ? column.filter : null,
      orderBy: isY && column.aggregate && !column.orderBy ? "DESC" : column.orderBy,
    });
  }
  if (columns.length === 0) return [];
  return runRead(`ChartFetch:${chartKey}`, table, { columns, conditions: withFilters ? plainFiltered(config) : [], limit, offset: chart.offset }, settings);
}

/** One page of a column's distinct display texts, for its filter menu. */
export async function readDistinctValues(
  layout: DataLayout,
  table: string,
  alias: string,
  settings: ReadSettings,
  search?: string,
  cursor?: string,
): Promise<{ values: string[]; nextCursor?: string }> {
  const source = tableOf(layout, table)?.columns.find((c) => c.selectAlias === alias);
  const column: QueryColumn = {
    key: source?.key ?? alias,
    field: source ? source.field : alias,
    aggregate: source?.aggregate ?? null,
    displayType: source?.displayType ?? "TEXT",
    selectAlias: alias,
    filter: null,
    orderBy: "ASC",
  };
  const rows = await runRead(`DistinctValues:${alias}`, table, { columns: [column], limit: -1, offset: 0 }, settings);
  const wanted = (search ?? "").trim().toLowerCase();
  const seen = new Set<string>();
  const values: string[] = [];
  for (const row of rows) {
    const text = displayText(row[alias]);
    if (seen.has(text)) continue;
    seen.add(text);
    if (text.toLowerCase().includes(wanted)) values.push(text);
  }
  const start = Math.max(0, Number.parseInt(cursor ?? "0", 10) || 0);
  const page = values.slice(start, start + DISTINCT_PAGE);
  const next = start + DISTINCT_PAGE;
  return next < values.length ? { values: page, nextCursor: String(next) } : { values: page };
}

function eventsFiltered(layout: DataLayout): Filtered[] {
  return tableOf(layout, "EVENT_LOGS")?.columns ?? [];
}

const EMPTY_INFO: ReadInfo = { count: 0, incompleteChannels: [], more: false, newest: null, oldest: null, page: 0, skipped: 0, unreadableChannels: [] };

async function infoOf(filtered: Filtered[], settings: ReadSettings): Promise<ReadInfo> {
  const read = await readOf("EVENT_LOGS", await target("EVENT_LOGS", filtered, settings), settings);
  return read.info ?? EMPTY_INFO;
}

/** What the read behind the Events grid holds. */
export const readEventInfo = (layout: DataLayout, settings: ReadSettings) => infoOf(eventsFiltered(layout), settings);

/** What the read without filters holds (the Dashboard's). */
export const readUnfilteredEventInfo = (settings: ReadSettings) => infoOf([], settings);

/** How many places the host could not read for an inventory table. */
export async function readSkippedPlaces(table: string): Promise<number> {
  return (await cachedRead(table, { key: table, query: null, channels: null }, { days: 7, hideNoise: true })).skippedPlaces;
}

async function loadOlder(filtered: Filtered[], settings: ReadSettings): Promise<boolean> {
  const startedIn = generation;
  const t = await target("EVENT_LOGS", filtered, settings);
  const current = await readOf("EVENT_LOGS", t, settings);
  if (current.next === null || current.next === undefined) return false;
  const entry = readCache.get(t.key);
  const merged = await hostRead("EVENT_LOGS", t, settings, current);
  if (generation === startedIn && entry && readCache.get(t.key) === entry) {
    readCache.set(t.key, { at: Date.now(), readAt: entry.readAt, read: Promise.resolve(merged) });
  }
  return true;
}

/** Reads one more page for the Events grid's read; false when there was none. */
export const loadOlderEvents = (layout: DataLayout, settings: ReadSettings) => loadOlder(eventsFiltered(layout), settings);

/** Reads one more page for the read without filters. */
export const loadOlderUnfilteredEvents = (settings: ReadSettings) => loadOlder([], settings);
