// @vitest-environment jsdom
import { act, memo } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { THEME_PREFIX } from "./attributes";
import { ThemeProvider, useThemeActions, useThemeValue, type ThemeActions, type ThemeValue } from "./ThemeProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  window.localStorage.clear();
  document.body.innerHTML = "";
});

describe("theme provider", () => {
  it("keeps the setters stable and does not redraw their users when the theme changes", async () => {
    const seen = { actions: [] as ThemeActions[], values: [] as ThemeValue[] };
    const ActionsOnly = memo(function ActionsOnly() {
      seen.actions.push(useThemeActions());
      return null;
    });
    const ValueOnly = memo(function ValueOnly() {
      seen.values.push(useThemeValue());
      return null;
    });
    const root = createRoot(document.body.appendChild(document.createElement("div")));
    await act(async () => {
      root.render(
        <ThemeProvider>
          <ActionsOnly />
          <ValueOnly />
        </ThemeProvider>,
      );
    });
    const drawsBefore = seen.actions.length;
    await act(async () => seen.actions[0]!.setMode("dark"));
    await act(async () => seen.actions[0]!.setDensity("compact"));

    expect(seen.actions.length).toBe(drawsBefore);
    expect(seen.values.at(-1)).toMatchObject({ mode: "dark", resolvedMode: "dark", density: "compact" });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(window.localStorage.getItem(THEME_PREFIX + "mode")).not.toBeNull();
    await act(async () => root.unmount());
  });

  it("refuses an invalid value without storing it", async () => {
    let actions: ThemeActions | null = null;
    let value: ThemeValue | null = null;
    function Probe() {
      actions = useThemeActions();
      value = useThemeValue();
      return null;
    }
    const root = createRoot(document.body.appendChild(document.createElement("div")));
    await act(async () => root.render(<ThemeProvider><Probe /></ThemeProvider>));
    await act(async () => actions!.setDensity("huge" as never));
    expect(value!.density).not.toBe("huge");
    expect(window.localStorage.getItem(THEME_PREFIX + "density")).toBeNull();
    await act(async () => root.unmount());
  });
});
