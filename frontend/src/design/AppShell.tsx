import { Bell, ChevronDown, ChevronRight, PanelLeftClose, PanelLeftOpen, Search } from "lucide-react";
import { Dialog } from "radix-ui";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { Link, useLocation } from "react-router";

// The design system's application shell: side bar with folds, masthead with the
// command search, notification button and toaster. Its own labels stay English.

export interface NavEntry {
  id: string;
  label: string;
  href?: string;
  icon?: ReactNode;
  children?: NavEntry[];
  /** Whether a path lies in this entry's area (for folds). */
  inArea?: (path: string) => boolean;
}

interface AppShellProps {
  appName: string;
  nav: NavEntry[];
  footer?: ReactNode;
  accountArea?: ReactNode;
  children: ReactNode;
}

const isMac = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform);

function isActive(entry: NavEntry, path: string): boolean {
  return !!entry.href && (path === entry.href || path.startsWith(entry.href + "/"));
}

function CommandPalette({ entries, open, onOpenChange, initial }: { entries: NavEntry[]; open: boolean; onOpenChange: (o: boolean) => void; initial: string }) {
  const [query, setQuery] = useState(initial);
  const [active, setActive] = useState(0);
  useEffect(() => {
    if (open) {
      setQuery(initial);
      setActive(0);
    }
  }, [open, initial]);
  const pages = useMemo(
    () => entries.filter((e) => e.label.toLowerCase().includes(query.trim().toLowerCase()) || e.href!.toLowerCase().includes(query.trim().toLowerCase())),
    [entries, query],
  );
  const go = (entry: NavEntry | undefined) => {
    // A whole new page load, not a router navigation.
    if (entry?.href) window.location.assign(entry.href);
  };
  const onKey = (e: ReactKeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive((a) => Math.min(pages.length - 1, a + 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive((a) => Math.max(0, a - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      go(pages[active]);
    }
  };
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="cvt-overlay" />
        <Dialog.Content className="cvt-dialog qm-palette" aria-describedby={undefined}>
          <Dialog.Title className="sr-only">Search pages and commands</Dialog.Title>
          <input
            className="cvt-input qm-palette-input"
            autoFocus
            value={query}
            placeholder="Search or run"
            aria-label="Search pages and commands"
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
            }}
            onKeyDown={onKey}
          />
          <div role="listbox" aria-label="Pages" className="qm-palette-list">
            <div className="qm-palette-group cvt-muted">Pages</div>
            {pages.map((entry, i) => (
              <div
                key={entry.href}
                role="option"
                aria-selected={i === active}
                className="cvt-menu-item"
                data-highlighted={i === active ? "" : undefined}
                onMouseEnter={() => setActive(i)}
                onClick={() => go(entry)}
              >
                {entry.icon}
                <span>{entry.label}</span>
                <span className="ml-auto cvt-muted">{entry.href}</span>
              </div>
            ))}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function AppShell({ appName, nav, footer, accountArea, children }: AppShellProps) {
  const { pathname } = useLocation();
  const [collapsed, setCollapsed] = useState(false);
  const [width, setWidth] = useState(15);
  const [overrides, setOverrides] = useState<Record<string, boolean>>({});
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteInitial, setPaletteInitial] = useState("");
  const areaKey = nav.map((e) => (e.inArea?.(pathname) ? e.id : "")).join("|");
  const lastArea = useRef(areaKey);

  // A fold the user opened or closed keeps that choice until the current area changes.
  useEffect(() => {
    if (lastArea.current !== areaKey) {
      lastArea.current = areaKey;
      setOverrides({});
    }
  }, [areaKey]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((isMac ? e.metaKey : e.ctrlKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPaletteInitial("");
        setPaletteOpen(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const pages = useMemo(() => nav.flatMap((e) => [e, ...(e.children ?? [])]).filter((e) => e.href), [nav]);

  const startResize = (e: React.PointerEvent) => {
    const startX = e.clientX;
    const start = width;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    const move = (ev: PointerEvent) => setWidth(Math.min(28, Math.max(11, start + (ev.clientX - startX) / rem)));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div className="qm-shell">
      <a href="#main-content" className="qm-skip-link">
        Skip to main content
      </a>
      <nav className="qm-sidebar" data-collapsed={collapsed ? "true" : undefined} style={collapsed ? undefined : { width: `${width}rem` }} aria-label={appName}>
        <div className="qm-sidebar-head">
          {!collapsed ? <span className="qm-app-name">{appName}</span> : null}
          <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label={collapsed ? "Expand side bar" : "Collapse side bar"} onClick={() => setCollapsed((c) => !c)}>
            {collapsed ? <PanelLeftOpen size={16} aria-hidden="true" /> : <PanelLeftClose size={16} aria-hidden="true" />}
          </button>
        </div>
        <ul className="qm-nav">
          {nav.map((entry) => {
            if (!entry.children) {
              return (
                <li key={entry.id}>
                  <Link to={entry.href!} className="qm-nav-link" aria-current={isActive(entry, pathname) ? "page" : undefined} title={entry.label}>
                    {entry.icon}
                    {!collapsed ? <span>{entry.label}</span> : null}
                  </Link>
                </li>
              );
            }
            const open = overrides[entry.id] ?? !!entry.inArea?.(pathname);
            return (
              <li key={entry.id}>
                <div className="qm-nav-fold">
                  <Link to={entry.href!} className="qm-nav-link" aria-current={isActive(entry, pathname) ? "page" : undefined} title={entry.label}>
                    {entry.icon}
                    {!collapsed ? <span>{entry.label}</span> : null}
                  </Link>
                  {!collapsed ? (
                    <button
                      type="button"
                      className="cvt-button cvt-button-ghost cvt-button-sm"
                      aria-expanded={open}
                      aria-label={`${open ? "Close" : "Open"} ${entry.label}`}
                      onClick={() => setOverrides((o) => ({ ...o, [entry.id]: !open }))}
                    >
                      {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                    </button>
                  ) : null}
                </div>
                {open && !collapsed ? (
                  <ul className="qm-nav-children">
                    {entry.children.map((child) => (
                      <li key={child.id}>
                        <Link to={child.href!} className="qm-nav-link" aria-current={pathname === child.href ? "page" : undefined}>
                          {child.label}
                        </Link>
                      </li>
                    ))}
                  </ul>
                ) : null}
              </li>
            );
          })}
        </ul>
        <div className="qm-sidebar-foot">{!collapsed ? footer : null}</div>
        {!collapsed ? <div className="qm-sidebar-resize" role="separator" aria-orientation="vertical" aria-label="Resize side bar" onPointerDown={startResize} /> : null}
      </nav>
      <div className="qm-main-column">
        <header className="qm-masthead">
          <div className="qm-search">
            <Search size={14} aria-hidden="true" />
            <input
              className="qm-search-input"
              placeholder="Search or run"
              aria-label="Search pages and commands"
              value=""
              readOnly
              onKeyDown={(e) => {
                if (e.ctrlKey || e.metaKey || e.altKey) return;
                if (e.key.length === 1 && e.key !== " ") {
                  e.preventDefault();
                  setPaletteInitial(e.key);
                  setPaletteOpen(true);
                } else if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") {
                  e.preventDefault();
                  setPaletteInitial("");
                  setPaletteOpen(true);
                }
              }}
              onClick={() => {
                setPaletteInitial("");
                setPaletteOpen(true);
              }}
            />
          </div>
          <div className="qm-masthead-end">
            {accountArea}
            <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label="Notifications">
              <Bell size={16} aria-hidden="true" />
            </button>
          </div>
        </header>
        <main id="main-content" className="qm-content" tabIndex={-1}>
          {children}
        </main>
        <div className="qm-toaster" role="region" aria-label="Notifications" aria-live="polite" />
      </div>
      <CommandPalette entries={pages} open={paletteOpen} onOpenChange={setPaletteOpen} initial={paletteInitial} />
    </div>
  );
}
