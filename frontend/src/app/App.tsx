import { QueryClientProvider } from "@tanstack/react-query";
import { Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { BrowserRouter, Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import { invoke, subscribe } from "../bridge";
import { LanguageProvider, useTranslations } from "../i18n/I18nProvider";
import { AppAskProvider } from "../ask/AppAskProvider";
import { DataExplorerPage } from "../pages/data/DataExplorerPage";
import { DashboardPage } from "../pages/dashboard/DashboardPage";
import { FlaggedPage } from "../pages/flagged/FlaggedPage";
import { NotFound } from "../pages/NotFound";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { ToolboxPage } from "../pages/toolbox/ToolboxPage";
import { ToolsProvider } from "../pages/toolbox/ToolsProvider";
import { SettingsProvider, useSettings } from "../settings/SettingsProvider";
import { AuthProvider, signedInWho, useAuth } from "../account/AuthProvider";
import { DisplaySyncProvider, useDisplaySync } from "../account/DisplaySyncProvider";
import { ConfigProvider } from "../data/layoutStore";
import { AppFrame } from "./AppFrame";
import { ErrorBoundary } from "./ErrorPanel";
import { createQueryClient } from "./queryClient";
import { readLocal, writeLocal } from "./storage";
import { isAcceptedRoute, isSectionSubPage, routeSections, sectionOf, sectionRedirect, settingsRoute, type RouteSection } from "./routes";
import { UpdateReadyToast } from "./UpdateReadyToast";

function section(base: string): RouteSection {
  return routeSections.find((s) => s.base === base)!;
}

function SectionIndex({ base }: { base: string }) {
  const s = section(base);
  return <Navigate to={sectionRedirect(s, readLocal(s.storageKey))} replace />;
}

function Guarded({ base, children }: { base: string; children: ReactNode }) {
  const { pathname } = useLocation();
  if (!isSectionSubPage(pathname)) return <Navigate to={section(base).defaultPath} replace />;
  return <>{children}</>;
}

function Page({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <ErrorBoundary mode="retry" resetKey={pathname}>
      {children}
    </ErrorBoundary>
  );
}

/** Remembers the last sub-page of each section. */
function RouteMemory() {
  const { pathname } = useLocation();
  useEffect(() => {
    const s = sectionOf(pathname);
    if (s && isSectionSubPage(pathname)) {
      // Without storage the section just forgets its last sub-page.
      writeLocal(s.storageKey, pathname);
    }
  }, [pathname]);
  return null;
}

/** The start-up page and page requests from the host and the alerts window. */
function OutsideRoutes() {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  useEffect(() => {
    let gone = false;
    let offPage: (() => void) | undefined;
    void (async () => {
      try {
        const first = await invoke("get_startup_page");
        if (gone) return;
        if (typeof first === "string" && first !== "" && isAcceptedRoute(first)) void navigateRef.current(first);
        offPage = subscribe<unknown>(
          "navigate-to-page",
          (route) => {
            if (isAcceptedRoute(route)) void navigateRef.current(route);
          },
          () => console.warn("Could not read the startup page or listen for page changes."),
        );
      } catch {
        console.warn("Could not read the startup page or listen for page changes.");
      }
    })();
    const offSettings = subscribe<unknown>(
      "navigate-to-settings",
      (payload) => {
        const route = settingsRoute(payload);
        if (route) void navigateRef.current(route);
      },
      () => console.warn("Could not listen for settings navigation."),
    );
    return () => {
      gone = true;
      offPage?.();
      offSettings();
    };
  }, []);
  return null;
}

/** Fetches the current site list once, the first time the settings have loaded. */
function EndpointsRefresher() {
  const { loaded, refreshRemoteEndpoints } = useSettings();
  const done = useRef(false);
  useEffect(() => {
    if (loaded && !done.current) {
      done.current = true;
      void refreshRemoteEndpoints();
    }
  }, [loaded, refreshRemoteEndpoints]);
  return null;
}

/** Makes display sync re-read its status whenever the signed-in account changes. */
function AccountWatcher() {
  const { state } = useAuth();
  const { refresh } = useDisplaySync();
  const who = signedInWho(state);
  const last = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (state === null) return;
    // The first answer is the one display sync already read at start.
    if (last.current !== undefined && last.current !== who) refresh();
    last.current = who;
  }, [state, who, refresh]);
  return null;
}

function AppRoutes() {
  const t = useTranslations();
  return (
    <AppFrame>
      <Suspense fallback={<p className="qm-page">{t.pages.loading}</p>}>
        <Routes>
          <Route path="/" element={<Navigate to="/dashboard" replace />} />
          {/* The window opens its entry page by name. */}
          <Route path="/index.html" element={<Navigate to="/dashboard" replace />} />
          <Route path="/dashboard" element={<Page><DashboardPage /></Page>} />
          <Route path="/toolbox" element={<SectionIndex base="/toolbox" />} />
          <Route path="/toolbox/:category" element={<Guarded base="/toolbox"><Page><ToolboxPage /></Page></Guarded>} />
          <Route path="/settings" element={<SectionIndex base="/settings" />} />
          <Route path="/settings/:page" element={<Guarded base="/settings"><Page><SettingsPage /></Page></Guarded>} />
          <Route path="/flagged" element={<Page><FlaggedPage /></Page>} />
          <Route path="/data" element={<SectionIndex base="/data" />} />
          <Route path="/data/:type" element={<Guarded base="/data"><Page><DataExplorerPage /></Page></Guarded>} />
          <Route path="*" element={<NotFound />} />
        </Routes>
      </Suspense>
    </AppFrame>
  );
}

export function App() {
  const [queryClient] = useState(createQueryClient);
  return (
    <DisplaySyncProvider>
      <LanguageProvider>
        <QueryClientProvider client={queryClient}>
          <SettingsProvider>
            <EndpointsRefresher />
            <ToolsProvider>
              <ConfigProvider>
                <BrowserRouter>
                  <RouteMemory />
                  <OutsideRoutes />
                  <AuthProvider>
                    <AccountWatcher />
                    <AppAskProvider>
                      <AppRoutes />
                    </AppAskProvider>
                  </AuthProvider>
                  <UpdateReadyToast />
                </BrowserRouter>
              </ConfigProvider>
            </ToolsProvider>
          </SettingsProvider>
        </QueryClientProvider>
      </LanguageProvider>
    </DisplaySyncProvider>
  );
}
