// The assistant: a button on a row opens a request, the provider builds the
// question and either opens the chosen site at once or shows the review dialog.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AskProviderMenu } from "./AskProviderMenu";
import { AskVerificationModal } from "./AskVerificationModal";
import { buildPromptDetailed, type AskRequest } from "./prompt";
import { ALLOWED_PROTOCOLS, buildSiteAddress, checkDestination, cutEncoded, encodeQuestion, usageOf } from "./question";
import { chooseSite, readSiteList, type Site } from "./sites";
import type { AskTranslations } from "./texts";

export interface AskSettingsAdapter {
  get: (key: string) => string | null | undefined;
  /** Absent where the window may not save settings: choices then last only for this window's life. */
  set?: (key: string, value: string) => void;
}

export interface AskProviderProps {
  openUrl: (address: string) => Promise<void>;
  settings: AskSettingsAdapter;
  providers: unknown;
  prompts: Readonly<Record<string, string>>;
  translations: AskTranslations;
  settingsKeys: { alwaysShowPreview: string; preferredProvider: string };
  formatData?: (data: object) => unknown;
  isAllowedDestination: (address: string) => boolean;
  allowedProtocols?: readonly string[];
  children: ReactNode;
}

export interface OpenRequest extends AskRequest {
  prompt: string;
  /** Why the dialog must show whatever the preference says (formatting failed, a send failed). */
  forceReview: boolean;
  sendFailed: boolean;
  serial: number;
}

interface AskContextValue {
  isActive: boolean;
  provider: Site | null;
  providers: Site[];
  open: (request: AskRequest) => void;
  close: () => void;
  openProviderMenu: (position: { x: number; y: number }) => void;
  isProviderMenuOpen: boolean;
  selectProvider: (site: Site) => void;
  translations: AskTranslations;
}

const AskContext = createContext<AskContextValue | null>(null);

export function useAsk(): AskContextValue {
  const context = useContext(AskContext);
  if (!context) throw new Error("useAsk must be called within an <AskProvider>");
  return context;
}

/** The address a question would open, and whether it may. */
export function questionPlan(text: string, site: Site | null, isAllowed: (a: string) => boolean, protocols: readonly string[]) {
  const encoded = encodeQuestion(text);
  const usage = usageOf(encoded, site?.maxCharacters);
  const parts = cutEncoded(encoded, usage.limit);
  const address = buildSiteAddress(site, parts.sent);
  const destination = checkDestination(address, isAllowed, protocols);
  return { encoded, usage, parts, address, destination };
}

export function AskProvider(props: AskProviderProps) {
  const { openUrl, settings, providers, prompts, translations, settingsKeys, formatData, isAllowedDestination } = props;
  const allowedProtocols = props.allowedProtocols ?? ALLOWED_PROTOCOLS;
  const sites = useMemo(() => readSiteList(providers), [providers]);
  const preferred = settings.get(settingsKeys.preferredProvider);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const provider = chooseSite(sites, chosenId ?? preferred);
  const [request, setRequest] = useState<OpenRequest | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const refocus = useRef<Element | null>(null);
  const serial = useRef(0);

  // A newer choice in the settings (from any window) takes over from the local one.
  useEffect(() => setChosenId(null), [preferred]);

  const close = useCallback(() => {
    setRequest(null);
    setMenu(null);
    const element = refocus.current;
    refocus.current = null;
    if (element instanceof HTMLElement && element.isConnected) element.focus();
  }, []);

  const open = useCallback(
    (ask: AskRequest) => {
      refocus.current = document.activeElement;
      const built = buildPromptDetailed(ask, prompts, formatData, translations);
      const next: OpenRequest = { ...ask, prompt: built.text, forceReview: built.formatFailed, sendFailed: false, serial: ++serial.current };
      const plan = questionPlan(built.text, provider, isAllowedDestination, allowedProtocols);
      const review =
        settings.get(settingsKeys.alwaysShowPreview) !== "false" ||
        built.formatFailed ||
        plan.usage.over ||
        plan.address === null ||
        plan.destination?.accepted !== true;
      if (review) {
        setRequest(next);
        return;
      }
      openUrl(plan.address!).then(
        () => close(),
        () => setRequest({ ...next, forceReview: true, sendFailed: true }),
      );
    },
    [prompts, formatData, translations, provider, isAllowedDestination, allowedProtocols, settings, settingsKeys, openUrl, close],
  );

  const selectProvider = useCallback(
    (site: Site) => {
      setChosenId(site.id);
      settings.set?.(settingsKeys.preferredProvider, site.id);
      setMenu(null);
    },
    [settings, settingsKeys],
  );

  const value = useMemo<AskContextValue>(
    () => ({
      isActive: sites.length > 0,
      provider,
      providers: sites,
      open,
      close,
      openProviderMenu: (position) => setMenu(position),
      isProviderMenuOpen: menu !== null,
      selectProvider,
      translations,
    }),
    [sites, provider, open, close, menu, selectProvider, translations],
  );

  const menuElement =
    menu !== null ? (
      <AskProviderMenu
        position={menu}
        sites={sites}
        chosen={provider}
        onSelect={selectProvider}
        onClose={() => setMenu(null)}
      />
    ) : null;

  return (
    <AskContext.Provider value={value}>
      {props.children}
      {request ? (
        <AskVerificationModal
          key={request.serial}
          request={request}
          site={provider}
          translations={translations}
          alwaysShowPreview={settings.get(settingsKeys.alwaysShowPreview) !== "false"}
          savePreview={settings.set ? (on) => settings.set?.(settingsKeys.alwaysShowPreview, on ? "true" : "false") : undefined}
          plan={(text) => questionPlan(text, provider, isAllowedDestination, allowedProtocols)}
          openUrl={openUrl}
          onClose={close}
          onOpenMenu={(position) => setMenu(position)}
          menuOpen={menu !== null}
          menu={menuElement}
        />
      ) : (
        menuElement
      )}
    </AskContext.Provider>
  );
}
