// Where the main window's page may go: the three sections with remembered
// sub-pages, and the routes the host or the alerts window may ask for.

export interface RouteSection {
  base: string;
  allowed: readonly string[];
  defaultPath: string;
  storageKey: string;
}

export const routeSections: readonly RouteSection[] = [
  {
    base: "/toolbox",
    allowed: ["all", "applications", "configuration", "diagnostics", "network", "performance", "security", "advanced", "pinned"],
    defaultPath: "/toolbox/applications",
    storageKey: "toolbox:lastCategory",
  },
  {
    base: "/settings",
    allowed: ["appearance", "prompts", "advanced", "devtools"],
    defaultPath: "/settings/appearance",
    storageKey: "settings:lastPage",
  },
  {
    base: "/data",
    allowed: ["EVENT_LOGS", "INSTALLED_SOFTWARE", "DEVICE_DRIVERS", "SERVICE_INFO", "STARTUP_APPS", "TASK_INFO"],
    defaultPath: "/data/EVENT_LOGS",
    storageKey: "data:lastType",
  },
];

export function sectionOf(path: string): RouteSection | undefined {
  return routeSections.find((s) => path === s.base || path.startsWith(s.base + "/"));
}

/** A path of the form base/name where name is one of the section's sub-pages (case counts). */
export function isSectionSubPage(path: string): boolean {
  const section = sectionOf(path);
  if (!section || path === section.base) return false;
  const rest = path.slice(section.base.length + 1);
  return section.allowed.includes(rest);
}

/** Where a section's bare base leads: the remembered sub-page when it is still one, else the default. */
export function sectionRedirect(section: RouteSection, remembered: string | null): string {
  if (remembered && remembered.startsWith(section.base + "/") && isSectionSubPage(remembered)) return remembered;
  return section.defaultPath;
}

/** Routes the host or the alerts window may send the page to (the query is kept). */
export function isAcceptedRoute(route: unknown): route is string {
  if (typeof route !== "string") return false;
  const cut = route.search(/[?#]/);
  const path = cut < 0 ? route : route.slice(0, cut);
  return path === "/dashboard" || path === "/flagged" || isSectionSubPage(path);
}

/** The route a `navigate-to-settings` request names. */
export function settingsRoute(payload: unknown): string | null {
  if (payload === null || typeof payload !== "object") return null;
  const { page, query } = payload as { page?: unknown; query?: unknown };
  if (typeof page !== "string") return null;
  let route = `/settings/${page}`;
  if (typeof query === "string" && query !== "") route += `?q=${encodeURIComponent(query)}`;
  return isAcceptedRoute(route) ? route : null;
}
