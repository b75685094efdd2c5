import { QueryClientProvider } from "@tanstack/react-query";
import { setNonce } from "get-nonce";
import { StrictMode, useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { AlertDataProvider } from "./alerts/AlertDataProvider";
import { AlertList, AlertTitleBar } from "./alerts/AlertPage";
import { cornerPosition } from "./alerts/alerts";
import { ErrorBoundary } from "./app/ErrorPanel";
import { createQueryClient } from "./app/queryClient";
import { AppAskProvider } from "./ask/AppAskProvider";
import { currentWindow, invoke, subscribe } from "./bridge";
import { installWindowFrame } from "./bridge/windowFrame";
import { LanguageProvider } from "./i18n/I18nProvider";
import { SettingsProvider, useSettings } from "./settings/SettingsProvider";
import { ThemeProvider } from "./theme/ThemeProvider";
import "./design/styles.css";
import "./design/shell.css";

// The alerts page's policy admits inline style elements only with the page's nonce;
// style elements that libraries add carry the same one.
const pageNonce = document.querySelector<HTMLStyleElement>("style[nonce]")?.nonce;
if (pageNonce) setNonce(pageNonce);

window.addEventListener("unhandledrejection", (event) => {
  console.error("[UnhandledRejection]", event.reason);
});
window.addEventListener("error", (event) => {
  console.error("[UnhandledError]", event.message, event.filename, event.lineno, event.colno, event.error);
});

/** Moves the window into its corner of the work area, then shows it (and focuses it when asked). */
async function placeAlertWindow(location: string, focus: boolean): Promise<void> {
  try {
    const monitor = (await currentWindow.currentMonitor()) ?? (await currentWindow.primaryMonitor());
    if (monitor) {
      const size = await currentWindow.outerSize();
      const { x, y } = cornerPosition(location, monitor.workArea, size);
      await currentWindow.setPosition(x, y);
    }
  } catch (error) {
    console.error("Failed to position window:", error);
  }
  try {
    await currentWindow.show();
    if (focus) await currentWindow.setFocus();
  } catch (error) {
    console.error("Failed to show/focus window:", error);
  }
}

function usePlacement() {
  const { settings, loaded } = useSettings();
  const location = loaded ? (settings.ALERT_WINDOW_LOCATION ?? "") : "";
  useEffect(() => {
    void placeAlertWindow(location, false);
    return subscribe("alert-window-respawn", () => void placeAlertWindow(location, true));
  }, [location]);
}

function usePin(): [boolean, () => void] {
  const { settings, loaded } = useSettings();
  const [pinned, setPinned] = useState(false);
  const wanted = settings.ALERT_WINDOW_ON_TOP === "true";
  useEffect(() => {
    if (!loaded) return;
    void invoke("set_always_on_top", { onTop: wanted }).then(() => setPinned(wanted));
  }, [loaded, wanted]);
  const toggle = useCallback(() => {
    const next = !pinned;
    void invoke("set_always_on_top", { onTop: next }).then(() => setPinned(next));
  }, [pinned]);
  return [pinned, toggle];
}

function AlertPage() {
  usePlacement();
  const [pinned, togglePin] = usePin();
  return (
    <div className="alertsContainer qm-alert-page">
      <AlertTitleBar pinned={pinned} onTogglePin={togglePin} />
      <AlertList />
    </div>
  );
}

function AlertApp() {
  const [queryClient] = useState(createQueryClient);
  return (
    <ThemeProvider>
      <QueryClientProvider client={queryClient}>
        <LanguageProvider>
          <SettingsProvider>
            <AppAskProvider readOnly>
              <AlertDataProvider>
                <AlertPage />
              </AlertDataProvider>
            </AppAskProvider>
          </SettingsProvider>
        </LanguageProvider>
      </QueryClientProvider>
    </ThemeProvider>
  );
}

// Its width is fixed: only its height follows the pointer.
installWindowFrame("vertical");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary mode="reload">
      <AlertApp />
    </ErrorBoundary>
  </StrictMode>,
);
