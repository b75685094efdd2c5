import { useQuery, useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { emit, invoke, subscribe } from "../bridge";
import { useOptionalTranslations } from "../i18n/I18nProvider";
import { defaultValues, isValidValue, parseSettingsDocument, valuesInEffect } from "./document";
import { SettingsWriter } from "./writer";

export const USER_SETTINGS_KEY = ["user-settings"] as const;

export interface SettingsContextValue {
  settings: Record<string, string>;
  loaded: boolean;
  getSetting: (key: string) => string | null;
  setSetting: (key: string, value: string) => Promise<boolean>;
  updateSetting: (key: string, change: (previous: string | null) => string) => Promise<boolean>;
  refreshRemoteEndpoints: () => Promise<boolean>;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

async function readInEffect(): Promise<Array<[string, string]>> {
  const text = await invoke<string | null>("read_settings");
  return valuesInEffect(parseSettingsDocument(text));
}

const hostTransport = {
  read: () => invoke<string | null>("read_settings"),
  write: async (contents: string) => {
    await invoke("write_settings", { contents });
  },
};

export function SettingsProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const texts = useOptionalTranslations();
  const writer = useMemo(() => new SettingsWriter(hostTransport), []);
  const [pairs, setPairs] = useState<Array<[string, string]>>([]);
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const pending = useRef(new Map<string, string>());

  const query = useQuery({
    queryKey: USER_SETTINGS_KEY,
    queryFn: readInEffect,
    refetchOnMount: false,
    refetchOnWindowFocus: false,
    retry: 1,
    staleTime: 0,
  });

  // A read that brings data replaces the list; a failed read puts the defaults in effect.
  useEffect(() => {
    if (query.data && query.status === "success") {
      setPairs(query.data);
      setBannerDismissed(false);
    }
  }, [query.data, query.dataUpdatedAt, query.status]);
  useEffect(() => {
    if (query.status === "error") setPairs(defaultValues());
  }, [query.status, query.errorUpdatedAt]);

  const loaded = query.status !== "pending";

  // Another window saved a setting: read the whole document again.
  useEffect(
    () =>
      subscribe("settings-updated", () => {
        void queryClient.refetchQueries({ queryKey: USER_SETTINGS_KEY });
      }),
    [queryClient],
  );

  const pairsRef = useRef(pairs);
  pairsRef.current = pairs;

  const setSetting = useCallback(
    async (key: string, value: string): Promise<boolean> => {
      if (!isValidValue(key, value, new Map(pairsRef.current))) return false;
      const saved = await writer.putSetting(key, value);
      if (!saved) return false;
      setPairs((current) => {
        const index = current.findIndex(([k]) => k === key);
        if (index < 0) return [...current, [key, value]];
        const next = current.slice();
        next[index] = [key, value];
        return next;
      });
      try {
        await emit("settings-updated", { key, value });
      } catch (error) {
        console.error("Failed to emit settings-updated event", error);
      }
      return true;
    },
    [writer],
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
      const saved = await writer.putSetting("SEARCH_ENDPOINTS", JSON.stringify(list));
      if (!saved) throw new Error("the site list could not be saved");
      await queryClient.refetchQueries({ queryKey: USER_SETTINGS_KEY });
      return true;
    } catch (error) {
      console.error("Failed to update remote endpoints:", error);
      return false;
    }
  }, [queryClient, writer]);

  const settings = useMemo(() => Object.fromEntries(pairs), [pairs]);
  const value = useMemo<SettingsContextValue>(
    () => ({ settings, loaded, getSetting, setSetting, updateSetting, refreshRemoteEndpoints }),
    [settings, loaded, getSetting, setSetting, updateSetting, refreshRemoteEndpoints],
  );

  return (
    <SettingsContext.Provider value={value}>
      {query.status === "error" && !bannerDismissed ? (
        <div role="alert" className="cvt-banner cvt-banner-warning" data-testid="settings-read-failed">
          <span>{texts.errors.settingsReadFailed}</span>
          <span className="cvt-banner-actions">
            <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={query.isFetching} onClick={() => void query.refetch()}>
              {texts.errors.tryAgain}
            </button>
            <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" onClick={() => setBannerDismissed(true)}>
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
