// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "../test/waitFor";
import { currentWindow, DRAG_REGION_ATTRIBUTE, type HostBridge, type ResizeDirection } from "./index";
import { installWindowFrame, RESIZE_CURSOR_ATTRIBUTE, resizeEdgeAt, type ResizeAxes } from "./windowFrame";

const WIDTH = 800;
const HEIGHT = 600;

function fakeHost(options: { maximized?: boolean; dragThreshold?: number | null; mayAskMaximized?: boolean } = {}) {
  const calls: string[] = [];
  const state = { maximized: options.maximized ?? false };
  const op = (name: string) => async () => {
    calls.push(name);
  };
  const bridge: HostBridge = {
    label: "main",
    dragThreshold: options.dragThreshold,
    invoke: async () => null,
    listen: () => () => {},
    emit: async () => {},
    emitTo: async () => {},
    window: {
      minimize: op("minimize"),
      toggleMaximize: op("toggleMaximize"),
      isMaximized: async () => {
        if (options.mayAskMaximized === false) throw new Error("window.isMaximized not allowed on window utility-alert");
        return state.maximized;
      },
      startDragging: op("startDragging"),
      startResizeDragging: async (direction: ResizeDirection) => {
        calls.push(`startResizeDragging ${direction}`);
      },
      close: op("close"),
      show: op("show"),
      hide: op("hide"),
      setFocus: op("setFocus"),
    },
  };
  window.__quillmar = bridge;
  return { calls, state };
}

/** The calls the window has had so far: every earlier operation has gone through once a later one has. */
async function settledCalls(calls: string[]): Promise<string[]> {
  await currentWindow.minimize();
  return calls.filter((c) => c !== "minimize");
}

let remove: (() => void) | undefined;

beforeEach(() => {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: WIDTH });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: HEIGHT });
  document.body.innerHTML = `<div id="bar" ${DRAG_REGION_ATTRIBUTE}="true"><button id="child">x</button></div><main id="page">text</main>`;
});

afterEach(() => {
  remove?.();
  remove = undefined;
  delete (window as { __quillmar?: HostBridge }).__quillmar;
});

describe("window edges", () => {
  const both: Array<[number, number, ResizeDirection | null]> = [
    [400, 300, null],
    [400, 0, "North"],
    [400, 4, "North"],
    [400, 5, null],
    [400, 599, "South"],
    [400, 595, "South"],
    [400, 594, null],
    [0, 300, "West"],
    [799, 300, "East"],
    [0, 0, "NorthWest"],
    [11, 2, "NorthWest"],
    [12, 2, "North"],
    [2, 11, "NorthWest"],
    [2, 12, "West"],
    [799, 0, "NorthEast"],
    [788, 1, "NorthEast"],
    [787, 1, "North"],
    [799, 599, "SouthEast"],
    [797, 590, "SouthEast"],
    [1, 598, "SouthWest"],
    [-1, 300, null],
    [400, 600, null],
  ];
  it.each(both)("(%i, %i) of a window that resizes both ways is %s", (x, y, expected) => {
    expect(resizeEdgeAt(x, y, WIDTH, HEIGHT, "both")).toBe(expected);
  });

  const vertical: Array<[number, number, ResizeDirection | null]> = [
    [200, 0, "North"],
    [0, 0, "North"],
    [399, 399, "South"],
    [0, 200, null],
    [399, 200, null],
  ];
  it.each(vertical)("(%i, %i) of a window of fixed width is %s", (x, y, expected) => {
    expect(resizeEdgeAt(x, y, 400, 400, "vertical")).toBe(expected);
  });
});

function pointer(type: string, x: number, y: number, init: MouseEventInit = {}) {
  document.getElementById("page")!.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...init }));
}

describe("resizing from the edges", () => {
  const cases: Array<{ name: string; axes: ResizeAxes; at: [number, number]; resize: ResizeDirection | null; cursor: string | null }> = [
    { name: "the bottom-right corner", axes: "both", at: [799, 599], resize: "SouthEast", cursor: "nwse" },
    { name: "the top edge over the title bar", axes: "both", at: [300, 2], resize: "North", cursor: "ns" },
    { name: "the right edge", axes: "both", at: [797, 300], resize: "East", cursor: "ew" },
    { name: "the top-right corner", axes: "both", at: [799, 0], resize: "NorthEast", cursor: "nesw" },
    { name: "the page's inside", axes: "both", at: [400, 300], resize: null, cursor: null },
    { name: "the bottom edge of a window of fixed width", axes: "vertical", at: [400, 598], resize: "South", cursor: "ns" },
    { name: "the side of a window of fixed width", axes: "vertical", at: [799, 300], resize: null, cursor: null },
  ];
  it.each(cases)("a press on $name", async ({ axes, at, resize, cursor }) => {
    const { calls } = fakeHost();
    remove = installWindowFrame(axes);
    const seenByPage: string[] = [];
    document.body.addEventListener("pointerdown", () => seenByPage.push("pointerdown"));
    document.body.addEventListener("mousedown", () => seenByPage.push("mousedown"));
    pointer("pointermove", ...at, { buttons: 0 });
    expect(document.documentElement.getAttribute(RESIZE_CURSOR_ATTRIBUTE)).toBe(cursor);
    pointer("pointerdown", ...at, { buttons: 1 });
    expect(await settledCalls(calls)).toEqual(resize ? [`startResizeDragging ${resize}`] : []);
    // A press that resizes is the frame's alone.
    expect(seenByPage).toEqual(resize ? [] : ["pointerdown"]);
    pointer("pointermove", 400, 300, { buttons: 0 });
    expect(document.documentElement.hasAttribute(RESIZE_CURSOR_ATTRIBUTE)).toBe(false);
  });

  it("the click that ends a resize is the frame's, even over a control", async () => {
    const { calls } = fakeHost();
    remove = installWindowFrame("both");
    const clicks: string[] = [];
    document.getElementById("page")!.addEventListener("click", () => clicks.push("page"));
    // The release the host sends when the window manager takes over the press.
    pointer("pointerdown", 799, 599);
    pointer("click", 799, 599);
    pointer("pointerdown", 400, 300);
    pointer("click", 400, 300);
    expect(clicks).toEqual(["page"]);
    expect(await settledCalls(calls)).toEqual(["startResizeDragging SouthEast"]);
  });

  it("a maximized window has no edges, and gets them back when restored", async () => {
    const { calls, state } = fakeHost({ maximized: true });
    remove = installWindowFrame("both");
    const cornerCursor = () => {
      pointer("pointermove", 799, 599, { buttons: 0 });
      return document.documentElement.getAttribute(RESIZE_CURSOR_ATTRIBUTE);
    };
    await waitFor(() => cornerCursor() === null, { seen: cornerCursor });
    pointer("pointerdown", 799, 599);
    expect(await settledCalls(calls)).toEqual([]);
    state.maximized = false;
    window.dispatchEvent(new Event("resize"));
    await waitFor(() => cornerCursor() === "nwse", { seen: cornerCursor });
    pointer("pointerdown", 799, 599);
    expect(await settledCalls(calls)).toEqual(["startResizeDragging SouthEast"]);
  });

  it("a window that may not ask whether it is maximized keeps its edges", async () => {
    const { calls } = fakeHost({ mayAskMaximized: false });
    remove = installWindowFrame("vertical");
    window.dispatchEvent(new Event("resize"));
    await settledCalls(calls);
    pointer("pointerdown", 100, 599);
    expect(await settledCalls(calls)).toEqual(["startResizeDragging South"]);
  });
});

type Step = ["down", number, number, number] | ["move", number, number] | ["up", number, number] | ["downOn", string];

describe("moving from the drag regions", () => {
  const press = (detail: number, x = 100, y = 10): Step => ["down", x, y, detail];
  const cases: Array<{ name: string; threshold?: number | null; steps: Step[]; calls: string[] }> = [
    { name: "a click moves nothing", steps: [press(1), ["up", 100, 10]], calls: [] },
    { name: "a move within the threshold moves nothing", steps: [press(1), ["move", 108, 2], ["move", 92, 18], ["up", 92, 18]], calls: [] },
    { name: "a move past the threshold moves the window once", steps: [press(1), ["move", 105, 10], ["move", 109, 10], ["move", 140, 30]], calls: ["startDragging"] },
    { name: "upward past the threshold moves it too", steps: [press(1, 100, 30), ["move", 100, 21]], calls: ["startDragging"] },
    {
      name: "a double click toggles maximize and moves nothing",
      steps: [press(1), ["up", 100, 10], press(2), ["up", 100, 10]],
      calls: ["toggleMaximize"],
    },
    {
      name: "two double clicks toggle twice",
      steps: [press(1), ["up", 100, 10], press(2), ["up", 100, 10], press(1), ["up", 100, 10], press(2), ["up", 100, 10]],
      calls: ["toggleMaximize", "toggleMaximize"],
    },
    { name: "a press after a release moves nothing without a new press", steps: [press(1), ["up", 100, 10], ["move", 150, 10]], calls: [] },
    { name: "a press on a child of the bar moves nothing", steps: [["downOn", "child"], ["move", 150, 10]], calls: [] },
    { name: "a press beside the bar moves nothing", steps: [["downOn", "page"], ["move", 150, 10]], calls: [] },
    { name: "the desktop's own threshold counts", threshold: 3, steps: [press(1), ["move", 104, 10]], calls: ["startDragging"] },
    { name: "without a desktop the toolkit's default counts", threshold: null, steps: [press(1), ["move", 108, 10]], calls: [] },
  ];
  it.each(cases)("$name", async ({ threshold, steps, calls: expected }) => {
    const { calls } = fakeHost({ dragThreshold: threshold });
    remove = installWindowFrame("both");
    const bar = document.getElementById("bar")!;
    let held = 0;
    for (const step of steps) {
      if (step[0] === "down") {
        held = 1;
        bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, buttons: 1, detail: step[3], screenX: step[1], screenY: step[2] }));
      } else if (step[0] === "downOn") {
        held = 1;
        document.getElementById(step[1])!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 10 }));
      } else if (step[0] === "move") {
        bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: held, screenX: step[1], screenY: step[2] }));
      } else {
        held = 0;
        bar.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0, buttons: 0, screenX: step[1], screenY: step[2] }));
      }
    }
    expect(await settledCalls(calls)).toEqual(expected);
  });

  it("a release the page never saw ends the press", async () => {
    const { calls } = fakeHost();
    remove = installWindowFrame("both");
    const bar = document.getElementById("bar")!;
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 0, screenX: 101, screenY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 1, screenX: 150, screenY: 10 }));
    expect(await settledCalls(calls)).toEqual([]);
  });

  it("once removed, the frame leaves presses alone", async () => {
    const { calls } = fakeHost();
    installWindowFrame("both")();
    const bar = document.getElementById("bar")!;
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 2, screenX: 100, screenY: 10 }));
    pointer("pointerdown", 799, 599);
    expect(await settledCalls(calls)).toEqual([]);
  });

  it("the click that ends a move is the frame's; the next one is the page's", async () => {
    const { calls } = fakeHost();
    remove = installWindowFrame("both");
    const clicks: string[] = [];
    const page = document.getElementById("page")!;
    page.addEventListener("click", () => clicks.push("page"));
    const bar = document.getElementById("bar")!;
    const click = () => page.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    // A move of the bar past the threshold, and the release the host sends when the window manager takes over.
    bar.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: 100, clientY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 1, screenX: 130, screenY: 10 }));
    click();
    // A plain press of the page, or a host that sent no release: the next press gives clicks back.
    page.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, clientX: 400, clientY: 300 }));
    click();
    expect(clicks).toEqual(["page"]);
    expect(await settledCalls(calls)).toEqual(["startDragging"]);
  });
});
