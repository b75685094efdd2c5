// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ChartKind } from "./ChartKinds";
import { pieSlices, toSeries } from "./series";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  // jsdom has no canvas: the chart library reports that and draws nothing, which is all these tests need.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  document.body.innerHTML = "";
});

async function draw(type: string, categories: number) {
  const series = Array.from({ length: categories }, (_, i) => ({ category: `c${i}`, value: categories - i, legend: null }));
  const element = document.createElement("div");
  document.body.appendChild(element);
  const root = createRoot(element);
  await act(async () => root.render(<ChartKind type={type} series={series} height={200} label="A chart" />));
  return element;
}

describe("series", () => {
  it("takes categories as text and values as numbers, 0 when not a number", () => {
    const points = [{ X: "a", Y: 3 }, { X: 7, Y: "n/a" }, { X: null, Y: 2, L: "when" }];
    expect(toSeries(points, { xColumn: "X", yColumn: "Y", legendColumn: "L" })).toEqual([
      { category: "a", value: 3, legend: null },
      { category: "7", value: 0, legend: null },
      { category: "", value: 2, legend: "when" },
    ]);
  });

  it("pie slices: only values above 0, largest first, with their share", () => {
    const slices = pieSlices([
      { category: "a", value: 1, legend: null },
      { category: "b", value: 0, legend: null },
      { category: "c", value: 3, legend: null },
    ]);
    expect(slices.map((s) => [s.category, s.share])).toEqual([
      ["c", 75],
      ["a", 25],
    ]);
  });
});

describe("ChartKind", () => {
  it.each(["bar", "horizontal-bar", "line", "time-line", "area", "pie", "list"])("draws %s", async (type) => {
    const element = await draw(type, 8);
    expect(element.querySelector(`[data-testid="chart-kind-${type}"]`)).not.toBeNull();
  });

  it("a horizontal bar chart takes 5 categories at most and a list every one", async () => {
    const bars = await draw("horizontal-bar", 8);
    expect(bars.querySelector("[data-points]")!.getAttribute("data-points")).toBe("5");
    const list = await draw("list", 8);
    expect(list.querySelectorAll("li").length).toBe(8);
  });

  it("names an unknown type", async () => {
    const element = await draw("radar", 3);
    expect(element.textContent).toBe("Unsupported chart type: radar");
  });
});
