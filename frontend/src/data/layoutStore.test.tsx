// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { HostBridge } from "../bridge";
import { SettingsProvider } from "../settings/SettingsProvider";
import { waitFor, waitForRender } from "../test/waitFor";
import { LAYOUT_SETTING } from "./layout";
import { ConfigProvider, useConfig, type LayoutStore } from "./layoutStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function documentWith(layout: string): string {
  return JSON.stringify({ version: 1, settings: { [LAYOUT_SETTING]: { value: layout, modifiedAt: "2026-01-01T00:00:00.000Z" } } });
}

function host(text: string | null, failReads = 0) {
  const state = { text, writes: [] as string[], failReads };
  window.__quillmar = {
    label: "main",
    invoke: async (command, args) => {
      if (command === "read_settings") {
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
    emit: async () => {},
    emitTo: async () => {},
    window: {} as HostBridge["window"],
  };
  return state;
}

async function mount() {
  let store: LayoutStore | null = null;
  function Probe() {
    store = useConfig();
    return null;
  }
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, retryDelay: 1 } } });
  const element = document.createElement("div");
  document.body.appendChild(element);
  const root = createRoot(element);
  await act(async () => {
    root.render(
      <QueryClientProvider client={client}>
        <SettingsProvider>
          <ConfigProvider>
            <Probe />
          </ConfigProvider>
        </SettingsProvider>
      </QueryClientProvider>,
    );
  });
  await waitForRender(() => store?.ready === true, { seen: () => store && { ready: store.ready, unreadable: store.layoutUnreadable } });
  // A change starts its write at once, so once nothing is being written every write it asked for is done.
  const written = () => waitForRender(() => client.isMutating() === 0, { seen: () => ({ writing: client.isMutating() }) });
  return { get: () => store!, written, client, unmount: () => act(async () => root.unmount()) };
}

const storedLayout = (text: string | null) => {
  if (text === null) return null;
  const doc = JSON.parse(text) as { settings: Record<string, { value: string }> };
  return doc.settings[LAYOUT_SETTING]?.value ?? null;
};

afterEach(() => {
  delete (window as { __quillmar?: HostBridge }).__quillmar;
  document.body.innerHTML = "";
});

describe("ConfigProvider", () => {
  it("with nothing stored, the first change stores the whole layout with a new lastUpdate", async () => {
    const state = host(null);
    const view = await mount();
    const before = view.get().cfg.lastUpdate;
    // The change is stamped with the clock, so let the clock pass the layout's own time first.
    await waitFor(() => Date.now() > Date.parse(before), { seen: () => [before, new Date().toISOString()] });
    await act(async () => view.get().setColumnFilter("EVENT_LOGS", "Event Level", null));
    await view.written();
    const saved = JSON.parse(storedLayout(state.writes.at(-1)!)!);
    expect(saved.configs.length).toBe(6);
    expect(saved.lastUpdate > before).toBe(true);
    expect(saved.configs[0].columns.find((c: { selectAlias: string }) => c.selectAlias === "Event Level").filter).toBeNull();
    await view.unmount();
  });

  it.each([
    ["a text that is not JSON", "{not json"],
    ["JSON without configs", '{"lastUpdate":"2026-01-01T00:00:00.000Z"}'],
    ["a table without a text name", '{"configs":[{"tableName":1}]}'],
  ])("an unreadable layout (%s) is shown as default and never written until reset", async (_name, layout) => {
    const state = host(documentWith(layout));
    const view = await mount();
    expect(view.get().layoutUnreadable).toBe(true);
    expect(view.get().cfg.configs.length).toBe(6);
    await act(async () => view.get().setColumnFilter("EVENT_LOGS", "Message", "disk"));
    await view.written();
    expect(state.writes).toEqual([]);
    // The change still applies in memory.
    expect(view.get().getTableConfig("EVENT_LOGS")!.columns.find((c) => c.selectAlias === "Message")!.filter).toBe("disk");
    await act(async () => view.get().resetToDefault());
    await view.written();
    expect(view.get().layoutUnreadable).toBe(false);
    expect(state.writes.length).toBe(1);
    expect(JSON.parse(storedLayout(state.writes[0]!)!).configs[0].columns.find((c: { selectAlias: string }) => c.selectAlias === "Message").filter).toBeNull();
    await view.unmount();
  });

  it("after a failed settings read, the user's layout is never overwritten with defaults", async () => {
    const mine = JSON.stringify({ configs: [{ tableName: "EVENT_LOGS", columns: [], charts: [] }], lastUpdate: "2026-01-01T00:00:00.000Z" });
    const state = host(documentWith(mine), 2);
    const view = await mount();
    expect(view.get().layoutUnreadable).toBe(true);
    await act(async () => view.get().setColumnFilter("EVENT_LOGS", "Event Level", null));
    await view.written();
    expect(state.writes).toEqual([]);
    expect(storedLayout(state.text)).toBe(mine);
    await view.unmount();
  });

  it("a later good settings read brings in the stored layout and allows writes again", async () => {
    const mine = JSON.stringify({ configs: [{ tableName: "TASK_INFO", columns: [], charts: [] }], lastUpdate: "2026-01-01T00:00:00.000Z" });
    const state = host(documentWith(mine), 2);
    const view = await mount();
    expect(view.get().layoutUnreadable).toBe(true);
    await act(async () => view.client.refetchQueries({ queryKey: ["user-settings"] }));
    await waitForRender(() => {
      expect(view.get().layoutUnreadable).toBe(false);
      expect(view.get().cfg.configs.map((t) => t.tableName)).toEqual(["TASK_INFO"]);
    });
    await act(async () => view.get().setColumnFilter("TASK_INFO", "Name", "x"));
    await view.written();
    expect(state.writes.length).toBe(1);
    await view.unmount();
  });

  it("replaceTableConfig stores a copy and a filter on a missing alias still saves", async () => {
    const state = host(null);
    const view = await mount();
    const table = structuredClone(view.get().getTableConfig("DEVICE_DRIVERS")!);
    table.columns.find((c) => c.selectAlias === "Pnp Class")!.orderBy = "DESC";
    await act(async () => view.get().replaceTableConfig("DEVICE_DRIVERS", table));
    table.columns[0]!.remWidth = 99;
    await act(async () => view.get().setColumnFilter("DEVICE_DRIVERS", "No Such Column", "x"));
    await view.written();
    expect(state.writes.length).toBe(2);
    const saved = JSON.parse(storedLayout(state.writes[1]!)!);
    const drivers = saved.configs.find((t: { tableName: string }) => t.tableName === "DEVICE_DRIVERS");
    expect(drivers.columns.find((c: { selectAlias: string }) => c.selectAlias === "Pnp Class").orderBy).toBe("DESC");
    expect(drivers.columns[0].remWidth).toBe(3);
    await view.unmount();
  });
});
