// Exports: ChartKind (draws a chart of any layout type), BarChartKind, HorizontalBarChartKind, LineChartKind,
// AreaChartKind, PieChartKind, ListChartKind, CHART_TYPES — the chart kinds of the data pages, on Recharts.
import { Area, AreaChart, Bar, BarChart, CartesianGrid, Cell, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { useOptionalTranslations } from "../../i18n/I18nProvider";
import "../data.css";
import { HORIZONTAL_BAR_MAX, pieSlices, type SeriesPoint } from "./series";

export const CHART_TYPES = ["bar", "horizontal-bar", "line", "time-line", "area", "pie", "list"] as const;

interface KindProps {
  series: readonly SeriesPoint[];
  /** Drawing height in pixels (the tile's measured height). */
  height: number;
  /** Accessible name of the drawing (the chart's title). */
  label: string;
}

const STROKE = "hsl(var(--primary))";
const AXIS = { fontSize: 11, fill: "hsl(var(--muted-text, var(--foreground)))" };
const TOOLTIP_STYLE = { background: "hsl(var(--card))", border: "1px solid hsl(var(--border))", fontSize: 12 };
const palette = (i: number) => `hsl(var(--primary) / ${Math.max(0.25, 1 - i * 0.11).toFixed(2)})`;
const short = (text: string, max = 18) => (text.length > max ? `${text.slice(0, max - 1)}…` : text);

function Frame({ kind, label, height, children }: { kind: string; label: string; height: number; children: React.ReactElement }) {
  return (
    <div className="qm-chart" data-testid={`chart-kind-${kind}`} role="img" aria-label={label} style={{ height }}>
      <ResponsiveContainer width="100%" height="100%" minWidth={0} initialDimension={{ width: 320, height }}>
        {children}
      </ResponsiveContainer>
    </div>
  );
}

export function BarChartKind({ series, height, label }: KindProps) {
  return (
    <Frame kind="bar" label={label} height={height}>
      <BarChart data={series as SeriesPoint[]} margin={{ top: 8, right: 8, bottom: 4, left: 0 }}>
        <CartesianGrid strokeDasharray="3 3" vertical={false} stroke="hsl(var(--border))" />
        <XAxis dataKey="category" tick={AXIS} tickFormatter={(v: string) => short(v, 12)} interval="preserveStartEnd" />
        <YAxis tick={AXIS} allowDecimals={false} width={44} />
        <Tooltip contentStyle={TOOLTIP_STYLE} />
        <Bar dataKey="value" fill={STROKE} isAnimationActive={false} />
      </BarChart>
    </Frame>
  );
}

export function HorizontalBarChartKind({ series, height, label }: KindProps) {
  return (
    <Frame kind="horizontal-bar" label={label} height={height}>
      <BarChart data={series.slice(0, HORIZONTAL_BAR_MAX) as SeriesPoint[]} layout="vertical" margin={{ top: 4, right: 12, bottom: 4, left: 4 }}>
        <CartesianGrid strokeDasharray="3 3" horizontal={false} stroke="hsl(var(--border))" />
        <XAxis type="number" tick={AXIS} allowDecimals={false} />
        <YAxis type="category" dataKey="category" tick={AXIS} width={120} tickFormatter={(v: string) => short(v)} />
        <Tooltip contentStyle={TOOLTIP_STYLE} />
        <Bar dataKey="value" fill={STROKE} isAnimationActive={false} />
      </BarChart>
    </Frame>
  );
}

/** `line` and `time-line`: a line over the categories in row order. */
export function LineChartKind({ series, height, label, kind = "line" }: KindProps & { kind?: "line" | "time-line" }) {
  return (
    <Frame kind={kind} label={label} height={height}>
      <LineChart data={series as SeriesPoint[]} margin={{ top: 8, right: 12, bottom: 4, left: 0 }}>
        <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
        <XAxis dataKey="category" tick={AXIS} tickFormatter={(v: string) => short(v, 12)} />
        <YAxis tick={AXIS} width={44} />
        <Tooltip contentStyle={TOOLTIP_STYLE} />
        <Line type="monotone" dataKey="value" stroke={STROKE} dot={series.length < 40} isAnimationActive={false} />
      </LineChart>
    </Frame>
  );
}

export function AreaChartKind({ series, height, label }: KindProps) {
  return (
    <Frame kind="area" label={label} height={height}>
      <AreaChart data={series as SeriesPoint[]} margin={{ top: 8, right: 12, bottom: 4, left: 0 }}>
        <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
        <XAxis dataKey="category" tick={AXIS} tickFormatter={(v: string) => short(v, 12)} />
        <YAxis tick={AXIS} width={44} />
        <Tooltip contentStyle={TOOLTIP_STYLE} />
        <Area type="monotone" dataKey="value" stroke={STROKE} fill="hsl(var(--primary) / 0.3)" isAnimationActive={false} />
      </AreaChart>
    </Frame>
  );
}

/** One slice per category above 0, largest first, labelled with its share. */
export function PieChartKind({ series, height, label }: KindProps) {
  const slices = pieSlices(series);
  return (
    <Frame kind="pie" label={label} height={height}>
      <PieChart>
        <Tooltip contentStyle={TOOLTIP_STYLE} />
        <Pie
          data={slices}
          dataKey="value"
          nameKey="category"
          outerRadius="70%"
          label={(entry: { payload?: { share?: number } }) => `${entry.payload?.share ?? 0}%`}
          isAnimationActive={false}
        >
          {slices.map((s, i) => (
            <Cell key={s.category} fill={palette(i)} stroke="hsl(var(--card))" />
          ))}
        </Pie>
      </PieChart>
    </Frame>
  );
}

/** The categories as a scrolling list, at most 20 rem high. */
export function ListChartKind({ series, label }: Omit<KindProps, "height"> & { height?: number }) {
  return (
    <ol className="qm-chart-list" data-testid="chart-kind-list" aria-label={label}>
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
