import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import { ThemeProvider } from "../theme/ThemeProvider";
import { displaySettingsSyncStore, TESSARY_HREF, toDisplaySyncStatus, type DisplaySyncStatus } from "./displaySync";

export interface DisplaySyncValue {
  status: DisplaySyncStatus | null;
  pending: boolean;
  readState: string | null;
  tessaryHref: string | null;
  enable: () => void;
  disable: () => void;
  refresh: () => void;
}

const noop = () => {};

const DisplaySyncContext = createContext<DisplaySyncValue>({
  status: null,
  pending: false,
  readState: null,
  tessaryHref: null,
  enable: noop,
  disable: noop,
  refresh: noop,
});

/** The outermost provider of the main window: display-sync status and, while it is on, the theme's sync store. */
export function DisplaySyncProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<DisplaySyncStatus | null>(null);
  const [pending, setPending] = useState(false);
  const [readState, setReadState] = useState<string | null>(null);
  const signalRef = useRef<AbortSignal | undefined>(undefined);

  const read = useCallback(async () => {
    const signal = signalRef.current;
    try {
      const answer = await invoke("get_display_sync_status", undefined, signal);
      if (!signal?.aborted) setStatus(toDisplaySyncStatus(answer));
    } catch {
      if (!signal?.aborted) setStatus(null);
    }
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    signalRef.current = controller.signal;
    void read();
    return () => controller.abort();
  }, [read]);

  const change = useCallback((command: "enable_display_sync" | "disable_display_sync") => {
    setPending(true);
    invoke(command)
      .then(
        (answer) => setStatus(toDisplaySyncStatus(answer)),
        () => setStatus((s) => (s ? { standing: s.standing, outcome: "failed" } : null)),
      )
      .finally(() => setPending(false));
  }, []);

  const on = status?.standing === "on";
  const store = useMemo(
    () => (on ? displaySettingsSyncStore(() => invoke("read_display_settings"), setReadState) : null),
    [on],
  );
  // A new standing starts without a read.
  useEffect(() => setReadState(null), [on]);
  const shownReadState = on ? readState : null;

  const value = useMemo<DisplaySyncValue>(
    () => ({
      status,
      pending,
      readState: shownReadState,
      tessaryHref: on && shownReadState === "ready" ? TESSARY_HREF : null,
      enable: () => change("enable_display_sync"),
      disable: () => change("disable_display_sync"),
      refresh: () => void read(),
    }),
    [status, pending, shownReadState, on, change, read],
  );
  return (
    <DisplaySyncContext.Provider value={value}>
      <ThemeProvider syncStore={store}>{children}</ThemeProvider>
    </DisplaySyncContext.Provider>
  );
}

export function useDisplaySync(): DisplaySyncValue {
  return useContext(DisplaySyncContext);
}
