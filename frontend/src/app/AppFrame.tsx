import { useEffect, useState, type ReactNode } from "react";
import { Database, LayoutDashboard, Settings, Wrench } from "lucide-react";
import { DRAG_REGION_ATTRIBUTE, invoke } from "../bridge";
import { AppShell, type NavEntry } from "../design/AppShell";
import { WindowControls } from "../design/WindowControls";
import { useTranslations } from "../i18n/I18nProvider";
import { AppMenu } from "./AppMenu";
import { SETTINGS_PAGES } from "../pages/settings/pages";

const drag = { [DRAG_REGION_ATTRIBUTE]: "true" };

function DifferentAccountBanner() {
  const t = useTranslations();
  const [show, setShow] = useState(false);
  useEffect(() => {
    let gone = false;
    invoke("is_running_as_different_account").then(
      (answer) => !gone && setShow(answer === true),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, []);
  if (!show) return null;
  return (
    <div className="cvt-banner cvt-banner-info" role="status">
      {t.eventRead.differentAccount}
    </div>
  );
}

/** The main window: title-bar row, banner, navigation shell. */
export function AppFrame({ children }: { children: ReactNode }) {
  const t = useTranslations();
  const nav: NavEntry[] = [
    { id: "dashboard", label: t.nav.main.dashboard, href: "/dashboard", icon: <LayoutDashboard size={16} aria-hidden="true" /> },
    {
      id: "data",
      label: t.nav.main.data,
      href: "/data",
      icon: <Database size={16} aria-hidden="true" />,
      inArea: (p) => p === "/data" || p.startsWith("/data/") || p === "/flagged",
      children: [
        { id: "events", label: t.nav.data.events, href: "/data/EVENT_LOGS" },
        { id: "software", label: t.nav.data.software, href: "/data/INSTALLED_SOFTWARE" },
        { id: "drivers", label: t.nav.data.drivers, href: "/data/DEVICE_DRIVERS" },
        { id: "services", label: t.nav.data.services, href: "/data/SERVICE_INFO" },
        { id: "startups", label: t.nav.data.startups, href: "/data/STARTUP_APPS" },
        { id: "tasks", label: t.nav.data.tasks, href: "/data/TASK_INFO" },
        { id: "flagged", label: t.nav.data.flagged, href: "/flagged" },
      ],
    },
    { id: "toolbox", label: t.nav.main.toolbox, href: "/toolbox", icon: <Wrench size={16} aria-hidden="true" /> },
    {
      id: "settings",
      label: t.nav.main.settings,
      href: "/settings",
      icon: <Settings size={16} aria-hidden="true" />,
      inArea: (p) => p === "/settings" || p.startsWith("/settings/"),
      children: SETTINGS_PAGES.map((p) => ({
        id: `settings-${p.id}`,
        label: (t.nav.settings.categoriesList as Record<string, string | undefined>)[p.id] ?? p.title,
        href: `/settings/${p.id}`,
      })),
    },
  ];
  return (
    <div className="qm-frame">
      <div className="qm-titlebar" {...drag}>
        <AppMenu />
        <div className="qm-titlebar-spacer" {...drag} />
        <WindowControls />
      </div>
      <DifferentAccountBanner />
      <AppShell appName="Quillmar" nav={nav}>
        {children}
      </AppShell>
    </div>
  );
}
