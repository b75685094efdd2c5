import { Settings as SettingsIcon, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useParams, useSearchParams } from "react-router";
import { fill } from "../../i18n/languages";
import { useTranslations } from "../../i18n/I18nProvider";
import type { SettingsPageId } from "../../settings/definitions";
import { AdvancedPanels } from "./AdvancedPanels";
import { filterWords, matchesFilter, rowsOf, SETTINGS_PAGES } from "./pages";
import { SettingRow } from "./SettingRow";

export function SettingsPage() {
  const t = useTranslations();
  const { page } = useParams();
  const [searchParams, setSearchParams] = useSearchParams();
  const [filter, setFilter] = useState(() => searchParams.get("q") ?? "");
  const panelRef = useRef<HTMLDivElement>(null);

  const labelOf = (key: string) => (t.settings as Record<string, { label: string } | undefined>)[key]?.label;
  const words = filterWords(filter);
  const sections = useMemo(
    () =>
      SETTINGS_PAGES.map((p) => ({
        ...p,
        heading: (t.nav.settings.categoriesList as Record<string, string | undefined>)[p.id] ?? p.title,
        rows: rowsOf(p.id).filter((d) => matchesFilter(d, labelOf(d.key), words)),
      })).filter((s) => s.rows.length > 0 || (s.id === "advanced" && words.length === 0)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, filter],
  );

  // Bring the route's section to the top of the panel, and again whenever the route's page changes.
  useEffect(() => {
    const panel = panelRef.current;
    const heading = panel?.querySelector<HTMLElement>(`#settings-section-${page} h2`);
    if (!panel || !heading) return;
    const reduce = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
    const top = heading.getBoundingClientRect().top - panel.getBoundingClientRect().top + panel.scrollTop - 8;
    panel.scrollTo({ top, behavior: reduce ? "auto" : "smooth" });
  }, [page]);

  const onFilter = (text: string) => {
    if (text.trim() === "") {
      setFilter("");
      setSearchParams({}, { replace: true });
    } else {
      setFilter(text);
      setSearchParams({ q: text }, { replace: true });
    }
  };

  return (
    <section className="qm-page qm-settings" data-testid="settings-page">
      <div className="qm-row qm-space-between qm-wrap">
        <h1 className="qm-page-title">
          <SettingsIcon size={20} aria-hidden="true" /> {t.nav.settings.title}
        </h1>
        <div className="qm-filter">
          <input
            type="search"
            className="cvt-input"
            placeholder={t.nav.settings.searchPlaceholder}
            aria-label={t.nav.settings.searchPlaceholder}
            value={filter}
            onChange={(e) => onFilter(e.target.value)}
          />
          {filter ? (
            <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label={t.nav.settings.clearSearch} onClick={() => onFilter("")}>
              <X size={14} aria-hidden="true" />
            </button>
          ) : null}
        </div>
      </div>
      <div className="qm-settings-panel" ref={panelRef}>
        {sections.length === 0 ? (
          <p className="cvt-muted" data-testid="settings-empty">
            {filter ? fill(t.nav.settings.noResults, filter) : t.nav.settings.noSettingsAvailable}
          </p>
        ) : (
          sections.map((s) => (
            <section key={s.id} id={`settings-section-${s.id}`} className="qm-settings-section" aria-labelledby={`settings-heading-${s.id}`}>
              <h2 id={`settings-heading-${s.id}`}>{s.heading}</h2>
              {s.id === "advanced" && words.length === 0 ? <AdvancedPanels /> : null}
              {s.rows.map((d) => (
                <SettingRow key={d.key} definition={d} label={labelOf(d.key) ?? d.key} />
              ))}
            </section>
          ))
        )}
      </div>
    </section>
  );
}

export type { SettingsPageId };
