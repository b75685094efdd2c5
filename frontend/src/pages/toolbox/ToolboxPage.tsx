// The toolbox page: the catalogue by category, pinned tools first, Run and the assistant per row.
import { Pin, PinOff } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Link, useLocation, useNavigate, useParams } from "react-router";
import { MascotAskButton } from "../../ask/MascotAskButton";
import { useTranslations } from "../../i18n/I18nProvider";
import { fill } from "../../i18n/languages";
import { useSettings } from "../../settings/SettingsProvider";
import { categoriesFor, readPinned, togglePinned, visibleTools, type ToolboxItem } from "./toolbox";
import { useTools } from "./ToolsProvider";

const PAGE_SIZE = 50;

/** A column at its width, or wider where its header's longest word needs it. */
const columnWidth = (px: number) => ({ width: px, minWidth: px });
const MIN_PENDING_MS = 1000;

function RunButton({ tool }: { tool: ToolboxItem }) {
  const t = useTranslations();
  const { runTool } = useTools();
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const run = () => {
    if (pending) return;
    setPending(true);
    setError(null);
    const started = performance.now();
    const finish = () => {
      const left = MIN_PENDING_MS - (performance.now() - started);
      if (left > 0) timer.current = window.setTimeout(() => setPending(false), left);
      else setPending(false);
    };
    runTool(tool.id).then(finish, (failure: unknown) => {
      console.error("[RunCommand] Execution failed:", failure);
      setError(failure instanceof Error ? failure.message : String(failure));
      finish();
    });
  };

  return (
    <span className="qm-tool-run">
      <button
        type="button"
        className="cvt-button cvt-button-sm"
        disabled={pending}
        aria-label={fill(t.tools.buttons.runAria, tool.title)}
        onClick={run}
      >
        {pending ? t.tools.buttons.running : t.tools.buttons.run}
      </button>
      {error !== null ? (
        <span role="alert" className="cvt-alert-text qm-small">
          {fill(t.tools.buttons.runFailed, error)}
        </span>
      ) : null}
    </span>
  );
}

export function ToolboxPage() {
  const t = useTranslations();
  const { category = "applications" } = useParams();
  const navigate = useNavigate();
  const { search: queryString } = useLocation();
  const { tools, loading, error, refresh } = useTools();
  const { settings, loaded, updateSetting } = useSettings();
  const pinned = useMemo(() => readPinned(settings.TOOLBOX_PINNED), [settings.TOOLBOX_PINNED]);
  const [filter, setFilter] = useState("");
  const [sortDescending, setSortDescending] = useState<boolean | null>(null);
  const [pageIndex, setPageIndex] = useState(0);

  const labels = t.tools.categories as Record<string, string>;
  const label = (name: string) => (name === "pinned" ? t.nav.toolbox.pinned : (labels[name] ?? name));
  const title = label(category);

  // Only a pin list actually read can be empty; until the settings are in effect the page waits.
  const pinsKnown = loaded && settings.TOOLBOX_PINNED !== undefined;
  useEffect(() => {
    if (pinsKnown && category === "pinned" && pinned.length === 0) void navigate("/toolbox/applications", { replace: true });
  }, [pinsKnown, category, pinned.length, navigate]);
  useEffect(() => setPageIndex(0), [category, filter]);

  const rows = useMemo(() => {
    let list = visibleTools(tools, category, pinned);
    const needle = filter.trim().toLowerCase();
    if (needle) {
      list = list.filter((tool) =>
        [tool.title, tool.description, tool.command].some((text) => text.toLowerCase().includes(needle)),
      );
    }
    if (sortDescending !== null) {
      list = [...list].sort((a, b) => a.title.localeCompare(b.title) * (sortDescending ? -1 : 1));
    }
    return list;
  }, [tools, category, pinned, filter, sortDescending]);

  const pageCount = Math.max(1, Math.ceil(rows.length / PAGE_SIZE));
  const pageRows = rows.slice(pageIndex * PAGE_SIZE, pageIndex * PAGE_SIZE + PAGE_SIZE);
  const nothingYet = tools.length === 0;

  let body;
  if (nothingYet && loading) {
    body = <p role="status">{t.tools.loadingTools}</p>;
  } else if (nothingYet && error) {
    body = (
      <div role="alert" className="qm-panel">
        <p>
          <strong>{title}</strong>: {t.tools.readFailed}
        </p>
        <button type="button" className="cvt-button cvt-button-outline" onClick={() => void refresh()}>
          {t.tools.retry}
        </button>
      </div>
    );
  } else if (rows.length === 0) {
    body = (
      <div role="status" className="qm-panel" data-testid="tools-empty">
        <p>
          <strong>{filter.trim() ? fill(t.tools.noResults, filter.trim()) : t.tools.noToolsInCategory}</strong>
        </p>
        <p className="cvt-muted">{t.tools.noToolsHow}</p>
      </div>
    );
  } else {
    body = (
      <>
        <table className="qm-tools-grid" data-testid="tools-grid">
          <thead>
            <tr>
              <th style={columnWidth(220)} aria-sort={sortDescending === null ? "none" : sortDescending ? "descending" : "ascending"}>
                <button type="button" className="cvt-link-button" onClick={() => setSortDescending((d) => (d === null ? false : !d))}>
                  {t.tools.columns.name}
                </button>
              </th>
              <th style={columnWidth(64)}>{t.tools.buttons.pin}</th>
              <th style={columnWidth(420)}>{t.tools.columns.description}</th>
              <th style={columnWidth(220)}>{t.tools.columns.command}</th>
              <th style={columnWidth(140)}>{t.tools.columns.actions}</th>
            </tr>
          </thead>
          <tbody>
            {pageRows.map((tool) => {
              const isPinned = pinned.includes(tool.id);
              return (
                <tr key={tool.id} data-tool-id={tool.id}>
                  <td>
                    <strong>{tool.title}</strong>
                  </td>
                  <td>
                    <button
                      type="button"
                      className={isPinned ? "cvt-button cvt-button-sm" : "cvt-button cvt-button-sm cvt-button-ghost"}
                      aria-pressed={isPinned}
                      aria-label={`${isPinned ? t.tools.buttons.unpin : t.tools.buttons.pin} ${tool.title}`}
                      title={isPinned ? t.tools.buttons.unpinTool : t.tools.buttons.pinTool}
                      onClick={() => void updateSetting("TOOLBOX_PINNED", (previous) => togglePinned(previous, tool.id))}
                    >
                      {isPinned ? <PinOff size={14} /> : <Pin size={14} />}
                    </button>
                  </td>
                  <td>{tool.description}</td>
                  <td>
                    <code className="qm-small">{tool.command}</code>
                  </td>
                  <td>
                    <span className="qm-row">
                      <MascotAskButton contextKey="TOOLBOX" data={fill(t.tools.askPobbleLabel, tool.title, tool.command)} />
                      <RunButton tool={tool} />
                    </span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {pageCount > 1 ? (
          <div className="qm-row">
            <button type="button" className="cvt-button cvt-button-sm" disabled={pageIndex === 0} onClick={() => setPageIndex((i) => i - 1)}>
              ‹
            </button>
            <span className="qm-small">
              {pageIndex + 1} / {pageCount}
            </span>
            <button type="button" className="cvt-button cvt-button-sm" disabled={pageIndex + 1 >= pageCount} onClick={() => setPageIndex((i) => i + 1)}>
              ›
            </button>
          </div>
        ) : null}
      </>
    );
  }

  return (
    <section className="qm-page" data-testid="toolbox-page">
      <nav aria-label="Breadcrumb" className="qm-small">
        <Link to="/toolbox">{t.nav.main.toolbox}</Link> / <span>{title}</span>
      </nav>
      <h1 className="qm-page-title">{title}</h1>
      <div className="qm-row">
        <label className="qm-field">
          {t.tools.categoryLabel}
          <select
            className="cvt-input"
            value={category}
            onChange={(event) => void navigate(`/toolbox/${event.target.value}${queryString}`)}
          >
            {categoriesFor(pinned).map((name) => (
              <option key={name} value={name}>
                {label(name)}
              </option>
            ))}
          </select>
        </label>
        <input
          type="search"
          className="cvt-input"
          aria-label="Search"
          placeholder="Search"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      </div>
      {body}
    </section>
  );
}
