// Exports: ConfigProvider, useConfig, LayoutStore — the layout store: loads the saved data layout once the
// settings have loaded, hands every page the same normalised layout and writes each change back.
import { useQuery } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { USER_SETTINGS_KEY, useSettings } from "../settings/SettingsProvider";
import { applyLayoutChange, defaultLayout, ensureTable, LAYOUT_SETTING, loadLayout, normaliseLayout, type DataLayout, type LayoutTable } from "./layout";

export interface LayoutStore {
  cfg: DataLayout;
  /** The layout in effect is the one the settings read settled on, so reads can be derived from it. */
  ready: boolean;
  layoutUnreadable: boolean;
  getTableConfig: (tableName: string) => LayoutTable | undefined;
  replaceTableConfig: (tableName: string, table: LayoutTable) => void;
  setColumnFilter: (tableName: string, alias: string, filter: unknown) => void;
  resetToDefault: () => void;
}

const ConfigContext = createContext<LayoutStore | null>(null);

/**
 * The settings read as the query cache holds it (observed only, never fetched from here): its status and
 * the layout text it brought, so a failed read is never mistaken for a stored default.
 */
function useSettingsRead(getSetting: (key: string) => string | null) {
  const { status, data } = useQuery({ queryKey: USER_SETTINGS_KEY, enabled: false });
  let value: string | null = null;
  if (status === "success") {
    const pair = Array.isArray(data) ? (data as unknown[]).find((p) => Array.isArray(p) && p[0] === LAYOUT_SETTING) : undefined;
    value = Array.isArray(pair) && typeof pair[1] === "string" ? pair[1] : getSetting(LAYOUT_SETTING);
  }
  return { status, value };
}

export function ConfigProvider({ children }: { children: ReactNode }) {
  const { getSetting, setSetting } = useSettings();
  const settingsRead = useSettingsRead(getSetting);
  const settingsFailed = settingsRead.status === "error";
  const [stored, setStored] = useState<DataLayout | string | null>(null);
  const [layoutUnreadable, setUnreadable] = useState(false);
  const current = useRef<DataLayout | string | null>(null);
  const suppressWrites = useRef(false);
  // "done" once a layout was taken from a good settings read; "settings" while only a failed read was seen.
  const loadState = useRef<"none" | "settings" | "done">("none");

  const take = (value: DataLayout | string | null) => {
    current.current = value;
    setStored(value);
  };

  useEffect(() => {
    if (settingsRead.status === "pending" || loadState.current === "done") return;
    if (settingsFailed) {
      // The defaults in effect are not the user's layout: keep them off the disk until a reset.
      if (loadState.current === "none") {
        console.error("[Config] The saved layout is not a layout this app can read; it is left as it is.");
        suppressWrites.current = true;
        setUnreadable(true);
        take(defaultLayout());
        loadState.current = "settings";
      }
      return;
    }
    try {
      const result = loadLayout(settingsRead.value);
      if (result.kind === "unreadable") {
        console.error("[Config] The saved layout is not a layout this app can read; it is left as it is.");
        suppressWrites.current = true;
        setUnreadable(true);
        take(defaultLayout());
      } else {
        if (loadState.current === "settings" && suppressWrites.current) {
          // A later good read of the settings replaces what the failed one put in place.
          suppressWrites.current = false;
          setUnreadable(false);
        }
        take(result.kind === "readable" ? result.layout : normaliseLayout(null));
      }
      loadState.current = "done";
    } catch (error) {
      console.error("[Config] Could not read the saved layout:", error);
      take(defaultLayout());
    }
  }, [settingsRead.status, settingsRead.value, settingsFailed]);

  const save = useCallback(
    (layout: DataLayout) => {
      take(layout);
      if (suppressWrites.current) return;
      void setSetting(LAYOUT_SETTING, JSON.stringify(layout));
    },
    [setSetting],
  );

  const change = useCallback(
    (apply: (draft: DataLayout) => void) => save(applyLayoutChange(normaliseLayout(current.current), apply)),
    [save],
  );

  const replaceTableConfig = useCallback(
    (tableName: string, table: LayoutTable) =>
      change((draft) => {
        const copy = structuredClone(table);
        const index = draft.configs.findIndex((t) => t.tableName === tableName);
        if (index < 0) draft.configs.push(copy);
        else draft.configs[index] = copy;
      }),
    [change],
  );

  const setColumnFilter = useCallback(
    (tableName: string, alias: string, filter: unknown) =>
      change((draft) => {
        const column = ensureTable(draft, tableName).columns.find((c) => c.selectAlias === alias);
        if (column) column.filter = filter ?? null;
      }),
    [change],
  );

  const resetToDefault = useCallback(() => {
    suppressWrites.current = false;
    loadState.current = "done";
    setUnreadable(false);
    change((draft) => {
      draft.configs = defaultLayout().configs;
    });
  }, [change]);

  const cfg = useMemo(() => normaliseLayout(stored), [stored]);
  const ready = stored !== null;
  const getTableConfig = useCallback((tableName: string) => cfg.configs.find((t) => t.tableName === tableName), [cfg]);

  const value = useMemo<LayoutStore>(
    () => ({ cfg, ready, layoutUnreadable, getTableConfig, replaceTableConfig, setColumnFilter, resetToDefault }),
    [cfg, ready, layoutUnreadable, getTableConfig, replaceTableConfig, setColumnFilter, resetToDefault],
  );
  return <ConfigContext.Provider value={value}>{children}</ConfigContext.Provider>;
}

export function useConfig(): LayoutStore {
  const context = useContext(ConfigContext);
  if (!context) throw new Error("useConfig must be used within ConfigProvider");
  return context;
}
