import { QueryClientProvider } from "@tanstack/react-query";
import { setNonce } from "get-nonce";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./app/ErrorPanel";
import { createQueryClient } from "./app/queryClient";
import { DRAG_REGION_ATTRIBUTE, installDragRegions } from "./bridge";
import { WindowControls } from "./design/WindowControls";
import { LanguageProvider, useTranslations } from "./i18n/I18nProvider";
import { SettingsProvider } from "./settings/SettingsProvider";
import { ThemeProvider } from "./theme/ThemeProvider";
import "./design/styles.css";
import "./design/shell.css";

// The alerts page's policy admits inline style elements only with the page's nonce;
// style elements that libraries add carry the same one.
const pageNonce = document.querySelector<HTMLStyleElement>("style[nonce]")?.nonce;
if (pageNonce) setNonce(pageNonce);

const drag = { [DRAG_REGION_ATTRIBUTE]: "true" };

function AlertPage() {
  const t = useTranslations();
  return (
    <div className="alertsContainer qm-alert-page">
      <div className="qm-titlebar" {...drag}>
        <span className="qm-titlebar-title" {...drag}>
          {t.alerts.alertListLabel}
        </span>
        <div className="qm-titlebar-spacer" {...drag} />
        <WindowControls />
      </div>
      <section className="qm-page" data-testid="not-built">
        <p className="cvt-muted">Not built yet.</p>
      </section>
    </div>
  );
}

function AlertApp() {
  const [queryClient] = useState(createQueryClient);
  return (
    <ThemeProvider>
      <LanguageProvider>
        <QueryClientProvider client={queryClient}>
          <SettingsProvider>
            <AlertPage />
          </SettingsProvider>
        </QueryClientProvider>
      </LanguageProvider>
    </ThemeProvider>
  );
}

installDragRegions();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary mode="reload">
      <AlertApp />
    </ErrorBoundary>
  </StrictMode>,
);
