// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../app/queryClient";
import type { HostBridge } from "../bridge";
import { waitForRender } from "../test/waitFor";
import { SettingsProvider, USER_SETTINGS_KEY, useSettings, type SettingsContextValue } from "./SettingsProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function host(initial: string | null, options: { failReads?: number } = {}) {
  const state = { text: initial, writes: [] as string[], emitted: [] as unknown[], reads: 0, failReads: options.failReads ?? 0 };
  const bridge: HostBridge = {
    label: "main",
    invoke: async (command, args) => {
      if (command === "read_settings") {
        state.reads++;
        if (state.failReads > 0) {
          state.failReads--;
          throw { kind: "storage", message: "Could not read your settings." };
        }
        return state.text;
      }
      if (command === "write_settings") {
        state.text = (args as { contents: string }).contents;
        state.writes.push(state.text);
        return null;
      }
      throw new Error(`unexpected ${command}`);
    },
    listen: () => () => {},
    emit: async (event, payload) => {
      state.emitted.push([event, payload]);
    },
    emitTo: async () => {},
    window: {} as HostBridge["window"],
  };
  window.__quillmar = bridge;
  return state;
}

async function mount(client = new QueryClient({ defaultOptions: { queries: { retryDelay: 1 } } })) {
  let store: SettingsContextValue | null = null;
  function Probe() {
    store = useSettings();
    return null;
  }
  const element = document.createElement("div");
  document.body.appendChild(element);
  const root = createRoot(element);
  await act(async () => {
    root.render(
      <QueryClientProvider client={client}>
        <SettingsProvider>
          <Probe />
        </SettingsProvider>
      </QueryClientProvider>,
    );
  });
  const current = () => store as SettingsContextValue | null;
  if (vi.isFakeTimers()) {
    // The test drives the clock itself; give the first read its first steps.
    for (let i = 0; i < 20 && !current()?.loaded; i++) await act(() => vi.advanceTimersByTimeAsync(5));
  } else {
    await waitForRender(() => current()?.loaded === true, { seen: () => ({ loaded: current()?.loaded, readFailed: current()?.readFailed }) });
  }
  return { get: () => store!, client, element, unmount: () => act(async () => root.unmount()) };
}

afterEach(() => {
  delete (window as { __quillmar?: HostBridge }).__quillmar;
  document.body.innerHTML = "";
});

describe("settings store", () => {
  it("puts every default in effect with no document and writes only what is set", async () => {
    const state = host(null);
    const view = await mount();
    expect(view.get().loaded).toBe(true);
    expect(view.get().settings.DATA_VIEW_EVENT_DAYS).toBe("7");
    let saved = false;
    await act(async () => {
      saved = await view.get().setSetting("DATA_VIEW_EVENT_DAYS", "14");
    });
    expect(saved).toBe(true);
    expect(Object.keys(JSON.parse(state.text!).settings)).toEqual(["DATA_VIEW_EVENT_DAYS"]);
    expect(view.get().settings.DATA_VIEW_EVENT_DAYS).toBe("14");
    expect(state.emitted).toEqual([["settings-updated", { key: "DATA_VIEW_EVENT_DAYS", value: "14" }]]);
    await view.unmount();
  });

  it("refuses a value outside a dropdown's options without calling the host", async () => {
    const state = host(null);
    const view = await mount();
    let saved = true;
    await act(async () => {
      saved = await view.get().setSetting("ALERT_WINDOW_LOCATION", "center");
    });
    expect(saved).toBe(false);
    expect(state.writes).toEqual([]);
    await view.unmount();
  });

  it("two quick updates of a list each start from the other's result", async () => {
    const state = host(null);
    const view = await mount();
    const add = (id: string) => (previous: string | null) => JSON.stringify([...(JSON.parse(previous ?? "[]") as string[]), id]);
    await act(async () => {
      await Promise.all([view.get().updateSetting("TOOLBOX_PINNED", add("a")), view.get().updateSetting("TOOLBOX_PINNED", add("b"))]);
    });
    expect(JSON.parse(JSON.parse(state.text!).settings.TOOLBOX_PINNED.value)).toEqual(["a", "b"]);
    await view.unmount();
  });

  it("after a read that fails twice it uses the defaults and shows the banner", async () => {
    host(null, { failReads: 2 });
    const view = await mount();
    expect(view.get().loaded).toBe(true);
    expect(view.get().settings.HIDE_KNOWN_NOISE).toBe("true");
    expect(view.element.querySelector('[data-testid="settings-read-failed"]')?.textContent).toContain("Couldn't read your settings");
    await view.unmount();
  });

  it("keeps a dismissed banner hidden through failed re-reads until a read succeeds", async () => {
    vi.useFakeTimers();
    try {
      const state = host(null, { failReads: Infinity });
      // The page's own cache, so the 30-second re-read runs as it does in the window.
      const view = await mount(createQueryClient());
      const banner = () => view.element.querySelector('[data-testid="settings-read-failed"]');
      const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
      await wait(5_000);
      expect(banner()).not.toBeNull();
      await act(async () => [...banner()!.querySelectorAll("button")].find((b) => b.textContent === "Dismiss")!.click());
      expect(banner()).toBeNull();

      const readsAtDismiss = state.reads;
      await wait(95_000);
      expect(state.reads - readsAtDismiss).toBeGreaterThanOrEqual(3);
      expect(view.get().readFailed).toBe(true);
      expect(banner()).toBeNull();

      state.failReads = 0;
      await wait(31_000);
      expect(view.get().readFailed).toBe(false);
      state.failReads = Infinity;
      await wait(35_000);
      expect(view.get().readFailed).toBe(true);
      expect(banner()).not.toBeNull();
      await view.unmount();
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps the values in the query cache, and a write after a failed read brings the stored document back", async () => {
    const stored = JSON.stringify({ settings: { DATE_FORMAT: { value: "DD/MM/YYYY", modifiedAt: "2026-01-01T00:00:00.000Z" } }, version: 1 });
    const state = host(stored, { failReads: 2 });
    const view = await mount();
    expect(view.get().readFailed).toBe(true);
    expect(view.get().settings.DATE_FORMAT).not.toBe("DD/MM/YYYY");
    let saved = false;
    await act(async () => {
      saved = await view.get().setSetting("TIME_FORMAT", "HH:mm:ss");
    });
    expect(saved).toBe(true);
    await waitForRender(() => {
      expect(view.get().readFailed).toBe(false);
      expect(view.get().settings).toMatchObject({ DATE_FORMAT: "DD/MM/YYYY", TIME_FORMAT: "HH:mm:ss" });
    });
    const cached = new Map(view.client.getQueryData<Array<[string, string]>>(USER_SETTINGS_KEY));
    expect(cached.get("TIME_FORMAT")).toBe("HH:mm:ss");
    expect(state.writes).toHaveLength(1);
    await view.unmount();
  });

  it("a failed write leaves the cached values as they were", async () => {
    const state = host(null);
    const view = await mount();
    state.failReads = 1;
    let saved = true;
    await act(async () => {
      saved = await view.get().setSetting("DATA_VIEW_EVENT_DAYS", "14");
    });
    expect(saved).toBe(false);
    expect(view.get().settings.DATA_VIEW_EVENT_DAYS).toBe("7");
    expect(state.writes).toEqual([]);
    await view.unmount();
  });
});
