// Exports: SeriesPoint, toSeries, pieSlices, HORIZONTAL_BAR_MAX — chart points as the chart kinds draw them:
// categories as text, values as numbers (0 when not a number).
import type { LayoutChart } from "../layout";
import type { ChartPoint } from "../queryEngine";

export interface SeriesPoint {
  category: string;
  value: number;
  legend: string | null;
}

export const HORIZONTAL_BAR_MAX = 5;

export function toSeries(points: readonly ChartPoint[], chart: Pick<LayoutChart, "xColumn" | "yColumn" | "legendColumn">): SeriesPoint[] {
  return points.map((p) => {
    const y = p[chart.yColumn];
    const value = typeof y === "number" && Number.isFinite(y) ? y : 0;
    const legend = chart.legendColumn ? p[chart.legendColumn] : null;
    return { category: String(p[chart.xColumn] ?? ""), value, legend: legend === null || legend === undefined ? null : String(legend) };
  });
}

export interface PieSlice extends SeriesPoint {
  /** Share of the whole in percent, rounded to one decimal. */
  share: number;
}

/** One slice per category with a value above 0, largest first. */
export function pieSlices(series: readonly SeriesPoint[]): PieSlice[] {
  const positive = series.filter((s) => s.value > 0).sort((a, b) => b.value - a.value);
  const total = positive.reduce((sum, s) => sum + s.value, 0);
  return positive.map((s) => ({ ...s, share: total > 0 ? Math.round((s.value / total) * 1000) / 10 : 0 }));
}
