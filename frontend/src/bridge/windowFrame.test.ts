// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { currentWindow, DRAG_REGION_ATTRIBUTE, type HostBridge } from "./index";
import { installWindowFrame } from "./windowFrame";

function fakeHost(options: { dragThreshold?: number | null } = {}) {
  const calls: string[] = [];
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
      isMaximized: async () => false,
      startDragging: op("startDragging"),
      close: op("close"),
      show: op("show"),
      hide: op("hide"),
      setFocus: op("setFocus"),
    },
  };
  window.__quillmar = bridge;
  return { calls };
}

/** The calls the window has had so far: every earlier operation has gone through once a later one has. */
async function settledCalls(calls: string[]): Promise<string[]> {
  await currentWindow.minimize();
  return calls.filter((c) => c !== "minimize");
}

let remove: (() => void) | undefined;

beforeEach(() => {
  document.body.innerHTML = `<div id="bar" ${DRAG_REGION_ATTRIBUTE}="true"><button id="child">x</button></div><main id="page">text</main>`;
});

afterEach(() => {
  remove?.();
  remove = undefined;
  delete (window as { __quillmar?: HostBridge }).__quillmar;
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
    remove = installWindowFrame();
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
    remove = installWindowFrame();
    const bar = document.getElementById("bar")!;
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 0, screenX: 101, screenY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 1, screenX: 150, screenY: 10 }));
    expect(await settledCalls(calls)).toEqual([]);
  });

  it("once removed, the frame leaves presses alone", async () => {
    const { calls } = fakeHost();
    installWindowFrame()();
    const bar = document.getElementById("bar")!;
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 2, screenX: 100, screenY: 10 }));
    expect(await settledCalls(calls)).toEqual([]);
  });

  it("the click that ends a move is the frame's; the next one is the page's", async () => {
    const { calls } = fakeHost();
    remove = installWindowFrame();
    const clicks: string[] = [];
    const page = document.getElementById("page")!;
    page.addEventListener("click", () => clicks.push("page"));
    const bar = document.getElementById("bar")!;
    const click = () => page.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    // A move of the bar past the threshold, and the release the host sends when the window manager takes over.
    bar.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 }));
    bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, buttons: 1, detail: 1, screenX: 100, screenY: 10 }));
    bar.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 1, screenX: 130, screenY: 10 }));
    click();
    // A plain press of the page, or a host that sent no release: the next press gives clicks back.
    page.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 }));
    click();
    expect(clicks).toEqual(["page"]);
    expect(await settledCalls(calls)).toEqual(["startDragging"]);
  });
});
