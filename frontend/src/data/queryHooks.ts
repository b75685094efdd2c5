// Exports: useReadSettings, useTableData, useChartData, useEventReadInfo, useChartReadInfo, useSkippedPlaces,
// useRefreshTable, useLoadOlderEvents, useLoadOlderUnfilteredEvents, DATA_VIEW_OPTIONS — the cached views of the
// data pages over the read cache (none re-reads on a timer or on focus; grid and charts keep their rows while re-reading).
import { keepPreviousData, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useMemo } from "react";
import { useEarlyRead } from "../app/queryClient";
import { useSettings } from "../settings/SettingsProvider";
import type { DataLayout } from "./layout";
import { useConfig } from "./layoutStore";
import {
  filterFingerprint,
  loadOlderEvents,
  loadOlderUnfilteredEvents,
  readChartRows,
  readEventInfo,
  readSettingsOf,
  readSkippedPlaces,
  readTableRows,
  readUnfilteredEventInfo,
  resetReads,
  type ReadSettings,
} from "./queryRead";

export const DATA_VIEW_OPTIONS = { refetchInterval: false, refetchOnWindowFocus: false } as const;

export function useReadSettings(): ReadSettings {
  const { settings } = useSettings();
  const { days, hideNoise } = readSettingsOf(settings);
  return useMemo(() => ({ days, hideNoise }), [days, hideNoise]);
}

function tableDataQuery(cfg: DataLayout, table: string, settings: ReadSettings) {
  const columns = cfg.configs.find((t) => t.tableName === table)?.columns ?? [];
  const filters = columns.map((c) => [c.selectAlias, c.filter ?? null]);
  const orders = columns.map((c) => [c.selectAlias, c.orderBy ?? null]);
  return { queryKey: ["table-data", table, filters, orders, settings], queryFn: () => readTableRows(cfg, table, settings) };
}

/** The grid's rows; read only once the layout is settled, since its filters decide what the host reads. */
export function useTableData(table: string) {
  const { cfg, ready } = useConfig();
  const settings = useReadSettings();
  const query = tableDataQuery(cfg, table, settings);
  useEarlyRead(query, ready);
  return useQuery({ ...query, placeholderData: keepPreviousData, enabled: ready, ...DATA_VIEW_OPTIONS });
}

export function useChartData(table: string, chartKey: string, withFilters: boolean, enabled = true) {
  const { cfg, ready } = useConfig();
  const settings = useReadSettings();
  const config = cfg.configs.find((t) => t.tableName === table);
  const fingerprint = withFilters ? filterFingerprint(config) : null;
  // The chart's own spec and its columns' sorts shape its rows too.
  const chart = config?.charts.find((c) => c.chartKey === chartKey) ?? null;
  const orders = config?.columns.map((c) => c.orderBy ?? null) ?? [];
  return useQuery({
    queryKey: ["chart-data", table, chartKey, withFilters, fingerprint, settings, chart, orders],
    queryFn: () => readChartRows(cfg, table, chartKey, withFilters, settings),
    placeholderData: keepPreviousData,
    enabled: enabled && ready,
    ...DATA_VIEW_OPTIONS,
  });
}

export function useEventReadInfo(enabled = true) {
  const { cfg, ready } = useConfig();
  const settings = useReadSettings();
  const filters = cfg.configs.find((t) => t.tableName === "EVENT_LOGS")?.columns.map((c) => [c.selectAlias, c.filter ?? null]) ?? [];
  return useQuery({
    queryKey: ["event-read-info", filters, settings],
    queryFn: () => readEventInfo(cfg, settings),
    enabled: enabled && ready,
    ...DATA_VIEW_OPTIONS,
  });
}

export function useChartReadInfo() {
  const { ready } = useConfig();
  const settings = useReadSettings();
  return useQuery({ queryKey: ["chart-read-info", settings], queryFn: () => readUnfilteredEventInfo(settings), enabled: ready, ...DATA_VIEW_OPTIONS });
}

export function useSkippedPlaces(table: string, enabled = true) {
  return useQuery({ queryKey: ["skipped-places", table], queryFn: () => readSkippedPlaces(table), enabled, ...DATA_VIEW_OPTIONS });
}

/** Reads a table again from Windows: the cache is emptied, then its views and the read notes re-run. */
export async function refreshTable(client: QueryClient, table: string): Promise<void> {
  resetReads();
  await Promise.all([
    client.invalidateQueries({ queryKey: ["table-data", table] }),
    client.invalidateQueries({ queryKey: ["chart-data", table] }),
  ]);
  await Promise.all([
    client.invalidateQueries({ queryKey: ["event-read-info"] }),
    client.invalidateQueries({ queryKey: ["chart-read-info"] }),
    client.invalidateQueries({ queryKey: ["skipped-places"] }),
  ]);
}

export function useRefreshTable(): (table: string) => Promise<void> {
  const client = useQueryClient();
  return useCallback((table: string) => refreshTable(client, table), [client]);
}

async function afterOlder(client: QueryClient) {
  await Promise.all([
    client.invalidateQueries({ queryKey: ["table-data", "EVENT_LOGS"] }),
    client.invalidateQueries({ queryKey: ["chart-data", "EVENT_LOGS"] }),
    client.invalidateQueries({ queryKey: ["event-read-info"] }),
    client.invalidateQueries({ queryKey: ["chart-read-info"] }),
  ]);
}

export function useLoadOlderEvents() {
  const client = useQueryClient();
  const { cfg } = useConfig();
  const settings = useReadSettings();
  return useMutation({
    mutationFn: () => loadOlderEvents(cfg, settings),
    onSuccess: () => afterOlder(client),
  });
}

export function useLoadOlderUnfilteredEvents() {
  const client = useQueryClient();
  const settings = useReadSettings();
  return useMutation({
    mutationFn: () => loadOlderUnfilteredEvents(settings),
    onSuccess: () => afterOlder(client),
  });
}
