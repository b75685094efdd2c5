import { BarChart3 } from "lucide-react";
import { lazy, Suspense, useId, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { toCommandError } from "../../app/errors";
import { useIsRunningAsAdmin, useRelaunchAsAdmin } from "../../app/elevation";
import { ReadAsAdminButton } from "../../app/ReadAsAdminButton";
import { chartTitle } from "../../data/charts/ChartTile";
import { toSeries } from "../../data/charts/series";
import { useConfig } from "../../data/layoutStore";
import { chartPoints, type ChartPoint } from "../../data/queryEngine";
import { useChartData, useChartReadInfo, useLoadOlderUnfilteredEvents, useReadSettings } from "../../data/queryHooks";
import { useLanguage, useTranslations } from "../../i18n/I18nProvider";
import { fill } from "../../i18n/languages";
import { toDisplayFormat } from "../../settings/display";
import { useSettings } from "../../settings/SettingsProvider";
import { dashboardCharts, headerLines, sectionState, type DashboardChart } from "./model";

// The chart library loads with the first chart drawn, not with the application.
const ChartKind = lazy(() => import("../../data/charts/ChartKinds").then((m) => ({ default: m.ChartKind })));

const CHART_HEIGHT = 288;
const PAGED_ABOVE = 50;
const PAGE_ROWS = 25;

const cellText = (value: unknown) => (value === null || value === undefined ? "" : String(value));

function NumbersTable({ title, chart, points }: { title: string; chart: DashboardChart["chart"]; points: ChartPoint[] }) {
  const t = useTranslations();
  const [page, setPage] = useState(0);
  const paged = points.length > PAGED_ABOVE;
  const pages = Math.ceil(points.length / PAGE_ROWS);
  const shown = paged ? points.slice(page * PAGE_ROWS, (page + 1) * PAGE_ROWS) : points;
  return (
    <div>
      <table className="qm-table qm-numbers" aria-label={`${title}. ${t.dashboard.numbers}`} data-testid="numbers-table">
        <caption className="cvt-muted">{t.dashboard.numbers}</caption>
        <thead>
          <tr>
            <th scope="col">{chart.xColumn}</th>
            <th scope="col">{chart.yColumn}</th>
          </tr>
        </thead>
        <tbody>
          {shown.length === 0 ? (
            <tr>
              <td colSpan={2} className="cvt-muted">
                {t.dashboard.noRows}
              </td>
            </tr>
          ) : (
            shown.map((point, i) => (
              <tr key={page * PAGE_ROWS + i}>
                <td>{cellText(point[chart.xColumn])}</td>
                <td>{cellText(point[chart.yColumn])}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
      {paged ? (
        <div className="qm-row qm-table-pager">
          <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={page === 0} onClick={() => setPage(page - 1)}>
            ‹
          </button>
          <span>
            {page + 1} / {pages}
          </span>
          <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={page + 1 >= pages} onClick={() => setPage(page + 1)}>
            ›
          </button>
        </div>
      ) : null}
    </div>
  );
}

function DashboardSection({ table, chart, days }: DashboardChart & { days: number }) {
  const t = useTranslations();
  const headingId = useId();
  const title = chartTitle(t, table, chart);
  const view = useChartData(table, chart.chartKey, false);
  const state = sectionState(view);
  const points = useMemo(
    () => (state === "rows" && view.data ? chartPoints(view.data, chart, t.charts.notAvailable) : []),
    [state, view.data, chart, t.charts.notAvailable],
  );

  let content;
  if (state === "loading") {
    content = (
      <div data-testid="section-loading">
        <div className="qm-placeholder" aria-hidden="true" />
        <span className="sr-only">{fill(t.dashboard.loadingSection, title)}</span>
      </div>
    );
  } else if (state === "failed") {
    content = (
      <div role="alert" className="qm-error-panel" data-testid="section-failed">
        <h3>{t.dashboard.failedTitle}</h3>
        <p>{t.dashboard.failedText}</p>
        <details>
          <summary>{t.dashboard.details}</summary>
          <p>{`${t.charts.readFailed} ${toCommandError(view.error).message}`}</p>
        </details>
        <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" onClick={() => void view.refetch()}>
          {t.charts.retry}
        </button>
      </div>
    );
  } else {
    const empty = table === "EVENT_LOGS" ? fill(t.charts.noEvents, days) : t.charts.noData;
    content = (
      <>
        {points.length === 0 ? (
          <p className="qm-chart-empty cvt-muted" data-testid="section-empty">
            {empty}
          </p>
        ) : (
          <Suspense fallback={<p className="qm-chart-empty cvt-muted">{t.dashboard.drawing}</p>}>
            <ChartKind type={chart.chartType} series={toSeries(points, chart)} height={CHART_HEIGHT} label={title} />
          </Suspense>
        )}
        <NumbersTable title={title} chart={chart} points={points} />
      </>
    );
  }

  return (
    <section className="cvt-card qm-report-section" aria-labelledby={headingId} data-testid={`dashboard-${chart.chartKey}`} data-state={state}>
      <h2 id={headingId}>{title}</h2>
      {content}
    </section>
  );
}

function HeaderLines() {
  const t = useTranslations();
  const language = useLanguage();
  const { settings } = useSettings();
  const format = useMemo(() => toDisplayFormat(settings, language), [settings, language]);
  const info = useChartReadInfo();
  const older = useLoadOlderUnfilteredEvents();
  const admin = useIsRunningAsAdmin();
  const relaunch = useRelaunchAsAdmin();
  const lines = headerLines(
    { info: info.data, loadingOlder: older.isPending, olderFailed: older.isError, runningAsAdmin: admin.data, format, language },
    t,
  );
  if (lines.length === 0) return null;
  return (
    <div className="qm-header-lines" data-testid="dashboard-header">
      {lines.map((line) => {
        switch (line.kind) {
          case "load-older":
            return (
              <div key={line.kind}>
                <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={line.busy} onClick={() => older.mutate()}>
                  {line.text}
                </button>
              </div>
            );
          case "older-failed":
            return (
              <p key={line.kind} role="alert" className="cvt-alert-text">
                {line.text}
              </p>
            );
          case "unreadable":
            return (
              <div key={line.kind} className="qm-row">
                <p className="cvt-muted">{line.text}</p>
                {/* A failed relaunch shows nothing here: the button simply becomes usable again. */}
                {line.offerAdmin ? <ReadAsAdminButton unreadableChannels={info.data?.unreadableChannels.length ?? 0} relaunch={relaunch} /> : null}
              </div>
            );
          default:
            return (
              <p key={line.kind} className="cvt-muted" data-testid="dashboard-span">
                {line.text}
              </p>
            );
        }
      })}
    </div>
  );
}

export function DashboardPage() {
  const t = useTranslations();
  const navigate = useNavigate();
  const { cfg } = useConfig();
  const { days } = useReadSettings();
  const charts = useMemo(() => dashboardCharts(cfg), [cfg]);
  const withEvents = charts.some((c) => c.table === "EVENT_LOGS");

  return (
    <section className="qm-page" data-testid="dashboard-page" aria-labelledby="qm-page-title">
      <h1 id="qm-page-title" className="qm-page-title qm-row">
        <BarChart3 size={20} aria-hidden="true" />
        {t.dashboard.title}
      </h1>
      {withEvents ? <HeaderLines /> : null}
      <div className="qm-report" data-testid="dashboard-report">
        {charts.map((c) => (
          <DashboardSection key={`${c.table}:${c.chart.chartKey}`} table={c.table} chart={c.chart} days={days} />
        ))}
      </div>
      {charts.length === 0 ? (
        <div className="cvt-card qm-empty" data-testid="dashboard-no-charts">
          <h2>{t.dashboard.noChartsTitle}</h2>
          <p className="cvt-muted">{t.dashboard.noCharts}</p>
          <button type="button" className="cvt-button" onClick={() => navigate("/settings/devtools")}>
            {t.dashboard.openDeveloperTools}
          </button>
        </div>
      ) : null}
    </section>
  );
}
