// Exports: ChartTile — one chart of a layout with its title, loading, empty and failure states, and the
// expand button; reads its rows through the chart-data view. Used by the explorer's chart strip and the Dashboard.
import { Maximize2, Minimize2 } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { toCommandError } from "../../app/errors";
import { useOptionalTranslations } from "../../i18n/I18nProvider";
import type { LayoutChart } from "../layout";
import { chartPoints } from "../queryEngine";
import { useChartData } from "../queryHooks";
import { ChartKind } from "./ChartKinds";
import { toSeries } from "./series";

interface ChartTileProps {
  table: string;
  chart: LayoutChart;
  withFilters: boolean;
  /** Whether this tile is the focused one; undefined hides the expand button. */
  focused?: boolean;
  onToggleFocus?: () => void;
  /** Holds the read back (the tile shows its loading state) until the page has drawn what matters more. */
  deferred?: boolean;
}

type TableTexts = Record<string, { charts?: Record<string, string> } | undefined>;

export function chartTitle(texts: ReturnType<typeof useOptionalTranslations>, table: string, chart: LayoutChart): string {
  const tables = texts.data.tables as unknown as TableTexts;
  const own = tables[table]?.charts;
  return own && Object.prototype.hasOwnProperty.call(own, chart.chartKey) ? own[chart.chartKey]! : chart.title;
}

/** The measured height of an element's box, for drawing at the tile's size. */
function useHeight() {
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(160);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const h = Math.floor(entry!.contentRect.height);
      if (h > 0) setHeight(h);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, height] as const;
}

export function ChartTile({ table, chart, withFilters, focused, onToggleFocus, deferred = false }: ChartTileProps) {
  const t = useOptionalTranslations();
  const title = chartTitle(t, table, chart);
  const query = useChartData(table, chart.chartKey, withFilters, !deferred);
  const [bodyRef, height] = useHeight();
  // Resizing redraws the tile; the points only change with the rows.
  const series = useMemo(
    () => (query.data && query.data.length > 0 ? toSeries(chartPoints(query.data, chart, t.charts.notAvailable), chart) : null),
    [query.data, chart, t.charts.notAvailable],
  );

  let body: React.ReactNode;
  if (query.isPending) body = <p className="cvt-muted">{t.charts.loadingData}</p>;
  else if (query.isError)
    body = (
      <div role="alert" className="qm-chart-failed">
        <p>
          {t.charts.readFailed} {toCommandError(query.error).message}
        </p>
        <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" onClick={() => void query.refetch()}>
          {t.charts.retry}
        </button>
      </div>
    );
  else if (series === null) body = <p className="cvt-muted">{t.charts.noData}</p>;
  else body = <ChartKind type={chart.chartType} series={series} height={height} label={title} />;

  const expandLabel = focused ? t.charts.showAll : t.charts.expand;
  return (
    <section className="cvt-card qm-chart-tile" data-testid={`chart-${chart.chartKey}`} aria-label={title}>
      <header className="qm-chart-tile-head">
        {/* The tooltip carries the whole title where a narrow tile cuts it. */}
        <h3 title={title}>{title}</h3>
        {onToggleFocus ? (
          <button
            type="button"
            className="cvt-button cvt-button-ghost cvt-button-sm qm-chart-expand"
            aria-label={t.charts.expand}
            title={expandLabel}
            aria-pressed={focused === true}
            onClick={onToggleFocus}
          >
            {focused ? <Minimize2 size={14} aria-hidden /> : <Maximize2 size={14} aria-hidden />}
          </button>
        ) : null}
      </header>
      <div ref={bodyRef} className="qm-chart-tile-body">
        {body}
      </div>
    </section>
  );
}
