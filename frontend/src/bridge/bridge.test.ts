// @vitest-environment jsdom
import { afterEach, describe, expect, expectTypeOf, it, vi } from "vitest";
import { waitFor } from "../test/waitFor";
import {
  invoke,
  subscribe,
  waitForBridge,
  type EventRecord,
  type HostBridge,
  type VerificationReport,
} from "./index";

function fakeBridge(overrides: Partial<HostBridge> = {}) {
  const calls: string[] = [];
  const handlers = new Map<string, (p: unknown) => void>();
  const op = (name: string) => async () => {
    calls.push(name);
  };
  const bridge: HostBridge = {
    label: "main",
    invoke: async (command, args) => {
      calls.push(`invoke ${command} ${JSON.stringify(args ?? null)}`);
      return "answer";
    },
    listen: (event, handler) => {
      calls.push(`listen ${event}`);
      handlers.set(event, handler);
      return () => {
        calls.push(`unlisten ${event}`);
        handlers.delete(event);
      };
    },
    emit: async () => {},
    emitTo: async () => {},
    window: {
      minimize: op("minimize"),
      toggleMaximize: op("toggleMaximize"),
      isMaximized: async () => false,
      startDragging: op("startDragging"),
      startResizeDragging: op("startResizeDragging"),
      close: op("close"),
      show: op("show"),
      hide: op("hide"),
      setFocus: op("setFocus"),
    },
    ...overrides,
  };
  return { bridge, calls, handlers };
}

afterEach(() => {
  delete (window as { __quillmar?: HostBridge }).__quillmar;
  vi.useRealTimers();
});

describe("waiting for the bridge", () => {
  it("goes on at once when the bridge is there, and polls until it arrives otherwise", async () => {
    vi.useFakeTimers();
    const pending = invoke("get_startup_page");
    const { bridge, calls } = fakeBridge();
    await vi.advanceTimersByTimeAsync(25);
    expect(calls).toEqual([]);
    window.__quillmar = bridge;
    await vi.advanceTimersByTimeAsync(10);
    await expect(pending).resolves.toBe("answer");
    expect(calls).toEqual(["invoke get_startup_page null"]);
    await expect(waitForBridge()).resolves.toBe(bridge);
  });

  it("fails with an abort error when the caller gives up", async () => {
    const controller = new AbortController();
    const waiting = waitForBridge(controller.signal);
    controller.abort();
    await expect(waiting).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("subscriptions", () => {
  it("a subscription dropped before the bridge arrived is removed as soon as it registers, or never made", async () => {
    vi.useFakeTimers();
    const off = subscribe("settings-updated", () => {});
    off();
    const { bridge, calls } = fakeBridge();
    window.__quillmar = bridge;
    await vi.advanceTimersByTimeAsync(50);
    expect(calls.filter((c) => c === "listen settings-updated").length).toBe(calls.filter((c) => c === "unlisten settings-updated").length);
  });

  it("delivers payloads until disposed", async () => {
    const { bridge, handlers, calls } = fakeBridge();
    window.__quillmar = bridge;
    const seen: unknown[] = [];
    const off = subscribe("navigate-to-page", (p) => seen.push(p));
    await waitFor(() => handlers.has("navigate-to-page"), { seen: () => calls });
    handlers.get("navigate-to-page")?.("/flagged");
    off();
    expect(seen).toEqual(["/flagged"]);
    expect(calls).toContain("unlisten navigate-to-page");
  });
});

describe("answer types", () => {
  it("every command's answer has the generated type, so callers need no cast", () => {
    // Checked by the type checker: a wrong generated type fails `tsc`, not this run.
    const typed = () => ({
      flagged: invoke("read_flagged"),
      report: invoke("verify_evidence"),
      settings: invoke("read_settings"),
    });
    expectTypeOf(typed).returns.toEqualTypeOf<{
      flagged: Promise<EventRecord[]>;
      report: Promise<VerificationReport>;
      settings: Promise<string | null>;
    }>();
    // @ts-expect-error an unknown command name is refused
    expect(() => invoke("no_such_command")).toBeTypeOf("function");
  });
});
