// The one module that talks to the host. Pages and providers call these functions;
// nothing else reads `window.__quillmar`.
import type { CommandAnswers, CommandName } from "./commands.generated";

export type * from "./commands.generated";

export interface HostWindow {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  startResizeDragging(direction: ResizeDirection): Promise<void>;
  close(): Promise<void>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
}

/** Placement operations; only windows granted them have them. */
export interface HostWindowPlacement {
  setPosition(x: number, y: number): Promise<void>;
  outerSize(): Promise<{ width: number; height: number }>;
  currentMonitor(): Promise<HostMonitor | null>;
  primaryMonitor(): Promise<HostMonitor | null>;
}

export interface HostMonitor {
  name: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  workArea: { position: { x: number; y: number }; size: { width: number; height: number } };
  scaleFactor: number;
}

/** The edge or corner a system resize of the window pulls. */
export type ResizeDirection = "North" | "South" | "East" | "West" | "NorthEast" | "NorthWest" | "SouthEast" | "SouthWest";

export interface HostBridge {
  readonly label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload: unknown): Promise<void>;
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  readonly window: HostWindow & Partial<HostWindowPlacement>;
  /** Optional: the program's version text. */
  getVersion?: () => Promise<string>;
  readonly version?: string;
  /** How far, in page pixels, a held pointer goes before the desktop counts it as a drag; null where there is no desktop. */
  readonly dragThreshold?: number | null;
}

declare global {
  interface Window {
    __quillmar?: HostBridge;
  }
}

export const BRIDGE_POLL_MS = 10;

function present(): HostBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = window.__quillmar;
  return bridge && typeof bridge.invoke === "function" ? bridge : undefined;
}

export function abortError(): Error {
  const error = new Error("The operation was aborted.");
  error.name = "AbortError";
  return error;
}

/** Resolves with the bridge once the host has put it in place; polls every 10 ms. */
export function waitForBridge(signal?: AbortSignal): Promise<HostBridge> {
  const now = present();
  if (now) return Promise.resolve(now);
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError());
      return;
    }
    const timer = setInterval(() => {
      const bridge = present();
      if (bridge) {
        cleanup();
        resolve(bridge);
      }
    }, BRIDGE_POLL_MS);
    const onAbort = () => {
      cleanup();
      reject(abortError());
    };
    const cleanup = () => {
      clearInterval(timer);
      signal?.removeEventListener("abort", onAbort);
    };
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** Calls a host command; the answer's type is the one generated for that command. */
export async function invoke<C extends CommandName>(
  command: C,
  args?: Record<string, unknown>,
  signal?: AbortSignal,
): Promise<CommandAnswers[C]> {
  const bridge = await waitForBridge(signal);
  // The one place an answer meets its declared type: the host's answers are generated from the same table.
  return (await (args === undefined ? bridge.invoke(command) : bridge.invoke(command, args))) as CommandAnswers[C];
}

/**
 * Registers a handler for a host or page event. The answer removes the registration;
 * calling it before the registration completed removes it as soon as it does.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  signal?: AbortSignal,
): Promise<() => void> {
  const bridge = await waitForBridge(signal);
  return bridge.listen(event, handler as (payload: unknown) => void);
}

/**
 * Registration for components: returns a disposer at once, whether or not the
 * registration has finished; failures go to `onError`.
 */
export function subscribe<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  onError?: (error: unknown) => void,
): () => void {
  let disposed = false;
  let remove: (() => void) | undefined;
  const controller = new AbortController();
  listen<T>(event, handler, controller.signal).then(
    (unlisten) => {
      if (disposed) unlisten();
      else remove = unlisten;
    },
    (error: unknown) => {
      if (!disposed) onError?.(error);
    },
  );
  return () => {
    disposed = true;
    controller.abort();
    remove?.();
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = await waitForBridge();
  await bridge.emit(event, payload ?? null);
}

export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  const bridge = await waitForBridge();
  await bridge.emitTo(label, event, payload ?? null);
}

/** The label of the calling window (`main` or `utility-alert`), once the bridge is there. */
export async function windowLabel(): Promise<string> {
  return (await waitForBridge()).label;
}

/** The program's version text. */
export async function getVersion(): Promise<string> {
  const bridge = await waitForBridge();
  if (typeof bridge.getVersion === "function") return await bridge.getVersion();
  if (typeof bridge.version === "string") return bridge.version;
  throw new Error("the host does not tell its version");
}

async function windowOp<K extends Exclude<keyof HostWindow, "startResizeDragging">>(op: K): Promise<Awaited<ReturnType<HostWindow[K]>>> {
  const bridge = await waitForBridge();
  return (await bridge.window[op]()) as Awaited<ReturnType<HostWindow[K]>>;
}

/** Operations on the calling page's own window. */
export const currentWindow = {
  minimize: () => windowOp("minimize"),
  toggleMaximize: () => windowOp("toggleMaximize"),
  isMaximized: () => windowOp("isMaximized"),
  startDragging: () => windowOp("startDragging"),
  startResizeDragging: async (direction: ResizeDirection) => (await waitForBridge()).window.startResizeDragging(direction),
  close: () => windowOp("close"),
  show: () => windowOp("show"),
  hide: () => windowOp("hide"),
  setFocus: () => windowOp("setFocus"),
  setPosition: async (x: number, y: number) => {
    const bridge = await waitForBridge();
    if (!bridge.window.setPosition) throw new Error("window.setPosition is not available");
    await bridge.window.setPosition(x, y);
  },
  outerSize: async () => {
    const bridge = await waitForBridge();
    if (!bridge.window.outerSize) throw new Error("window.outerSize is not available");
    return bridge.window.outerSize();
  },
  currentMonitor: async () => (await waitForBridge()).window.currentMonitor?.() ?? null,
  primaryMonitor: async () => (await waitForBridge()).window.primaryMonitor?.() ?? null,
};

/** The marker attribute that makes an element a drag region of the window. */
export const DRAG_REGION_ATTRIBUTE = "data-quillmar-drag-region";

/** GTK's default drag threshold, for a host that does not tell the desktop's own. */
export const DEFAULT_DRAG_THRESHOLD = 8;

/** The desktop's drag threshold as the host tells it. */
export function dragThreshold(): number {
  const value = present()?.dragThreshold;
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : DEFAULT_DRAG_THRESHOLD;
}
