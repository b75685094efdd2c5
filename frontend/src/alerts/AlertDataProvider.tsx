// The alerts window's reads: the alert list and the watch coverage, re-read at
// once whenever the host says the alerts changed; dismissals live in memory.
import { useQuery, useQueryClient, type UseQueryResult } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { invoke, subscribe } from "../bridge";
import { alertKey, toCoverageSummary, type AlertRow, type CoverageSummary } from "./alerts";

const ALERT_DATA_KEY = ["utility-alert-data"] as const;
const ALERT_COVERAGE_KEY = ["utility-alert-coverage"] as const;

async function fetchAllAlerts(): Promise<AlertRow[]> {
  try {
    const answer = await invoke("get_alert_data");
    return answer ?? [];
  } catch (error) {
    console.error("[IPC:Error] fetchAllAlerts failed:", error);
    throw error;
  }
}

async function fetchCoverage(): Promise<CoverageSummary | null> {
  try {
    return toCoverageSummary(await invoke("get_alert_coverage"));
  } catch (error) {
    console.warn("[IPC] get_alert_coverage failed:", error);
    return null;
  }
}

interface AlertDataValue {
  query: UseQueryResult<AlertRow[]>;
  coverage: CoverageSummary | null;
  dismissedKeys: ReadonlySet<string>;
  showDismissed: boolean;
  toggleDismiss: (key: string) => void;
  dismissAll: () => void;
  toggleShowDismissed: () => void;
  refresh: () => void;
}

const AlertDataContext = createContext<AlertDataValue | null>(null);

export function AlertDataProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: ALERT_DATA_KEY, queryFn: fetchAllAlerts });
  const coverageQuery = useQuery({ queryKey: ALERT_COVERAGE_KEY, queryFn: fetchCoverage });
  const [dismissedKeys, setDismissed] = useState<ReadonlySet<string>>(() => new Set());
  const [showDismissed, setShowDismissed] = useState(false);

  const refresh = useCallback(() => {
    void queryClient.invalidateQueries({ queryKey: ALERT_DATA_KEY });
    void queryClient.invalidateQueries({ queryKey: ALERT_COVERAGE_KEY });
  }, [queryClient]);

  useEffect(() => subscribe("alerts-changed", refresh, (error) => console.warn("Could not listen for alerts:", error)), [refresh]);

  const rows = query.data;
  const value = useMemo<AlertDataValue>(
    () => ({
      query,
      coverage: coverageQuery.data ?? null,
      dismissedKeys,
      showDismissed,
      toggleDismiss: (key) =>
        setDismissed((previous) => {
          const next = new Set(previous);
          if (!next.delete(key)) next.add(key);
          return next;
        }),
      dismissAll: () => {
        if (!rows || rows.length === 0) return;
        setDismissed((previous) => new Set([...previous, ...rows.map(alertKey)]));
      },
      toggleShowDismissed: () => setShowDismissed((on) => !on),
      refresh,
    }),
    [query, coverageQuery.data, dismissedKeys, showDismissed, rows, refresh],
  );
  return <AlertDataContext.Provider value={value}>{children}</AlertDataContext.Provider>;
}

export function useAlertData(): AlertDataValue {
  const context = useContext(AlertDataContext);
  if (!context) throw new Error("useAlertData must be used within AlertDataProvider");
  return context;
}
