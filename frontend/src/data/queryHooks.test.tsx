// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { HostBridge } from "../bridge";
import { SettingsProvider } from "../settings/SettingsProvider";
import { waitForRender } from "../test/waitFor";
import { defaultLayout, LAYOUT_SETTING } from "./layout";
import { ConfigProvider } from "./layoutStore";
import { useTableData } from "./queryHooks";
import { resetReads } from "./queryRead";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A host whose settings read answers only when told to. */
function host() {
  const state = { reads: [] as unknown[], answer: null as ((text: string | null) => void) | null, refuse: null as ((e: unknown) => void) | null };
  window.__quillmar = {
    label: "main",
    invoke: async (command, args) => {
      if (command === "read_settings") {
        return new Promise((resolve, reject) => {
          state.answer = resolve;
          state.refuse = reject;
        });
      }
      if (command === "list_event_channels") return ["System"];
      if (command === "read_events") {
        state.reads.push((args as { days: number; query: unknown }).query);
        return { records: [], more: false, next: null, page: 5000 };
      }
      throw new Error(`unexpected ${command}`);
    },
    listen: () => () => {},
    emit: async () => {},
    emitTo: async () => {},
    window: {} as HostBridge["window"],
  };
  return state;
}

async function mount() {
  function Grid() {
    useTableData("EVENT_LOGS");
    return null;
  }
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const element = document.createElement("div");
  document.body.appendChild(element);
  const root = createRoot(element);
  await act(async () => {
    root.render(
      <QueryClientProvider client={client}>
        <SettingsProvider>
          <ConfigProvider>
            <Grid />
          </ConfigProvider>
        </SettingsProvider>
      </QueryClientProvider>,
    );
  });
  const grid = () => client.getQueryCache().findAll({ queryKey: ["table-data", "EVENT_LOGS"] });
  /** The grid is mounted and has no read under way: whatever it was going to read by now, it has. */
  const gridIdle = () =>
    waitForRender(() => grid().length > 0 && grid().every((q) => q.state.fetchStatus === "idle"), {
      seen: () => grid().map((q) => [q.state.status, q.state.fetchStatus]),
    });
  return { gridIdle, unmount: () => act(async () => root.unmount()) };
}

beforeEach(() => resetReads());
afterEach(() => {
  delete (window as { __quillmar?: HostBridge }).__quillmar;
  document.body.innerHTML = "";
});

describe("the Events grid's read", () => {
  it("waits for the stored layout, so the defaults' filters are never read in its place", async () => {
    const state = host();
    const view = await mount();
    await waitForRender(() => state.answer !== null, { seen: () => state });
    await view.gridIdle();
    expect(state.reads).toEqual([]);

    const mine = defaultLayout();
    mine.configs.find((t) => t.tableName === "EVENT_LOGS")!.columns.find((c) => c.field === "level_display_name")!.filter = ["Error"];
    const doc = { version: 1, settings: { [LAYOUT_SETTING]: { value: JSON.stringify(mine), modifiedAt: "2026-01-01T00:00:00.000Z" } } };
    await act(async () => state.answer!(JSON.stringify(doc)));
    await waitForRender(() => expect(state.reads).toEqual([{ channels: null, event_ids: null, hide_noise: true, levels: [2], before: null }]));
    await view.unmount();
  });

  it("reads with the default layout once the settings read has failed", async () => {
    const state = host();
    const view = await mount();
    const failure = { kind: "storage", message: "Could not read your settings." };
    const first = state.refuse!;
    await act(async () => first(failure));
    // The settings store asks once more before it gives up; until then the grid holds its read.
    await waitForRender(() => expect(state.refuse).not.toBe(first));
    await view.gridIdle();
    expect(state.reads).toEqual([]);
    await act(async () => state.refuse!(failure));
    await waitForRender(() =>
      expect(state.reads).toEqual([{ channels: null, event_ids: null, hide_noise: true, levels: [1, 2, 3], before: null }]),
    );
    await view.unmount();
  });
});
