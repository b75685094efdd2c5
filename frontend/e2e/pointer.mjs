// A person's hand on the virtual display's pointer, through xdotool, and the
// windows as the window manager has them. Timings here only shape the hand's
// movements; what a test expects it waits for (see `until`).
import { execFileSync } from "node:child_process";
import { until } from "./harness.mjs";

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" });
const seconds = (ms) => (ms / 1000).toFixed(3);

/** The first visible window titled exactly `title`, or null. */
export function windowTitled(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${title}$`).trim().split("\n")[0] || null;
  } catch {
    return null; // xdotool fails when it finds none
  }
}

/** The window that has the keyboard, or null. */
export function activeWindow() {
  try {
    return xdotool("getactivewindow").trim() || null;
  } catch {
    return null; // no window has the focus
  }
}

/** Where the window is and how big it is, in screen pixels. */
export function geometryOf(id) {
  const text = xdotool("getwindowgeometry", "--shell", id);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(text)?.[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

export function isMaximized(id) {
  return execFileSync("xprop", ["-id", id, "_NET_WM_STATE"], { encoding: "utf8" }).includes("_NET_WM_STATE_MAXIMIZED_VERT");
}

export function displaySize() {
  const [width, height] = xdotool("getdisplaygeometry").trim().split(/\s+/).map(Number);
  return { width, height };
}

// Moves go without xdotool's --sync, which waits some fifteen seconds when the pointer is
// already there; the display takes a connection's requests in order all the same.

/** A double click at (x, y): each press held for `pressMs`, `gapMs` between them. */
export function doubleClick(x, y, pressMs, gapMs) {
  xdotool("mousemove", x, y, "mousedown", 1, "sleep", seconds(pressMs), "mouseup", 1, "sleep", seconds(gapMs), "mousedown", 1, "sleep", seconds(pressMs), "mouseup", 1);
}

/**
 * The primary button held down at `from` while `hand` runs; let go afterwards,
 * also when `hand` fails. `hand` gets a `moveTo` that moves the held pointer.
 */
export async function withButtonHeld(from, hand) {
  let at = from;
  xdotool("mousemove", from[0], from[1], "mousedown", 1);
  try {
    /**
     * Moves the held pointer to `to` in a few steps, as a hand would; then, until
     * `arrived()` answers `{ done: true }`, nudges it off and back, so that a drag
     * that started while the pointer was on its way still gets a move at `to`.
     */
    const moveTo = async (to, arrived, what) => {
      const steps = [];
      for (let i = 1; i <= 8; i++) {
        steps.push("mousemove", Math.round(at[0] + ((to[0] - at[0]) * i) / 8), Math.round(at[1] + ((to[1] - at[1]) * i) / 8), "sleep", seconds(15));
      }
      xdotool(...steps);
      at = to;
      let last;
      await until(
        () => {
          last = arrived();
          if (last.done) return true;
          xdotool("mousemove", to[0] - 1, to[1] - 1, "mousemove", to[0], to[1]);
          return false;
        },
        () => `${what}; last saw ${JSON.stringify(last?.seen)}`,
      );
    };
    await hand(moveTo);
  } finally {
    xdotool("mouseup", 1);
  }
}
