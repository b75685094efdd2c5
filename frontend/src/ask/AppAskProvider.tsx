// The program's assistant: its settings, texts, accepted sites and the way it opens addresses.
import { useMemo, type ReactNode } from "react";
import { invoke } from "../bridge";
import { useTranslations } from "../i18n/I18nProvider";
import { toDisplayFormat } from "../settings/display";
import { isShippedHost } from "../settings/endpoints";
import { useSettings } from "../settings/SettingsProvider";
import { AskProvider } from "./AskProvider";
import { formatRowForPrompt, promptsFromSettings } from "./prompt";
import { acceptableSites } from "./sites";

async function openShipped(address: string): Promise<void> {
  if (!isShippedHost(address)) {
    console.warn("Ask Pobble: refused to open a host this app does not ship with.");
    return;
  }
  await invoke("open_external", { url: address });
}

/** `readOnly`: the window may read the settings but not write them (the alerts window). */
export function AppAskProvider({ children, readOnly = false }: { children: ReactNode; readOnly?: boolean }) {
  const { settings, setSetting } = useSettings();
  const t = useTranslations();
  const siteList = settings.SEARCH_ENDPOINTS ?? "";
  const providers = useMemo(() => acceptableSites(siteList), [siteList]);
  const prompts = useMemo(() => promptsFromSettings(settings), [settings]);
  const format = useMemo(() => toDisplayFormat(settings), [settings]);
  const adapter = useMemo(
    () => ({
      get: (key: string) => settings[key],
      set: readOnly
        ? undefined
        : (key: string, value: string) => {
            void setSetting(key, value);
          },
    }),
    [settings, setSetting, readOnly],
  );
  return (
    <AskProvider
      openUrl={openShipped}
      settings={adapter}
      providers={providers}
      prompts={prompts}
      translations={t.askPobble}
      settingsKeys={{ alwaysShowPreview: "ALWAYS_SHOW_POBBLE_PREVIEW", preferredProvider: "PREF_SEARCH_ENDPOINT" }}
      formatData={(data) => formatRowForPrompt(data, format)}
      isAllowedDestination={isShippedHost}
    >
      {children}
    </AskProvider>
  );
}
