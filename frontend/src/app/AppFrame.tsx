import { useEffect, useState, type ReactNode } from "react";
import { CircleUser, Database, LayoutDashboard, LogIn, Settings, Wrench } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { Link } from "react-router";
import { useShellAccount } from "../account/AuthProvider";
import { useDisplaySync } from "../account/DisplaySyncProvider";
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

/** The masthead's account menu while someone is signed in. */
function AccountMenu() {
  const t = useTranslations();
  const account = useShellAccount();
  if (account.kind !== "remote") return null;
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label={t.nav.account.menu} data-testid="account-menu">
          <CircleUser size={16} aria-hidden="true" />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="cvt-menu" align="end" sideOffset={4} aria-label={t.nav.account.menu}>
          <DropdownMenu.Label className="cvt-menu-label">{t.nav.account.menu}</DropdownMenu.Label>
          {account.email ? <DropdownMenu.Label className="cvt-menu-label qm-small">{account.email}</DropdownMenu.Label> : null}
          {account.name ? <DropdownMenu.Label className="cvt-menu-label qm-small">{account.name}</DropdownMenu.Label> : null}
          <DropdownMenu.Separator className="cvt-menu-separator" />
          <DropdownMenu.Item className="cvt-menu-item" onSelect={account.signOut}>
            {t.nav.account.signOut}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

/** The side bar's Sign in link while nobody is signed in and signing in is possible. */
function SignInLink() {
  const t = useTranslations();
  const account = useShellAccount();
  if (account.kind !== "local" || !account.signInAvailable) return null;
  return (
    <Link to="/settings/advanced" className="qm-nav-link" data-testid="sign-in-link">
      <LogIn size={16} aria-hidden="true" />
      <span>{t.nav.account.signIn}</span>
    </Link>
  );
}

/** The main window: title-bar row, banner, navigation shell. */
export function AppFrame({ children }: { children: ReactNode }) {
  const t = useTranslations();
  const { tessaryHref } = useDisplaySync();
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
        <AppMenu tessaryHref={tessaryHref} />
        <div className="qm-titlebar-spacer" {...drag} />
        <WindowControls />
      </div>
      <DifferentAccountBanner />
      <AppShell appName="Quillmar" nav={nav} accountArea={<AccountMenu />} footer={<SignInLink />}>
        {children}
      </AppShell>
    </div>
  );
}
