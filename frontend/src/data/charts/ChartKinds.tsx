// Exports: ChartKind (draws a chart of any layout type), BarChartKind, HorizontalBarChartKind, LineChartKind,
// AreaChartKind, PieChartKind, ListChartKind, CHART_TYPES — the chart kinds of the data pages, on Chart.js.
import {
  ArcElement,
  BarElement,
  CategoryScale,
  Chart as ChartJS,
  Filler,
  LinearScale,
  LineElement,
  PointElement,
  Tooltip,
  type ChartOptions,
  type Plugin,
} from "chart.js";
import { Bar, Line, Pie } from "react-chartjs-2";
import { useOptionalTranslations } from "../../i18n/I18nProvider";
import "../data.css";
import { HORIZONTAL_BAR_MAX, pieSlices, type SeriesPoint } from "./series";

ChartJS.register(CategoryScale, LinearScale, BarElement, LineElement, PointElement, ArcElement, Filler, Tooltip);

export const CHART_TYPES = ["bar", "horizontal-bar", "line", "time-line", "area", "pie", "list"] as const;

interface KindProps {
  series: readonly SeriesPoint[];
  /** Drawing height in pixels (the tile's measured height). */
  height: number;
  /** Accessible name of the drawing (the chart's title). */
  label: string;
}

/** A theme colour for the canvas, read from the page's custom properties. */
function themeColor(name: string, alpha = 1, fallback = "220 70% 50%"): string {
  let value = "";
  if (typeof document !== "undefined") value = getComputedStyle(document.documentElement).getPropertyValue(`--${name}`).trim();
  return `hsl(${value || fallback} / ${alpha})`;
}

const short = (text: string, max = 18) => (text.length > max ? `${text.slice(0, max - 1)}…` : text);

function axes(horizontal: boolean): ChartOptions<"bar" | "line">["scales"] {
  const grid = { color: themeColor("border", 1, "220 13% 85%") };
  const ticks = { color: themeColor("foreground", 0.75, "220 10% 30%"), font: { size: 11 } };
  const category = { grid: { display: false }, ticks: { ...ticks, callback(this: { getLabelForValue(v: number): string }, v: string | number) { return short(String(this.getLabelForValue(Number(v))), horizontal ? 18 : 12); } } };
  const value = { grid, ticks: { ...ticks, precision: 0 }, beginAtZero: true };
  return horizontal ? { x: value, y: category } : { x: category, y: value };
}

const BASE = { responsive: true, maintainAspectRatio: false, animation: false as const, plugins: { legend: { display: false } } };

function Frame({ kind, label, height, points, children }: { kind: string; label: string; height: number; points: number; children: React.ReactNode }) {
  return (
    <div className="qm-chart" data-testid={`chart-kind-${kind}`} data-points={points} role="img" aria-label={label} style={{ height }}>
      {children}
    </div>
  );
}

function barData(series: readonly SeriesPoint[]) {
  return {
    labels: series.map((s) => s.category),
    datasets: [{ data: series.map((s) => s.value), backgroundColor: themeColor("primary", 0.85), borderRadius: 3, maxBarThickness: 48 }],
  };
}

export function BarChartKind({ series, height, label }: KindProps) {
  return (
    <Frame kind="bar" label={label} height={height} points={series.length}>
      <Bar data={barData(series)} options={{ ...BASE, scales: axes(false) } as ChartOptions<"bar">} />
    </Frame>
  );
}

export function HorizontalBarChartKind({ series, height, label }: KindProps) {
  const shown = series.slice(0, HORIZONTAL_BAR_MAX);
  return (
    <Frame kind="horizontal-bar" label={label} height={height} points={shown.length}>
      <Bar data={barData(shown)} options={{ ...BASE, indexAxis: "y", scales: axes(true) } as ChartOptions<"bar">} />
    </Frame>
  );
}

function lineData(series: readonly SeriesPoint[], fill: boolean) {
  return {
    labels: series.map((s) => s.category),
    datasets: [
      {
        data: series.map((s) => s.value),
        borderColor: themeColor("primary"),
        backgroundColor: themeColor("primary", 0.25),
        fill,
        tension: 0.3,
        pointRadius: series.length < 40 ? 3 : 0,
      },
    ],
  };
}

/** `line` and `time-line`: a line over the categories in row order. */
export function LineChartKind({ series, height, label, kind = "line" }: KindProps & { kind?: "line" | "time-line" }) {
  return (
    <Frame kind={kind} label={label} height={height} points={series.length}>
      <Line data={lineData(series, false)} options={{ ...BASE, scales: axes(false) } as ChartOptions<"line">} />
    </Frame>
  );
}

export function AreaChartKind({ series, height, label }: KindProps) {
  return (
    <Frame kind="area" label={label} height={height} points={series.length}>
      <Line data={lineData(series, true)} options={{ ...BASE, scales: axes(false) } as ChartOptions<"line">} />
    </Frame>
  );
}

/** Writes each slice's share on the slice. */
const shareLabels: Plugin<"pie"> = {
  id: "qmShareLabels",
  afterDatasetsDraw(chart) {
    const shares = (chart.data.datasets[0] as { shares?: number[] } | undefined)?.shares;
    if (!shares) return;
    const { ctx } = chart;
    ctx.save();
    ctx.font = "600 11px sans-serif";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillStyle = themeColor("primary-foreground", 1, "0 0% 100%");
    chart.getDatasetMeta(0).data.forEach((arc, i) => {
      if ((shares[i] ?? 0) < 4) return;
      const { x, y } = arc.tooltipPosition(false);
      if (x === null || y === null) return;
      ctx.fillText(`${shares[i]}%`, x, y);
    });
    ctx.restore();
  },
};

/** One slice per category above 0, largest first, labelled with its share. */
export function PieChartKind({ series, height, label }: KindProps) {
  const slices = pieSlices(series);
  const data = {
    labels: slices.map((s) => `${s.category} (${s.share}%)`),
    datasets: [
      {
        data: slices.map((s) => s.value),
        shares: slices.map((s) => s.share),
        backgroundColor: slices.map((_, i) => themeColor("primary", Math.max(0.25, 1 - i * 0.11))),
        borderColor: themeColor("card", 1, "0 0% 100%"),
      },
    ],
  };
  return (
    <Frame kind="pie" label={label} height={height} points={slices.length}>
      <Pie data={data} options={BASE as ChartOptions<"pie">} plugins={[shareLabels]} />
    </Frame>
  );
}

/** The categories as a scrolling list, at most 20 rem high. */
export function ListChartKind({ series, label }: Omit<KindProps, "height"> & { height?: number }) {
  return (
    <ol className="qm-chart-list" data-testid="chart-kind-list" data-points={series.length} aria-label={label}>
      {series.map((s, i) => (
        <li key={`${i}:${s.category}`}>
          <span className="qm-chart-list-name">{s.category}</span>
          <span className="qm-chart-list-value">{s.legend ?? s.value.toLocaleString()}</span>
        </li>
      ))}
    </ol>
  );
}

/** Draws a chart of the layout's type, or says that the type is not one it knows. */
export function ChartKind({ type, ...props }: KindProps & { type: string }) {
  const t = useOptionalTranslations();
  switch (type) {
    case "bar":
      return <BarChartKind {...props} />;
    case "horizontal-bar":
      return <HorizontalBarChartKind {...props} />;
    case "line":
    case "time-line":
      return <LineChartKind {...props} kind={type} />;
    case "area":
      return <AreaChartKind {...props} />;
    case "pie":
      return <PieChartKind {...props} />;
    case "list":
      return <ListChartKind {...props} />;
    default:
      return (
        <p className="cvt-muted" data-testid="chart-unsupported">
          {t.charts.unsupportedType} {type}
        </p>
      );
  }
}
