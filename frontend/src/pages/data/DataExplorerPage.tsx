// The data explorer: one data set at a time in a virtualised grid driven by the data layout, with its chart
// strip, the notes about what Windows could not give, and for events the older pages and the flag buttons.
import { useQueryClient } from "@tanstack/react-query";
import { FLAGGED_KEY, useFlaggedEvents } from "../flagged/flaggedQuery";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { Link, useParams } from "react-router";
import { MascotAskButton } from "../../ask/MascotAskButton";
import { toCommandError } from "../../app/errors";
import { useIsRunningAsAdmin, useRelaunchAsAdmin } from "../../app/elevation";
import { ReadAsAdminButton } from "../../app/ReadAsAdminButton";
import { invoke } from "../../bridge";
import { ChartTile } from "../../data/charts/ChartTile";
import { DataGrid, type Density, type Pinning } from "../../data/grid/DataGrid";
import { changedColumns, filteredColumns, readRootSize, ROWCOUNT, ROWID, sortedColumns, viewColumns, type GridView, type SortEntry } from "../../data/grid/gridLayout";
import type { LayoutColumn, LayoutTable } from "../../data/layout";
import { useConfig } from "../../data/layoutStore";
import type { ResultRow } from "../../data/queryEngine";
import { useEventReadInfo, useLoadOlderEvents, useReadSettings, useRefreshTable, useSkippedPlaces, useTableData } from "../../data/queryHooks";
import { lastReadTime, readDistinctValues } from "../../data/queryRead";
import { displayText } from "../../data/queryValues";
import { useLanguage, useTranslations } from "../../i18n/I18nProvider";
import { fill, gridLabelsFor, type Texts } from "../../i18n/languages";
import { formatTimestamp, parseTimestamp, toDisplayFormat, type DisplayFormat } from "../../settings/display";
import { useSettings } from "../../settings/SettingsProvider";
import { eventReadNotes } from "./readNotes";

const NAV_KEY: Record<string, keyof Texts["nav"]["data"]> = {
  EVENT_LOGS: "events",
  DEVICE_DRIVERS: "drivers",
  SERVICE_INFO: "services",
  INSTALLED_SOFTWARE: "software",
  STARTUP_APPS: "startups",
  TASK_INFO: "tasks",
};

const own = (o: object | undefined, key: string) => o !== undefined && Object.prototype.hasOwnProperty.call(o, key);
const hasFilter = (c: LayoutColumn) => c.filter !== null && c.filter !== undefined && c.filter !== "" && c.filter !== false;

const HOVER_MS = 1000;

/** The assistant's view of a row: no `__id`, dates as display text, each tagged with its format. */
export function askDataForRow(row: ResultRow, columns: readonly LayoutColumn[], format: DisplayFormat) {
  const dateAliases = new Set(columns.filter((c) => c.displayType === "DATE").map((c) => c.selectAlias));
  const values: Record<string, unknown> = Object.create(null);
  const tags: Record<string, string> = Object.create(null);
  for (const [key, value] of Object.entries(row)) {
    if (key === "__id") continue;
    if (dateAliases.has(key) && parseTimestamp(value) !== null) {
      values[key] = formatTimestamp(value, format) ?? value;
      tags[key] = `${format.dateFormat} ${format.timeFormat}`;
    } else {
      values[key] = value;
    }
  }
  return { row: values, columnDateFormatTags: tags, dateTimePreferences: format };
}

function RowAskButton({ contextKey, row, columns, format }: { contextKey: string; row: ResultRow; columns: readonly LayoutColumn[]; format: DisplayFormat }) {
  const [hovered, setHovered] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  // Built on the click only: rows mount by the dozen on every scrolled frame.
  const data = useCallback(() => askDataForRow(row, columns, format), [row, columns, format]);
  return (
    <span
      className="qm-assistant-slot"
      onPointerEnter={() => {
        window.clearTimeout(timer.current);
        timer.current = window.setTimeout(() => setHovered(true), HOVER_MS);
      }}
      onPointerLeave={() => {
        window.clearTimeout(timer.current);
        setHovered(false);
      }}
    >
      <MascotAskButton contextKey={contextKey} getData={data} isHovered={hovered} />
    </span>
  );
}

function columnHeader(t: Texts, table: string, alias: string): string {
  const tables = t.data.tables as unknown as Record<string, { columns?: Record<string, string> } | undefined>;
  const columns = tables[table]?.columns;
  if (columns && own(columns, alias)) return columns[alias]!;
  return alias === ROWID ? gridLabelsFor(t.lang.code).rowActionsHeader : alias;
}

// ---- the flag button ----

type FlagFailure = "storage" | "flag" | "unflag";


/**
 * The flag calls of the Events rows, kept by event id above the rows: a virtualised row unmounts when it
 * scrolls away, and its failure must still be on the button when it comes back.
 */
function useFlagCalls() {
  const client = useQueryClient();
  const [pending, setPending] = useState<ReadonlySet<string>>(() => new Set());
  const [failures, setFailures] = useState<ReadonlyMap<string, FlagFailure>>(() => new Map());
  const toggle = useCallback(
    (id: string, flagged: boolean) => {
      setFailures((old) => (old.has(id) ? new Map([...old].filter(([key]) => key !== id)) : old));
      setPending((old) => new Set(old).add(id));
      invoke(flagged ? "unflag_event" : "flag_event", { id })
        .then(() => client.invalidateQueries({ queryKey: FLAGGED_KEY }))
        .catch((error: unknown) => {
          const failure: FlagFailure = toCommandError(error).kind === "storage" ? "storage" : flagged ? "unflag" : "flag";
          setFailures((old) => new Map(old).set(id, failure));
        })
        .finally(() => setPending((old) => new Set([...old].filter((key) => key !== id))));
    },
    [client],
  );
  return { pending, failures, toggle };
}

function FlagButton({ id, flagged, pending, failure, onToggle }: { id: string; flagged: boolean; pending: boolean; failure: FlagFailure | undefined; onToggle: (id: string, flagged: boolean) => void }) {
  const t = useTranslations();
  const failed = failure === undefined ? null : { storage: t.flagged.flagStorageFailed, flag: t.flagged.flagFailed, unflag: t.flagged.unflagFailed }[failure];
  const label = failed ?? t.flagged.flag;
  return (
    <>
      <button
        type="button"
        className="cvt-button cvt-button-ghost cvt-button-sm qm-flag"
        aria-pressed={flagged}
        aria-label={label}
        title={failed ?? (flagged ? t.flagged.unflag : t.flagged.flag)}
        data-failed={failed !== null}
        disabled={pending}
        onClick={() => onToggle(id, flagged)}
      >
        <span className="qm-flag-icon" aria-hidden />
      </button>
      {failed ? (
        <span role="status" className="qm-sr-only">
          {failed}
        </span>
      ) : null}
    </>
  );
}

// ---- the chart strip ----

const STRIP_INITIAL_REM = 15.625;
const STRIP_MIN_REM = 10;

function ChartStrip({ table, layout, title, gridDrawn }: { table: string; layout: LayoutTable | undefined; title: string; gridDrawn: boolean }) {
  const t = useTranslations();
  // The charts read after the grid has shown its rows: their queries over the same rows would otherwise
  // run between the read and the grid's first paint.
  const [drawn, setDrawn] = useState(gridDrawn);
  useEffect(() => {
    if (!gridDrawn || drawn) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setDrawn(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [gridDrawn, drawn]);
  const [height, setHeight] = useState(STRIP_INITIAL_REM);
  const [collapsed, setCollapsed] = useState(false);
  const [focused, setFocused] = useState<number | null>(null);
  const drag = useRef<{ y: number; from: number } | null>(null);
  const root = readRootSize();
  const maxRem = () => (window.innerHeight * 0.75) / root;

  const request = (rem: number) => {
    if (rem < STRIP_MIN_REM) {
      setCollapsed(true);
      setHeight(Math.max(0, rem));
    } else {
      setCollapsed(false);
      setHeight(Math.min(rem, maxRem()));
    }
  };
  const onKey = (e: KeyboardEvent) => {
    const current = collapsed ? 0 : height;
    if (e.key === "ArrowDown") request(collapsed ? STRIP_MIN_REM : current + 1);
    else if (e.key === "ArrowUp") request(current - 1);
    else if (e.key === "End") request(maxRem());
    else if (e.key === "Home") request(0);
    else return;
    e.preventDefault();
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    drag.current = { y: e.clientY, from: collapsed ? 1.5 : height };
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current) request(drag.current.from + (e.clientY - drag.current.y) / root);
  };

  const charts = layout?.charts ?? [];
  return (
    <div className="qm-strip" data-testid="chart-strip" data-collapsed={collapsed} style={{ height: `${collapsed ? 1.5 : height}rem` }}>
      {charts.length === 0 ? (
        <p className="cvt-muted">{fill(t.charts.noChartsConfigured, title)}</p>
      ) : (
        <div className="qm-strip-tiles">
          {charts.map((chart, i) =>
            focused === null || focused === i ? (
              <ChartTile key={chart.chartKey} table={table} chart={chart} withFilters deferred={!drawn} focused={focused === i} onToggleFocus={() => setFocused(focused === i ? null : i)} />
            ) : null,
          )}
        </div>
      )}
      <div
        className="qm-strip-handle"
        role="separator"
        aria-orientation="horizontal"
        aria-label={t.charts.dragToResize}
        title={t.charts.dragToResize}
        aria-valuenow={collapsed ? 0 : Math.round(height * 10) / 10}
        tabIndex={0}
        data-testid="chart-strip-handle"
        onKeyDown={onKey}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={() => (drag.current = null)}
        onPointerCancel={() => (drag.current = null)}
      />
    </div>
  );
}

// ---- the page ----

export function DataExplorerPage() {
  const t = useTranslations();
  const language = useLanguage();
  const { type } = useParams();
  const table = type ?? "EVENT_LOGS";
  const isEvents = table === "EVENT_LOGS";
  const title = t.nav.data[NAV_KEY[table] ?? "events"];
  const { cfg, layoutUnreadable, getTableConfig, replaceTableConfig, setColumnFilter, resetToDefault } = useConfig();
  const { settings } = useSettings();
  const readSettings = useReadSettings();
  // Keyed on the three settings a format reads: saving any other setting must not redraw every cell.
  const { DATE_FORMAT, TIME_FORMAT, TIME_GRANULARITY } = settings;
  const format: DisplayFormat = useMemo(
    () => toDisplayFormat({ DATE_FORMAT, TIME_FORMAT, TIME_GRANULARITY }, language),
    [DATE_FORMAT, TIME_FORMAT, TIME_GRANULARITY, language],
  );
  // The assistant's dates follow the user's formats without the language's names.
  const askFormat: DisplayFormat = useMemo(
    () => toDisplayFormat({ DATE_FORMAT, TIME_FORMAT, TIME_GRANULARITY }),
    [DATE_FORMAT, TIME_FORMAT, TIME_GRANULARITY],
  );
  const layout = getTableConfig(table);
  const columns = useMemo(() => layout?.columns ?? [], [layout]);
  const labels = gridLabelsFor(language);
  const rootSize = readRootSize();

  const data = useTableData(table);
  const info = useEventReadInfo(isEvents);
  const eventInfo = isEvents ? info.data : undefined;
  const skipped = useSkippedPlaces(table, table === "TASK_INFO");
  const admin = useIsRunningAsAdmin();
  const relaunch = useRelaunchAsAdmin();
  const older = useLoadOlderEvents();
  const refresh = useRefreshTable();
  const flaggedQuery = useFlaggedEvents(isEvents);
  const flaggedIds = useMemo(() => new Set<unknown>((flaggedQuery.data ?? []).map((r) => r.id)), [flaggedQuery.data]);
  const flagCalls = useFlagCalls();

  const [density, setDensity] = useState<Density>("comfortable");
  const [pinning, setPinning] = useState<Pinning>({ left: [ROWID], right: [] });

  const save = useCallback(
    (next: LayoutColumn[]) => {
      if (layout && changedColumns(layout.columns, next)) replaceTableConfig(table, { ...layout, columns: next });
    },
    [layout, replaceTableConfig, table],
  );
  const onSort = useCallback((sorting: SortEntry[]) => save(sortedColumns(columns, sorting)), [save, columns]);
  const onFilter = useCallback(
    (alias: string, filter: unknown) => {
      const current = new Map(columns.filter((c) => hasFilter(c)).map((c) => [c.selectAlias, c.filter]));
      if (filter === null) current.delete(alias);
      else current.set(alias, filter);
      save(filteredColumns(columns, current));
    },
    [save, columns],
  );
  const onView = useCallback((view: GridView) => save(viewColumns(columns, view, readRootSize())), [save, columns]);
  const readValues = useCallback(
    (alias: string, search: string, cursor?: string) => readDistinctValues(cfg, table, alias, readSettings, search, cursor),
    [cfg, table, readSettings],
  );

  const cellText = useCallback(
    (column: LayoutColumn, value: unknown) => {
      if (value === null || value === undefined) return "~null~";
      if (typeof value === "boolean") return value ? t.explorer.true : t.explorer.false;
      if (column.displayType === "DATE") return formatTimestamp(value, format) ?? displayText(value);
      return String(value);
    },
    [format, t],
  );
  const rowId = useCallback((row: ResultRow, index: number) => {
    if (typeof row.__id === "string") return row.__id;
    if (row[ROWID] !== null && row[ROWID] !== undefined) return String(row[ROWID]);
    return String(index);
  }, []);
  const rowActions = useCallback(
    (row: ResultRow) => (
      <span className="qm-row-actions">
        <RowAskButton contextKey={`data_${table}`} row={row} columns={columns} format={askFormat} />
        {typeof row.__id === "string" ? (
          <FlagButton
            id={row.__id}
            flagged={flaggedIds.has(row.__id)}
            pending={flagCalls.pending.has(row.__id)}
            failure={flagCalls.failures.get(row.__id)}
            onToggle={flagCalls.toggle}
          />
        ) : null}
      </span>
    ),
    [flaggedIds, table, columns, askFormat, flagCalls.pending, flagCalls.failures, flagCalls.toggle],
  );

  const readAt = lastReadTime(table);
  const readTimeText = readAt !== null && data.data !== undefined ? (formatTimestamp(readAt, format) ?? new Date(readAt).toISOString()) : t.explorer.neverRefreshed;
  const filtered = columns.some((c) => c.selectAlias !== ROWCOUNT && hasFilter(c));
  const unreadable = eventInfo?.unreadableChannels ?? [];
  const isAdmin = admin.data === true;
  const refreshing = data.isFetching;

  const doRefresh = () => void refresh(table);
  const clearFilters = () => {
    for (const c of columns) if (hasFilter(c)) setColumnFilter(table, c.selectAlias, null);
  };

  const notes = isEvents ? eventReadNotes(eventInfo, isAdmin, t, format, language) : [];
  if (table === "TASK_INFO" && (skipped.data ?? 0) > 0) notes.push(fill(t.eventRead.skippedFolders, skipped.data!));

  let empty: { title: string; text: string };
  if (filtered) empty = { title: t.explorer.emptyFilteredTitle, text: t.explorer.emptyFiltered };
  else if (isEvents && unreadable.length > 0 && !isAdmin) empty = { title: t.explorer.emptyUnreadableTitle, text: fill(t.explorer.emptyUnreadable, unreadable.length) };
  else if (isEvents)
    empty = { title: t.explorer.emptyEventsTitle, text: readSettings.days === 1 ? t.explorer.emptyEventsOne : fill(t.explorer.emptyEvents, readSettings.days) };
  else empty = { title: t.explorer.emptyListTitle, text: t.explorer.emptyList };

  let gridArea: React.ReactNode;
  if (data.isError) {
    gridArea = (
      <div role="alert" className="cvt-card qm-error-panel" data-testid="grid-failed">
        <h2>{title}</h2>
        <p>{t.explorer.readFailed}</p>
        <button type="button" className="cvt-button" onClick={doRefresh}>
          {t.explorer.refreshLabel}
        </button>
      </div>
    );
  } else if (data.data === undefined) {
    gridArea = (
      <p className="cvt-muted" role="status" data-testid="grid-loading">
        {isEvents ? t.explorer.readingEvents : t.explorer.readingList}
      </p>
    );
  } else {
    gridArea = (
      <DataGrid
        key={`${table}:${data.dataUpdatedAt}:${eventInfo?.count ?? ""}`}
        columns={columns}
        rows={data.data}
        labels={labels}
        rootSize={rootSize}
        header={(alias) => columnHeader(t, table, alias)}
        cellText={cellText}
        rowId={rowId}
        density={density}
        onDensity={setDensity}
        pinning={pinning}
        onPinning={setPinning}
        onSort={onSort}
        onFilter={onFilter}
        onView={onView}
        readValues={readValues}
        rowActions={rowActions}
        empty={
          <div className="qm-empty" data-testid="grid-empty">
            <h2>{empty.title}</h2>
            <p>{empty.text}</p>
          </div>
        }
      />
    );
  }

  return (
    <section className="qm-page qm-explorer" data-testid="data-explorer" data-table={table} aria-labelledby="qm-page-title">
      <header className="qm-explorer-head">
        <div>
          <nav className="qm-breadcrumb" aria-label={t.nav.main.data}>
            <Link to="/data">{t.nav.main.data}</Link>
            <span aria-hidden>/</span>
            <span>{title}</span>
          </nav>
          <h1 id="qm-page-title" className="qm-page-title">
            {title}
          </h1>
          <p className="cvt-muted qm-small" data-testid="last-refresh">
            {t.explorer.refreshLabel}: {readTimeText}
          </p>
        </div>
        <div className="qm-explorer-commands">
          <button
            type="button"
            className="cvt-button cvt-button-outline cvt-button-sm"
            title={`${t.explorer.refreshAriaLabel} ${readTimeText}.`}
            disabled={refreshing}
            onClick={doRefresh}
          >
            {t.explorer.refreshLabel}
          </button>
          {isEvents ? <ReadAsAdminButton unreadableChannels={unreadable.length} relaunch={relaunch} /> : null}
          {isEvents && eventInfo?.more ? (
            <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={older.isPending} onClick={() => older.mutate()}>
              {older.isPending ? t.eventRead.loadingOlder : fill(t.eventRead.loadOlder, eventInfo.page.toLocaleString(language))}
            </button>
          ) : null}
          {filtered ? (
            <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" onClick={clearFilters}>
              {t.explorer.clearFilters}
            </button>
          ) : null}
        </div>
      </header>
      {isEvents && (relaunch.isError || older.isError) ? (
        <div className="qm-explorer-lines">
          {relaunch.isError ? (
            <p role="alert" className="cvt-alert-text">
              {t.eventRead.readAsAdminFailed}
            </p>
          ) : null}
          {older.isError ? (
            <p role="alert" className="cvt-alert-text">
              {t.eventRead.loadOlderFailed}
            </p>
          ) : null}
        </div>
      ) : null}
      {layoutUnreadable ? (
        <div role="alert" className="cvt-banner cvt-banner-warning" data-testid="layout-unreadable">
          <span>{t.layoutUnreadable.message}</span>
          <span className="cvt-banner-actions">
            <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" onClick={resetToDefault}>
              {t.layoutUnreadable.reset}
            </button>
          </span>
        </div>
      ) : null}
      <ChartStrip key={table} table={table} layout={layout} title={title} gridDrawn={data.data !== undefined || data.isError} />
      {notes.length > 0 ? (
        <ul className="qm-notes" data-testid="read-notes">
          {notes.map((note) => (
            <li key={note}>{note}</li>
          ))}
        </ul>
      ) : null}
      {gridArea}
    </section>
  );
}
