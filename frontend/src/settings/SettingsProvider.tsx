import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { emit, invoke, subscribe } from "../bridge";
import { useOptionalTranslations } from "../i18n/I18nProvider";
import { defaultValues, isValidValue, parseSettingsDocument, valuesInEffect } from "./document";
import { SettingsWriter } from "./writer";

export const USER_SETTINGS_KEY = ["user-settings"] as const;

export interface SettingsContextValue {
  settings: Record<string, string>;
  loaded: boolean;
  /** The last read failed, so the defaults are in effect rather than the stored values. */
  readFailed: boolean;
  getSetting: (key: string) => string | null;
  setSetting: (key: string, value: string) => Promise<boolean>;
  updateSetting: (key: string, change: (previous: string | null) => string) => Promise<boolean>;
  refreshRemoteEndpoints: () => Promise<boolean>;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

async function readInEffect(): Promise<Array<[string, string]>> {
  const text = await invoke("read_settings");
  return valuesInEffect(parseSettingsDocument(text));
}

const hostTransport = {
  read: () => invoke("read_settings"),
  write: async (contents: string) => {
    await invoke("write_settings", { contents });
  },
};

type Pairs = Array<[string, string]>;

interface Change {
  key: string;
  value: string;
}

export function SettingsProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const texts = useOptionalTranslations();
  const writer = useMemo(() => new SettingsWriter(hostTransport), []);
  // The banner stays dismissed through failed re-reads and comes back only after a
  // read has succeeded in between; a successful read moves dataUpdatedAt on.
  const [dismissedBeforeReadAt, setDismissedBeforeReadAt] = useState<number | null>(null);
  const pending = useRef(new Map<string, string>());

  const query = useQuery({
    queryKey: USER_SETTINGS_KEY,
    queryFn: readInEffect,
    refetchOnMount: false,
    refetchOnWindowFocus: false,
    retry: 1,
    staleTime: 0,
  });

  // The cache holds the values; a failed read puts the defaults in effect.
  const readFailed = query.status === "error";
  const pairs = useMemo<Pairs>(() => (readFailed ? defaultValues() : (query.data ?? [])), [readFailed, query.data]);
  const loaded = query.status !== "pending";

  // Another window saved a setting: read the whole document again.
  useEffect(
    () =>
      subscribe("settings-updated", () => {
        void queryClient.refetchQueries({ queryKey: USER_SETTINGS_KEY });
      }),
    [queryClient],
  );

  // Each write re-reads the document first, so what it wrote is what the host holds:
  // that becomes the cached value, and a read still on its way must not replace it.
  const write = useMutation({
    mutationFn: async ({ key, value }: Change) => {
      await queryClient.cancelQueries({ queryKey: USER_SETTINGS_KEY });
      const written = await writer.putSettingDocument(key, value);
      if (!written) throw new Error(`could not save ${key}`);
      return valuesInEffect(written);
    },
    onSuccess: (written) => queryClient.setQueryData<Pairs>(USER_SETTINGS_KEY, written),
  });
  const writeAsync = write.mutateAsync;

  const pairsRef = useRef(pairs);
  pairsRef.current = pairs;

  const setSetting = useCallback(
    async (key: string, value: string): Promise<boolean> => {
      if (!isValidValue(key, value, new Map(pairsRef.current))) return false;
      try {
        await writeAsync({ key, value });
      } catch {
        return false;
      }
      try {
        await emit("settings-updated", { key, value });
      } catch (error) {
        console.error("Failed to emit settings-updated event", error);
      }
      return true;
    },
    [writeAsync],
  );

  const getSetting = useCallback((key: string) => {
    const pair = pairsRef.current.find(([k]) => k === key);
    return pair ? pair[1] : null;
  }, []);

  const updateSetting = useCallback(
    async (key: string, change: (previous: string | null) => string) => {
      const previous = pending.current.has(key) ? pending.current.get(key)! : getSetting(key);
      const next = change(previous);
      pending.current.set(key, next);
      try {
        return await setSetting(key, next);
      } finally {
        if (pending.current.get(key) === next) pending.current.delete(key);
      }
    },
    [getSetting, setSetting],
  );

  const refreshRemoteEndpoints = useCallback(async () => {
    try {
      const list = await invoke("get_remote_search_endpoints");
      await writeAsync({ key: "SEARCH_ENDPOINTS", value: JSON.stringify(list) });
      return true;
    } catch (error) {
      console.error("Failed to update remote endpoints:", error);
      return false;
    }
  }, [writeAsync]);

  const settings = useMemo(() => Object.fromEntries(pairs), [pairs]);
  const value = useMemo<SettingsContextValue>(
    () => ({ settings, loaded, readFailed, getSetting, setSetting, updateSetting, refreshRemoteEndpoints }),
    [settings, loaded, readFailed, getSetting, setSetting, updateSetting, refreshRemoteEndpoints],
  );

  return (
    <SettingsContext.Provider value={value}>
      {readFailed && dismissedBeforeReadAt !== query.dataUpdatedAt ? (
        <div role="alert" className="cvt-banner cvt-banner-warning" data-testid="settings-read-failed">
          <span>{texts.errors.settingsReadFailed}</span>
          <span className="cvt-banner-actions">
            <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={query.isFetching} onClick={() => void query.refetch()}>
              {texts.errors.tryAgain}
            </button>
            <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" onClick={() => setDismissedBeforeReadAt(query.dataUpdatedAt)}>
              {texts.update.dismiss}
            </button>
          </span>
        </div>
      ) : null}
      {children}
    </SettingsContext.Provider>
  );
}

export function useSettings(): SettingsContextValue {
  const context = useContext(SettingsContext);
  if (!context) throw new Error("useSettings must be used within SettingsProvider");
  return context;
}
