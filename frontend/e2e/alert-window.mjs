// The real program under a virtual display: an event appended to its machine
// makes the alerts window appear, placed flush in its configured corner; its
// bottom edge then changes its height, never below its minimum.
// Usage: node e2e/alert-window.mjs --program <quillmar> --append <quillmar-append-event> --out <folder>
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEADLINE_MS, START_DEADLINE_MS, poll, until } from "./harness.mjs";
import { activeWindow, geometryOf, windowTitled, withButtonHeld } from "./pointer.mjs";
import { pngOf, screenshot } from "./screen.mjs";

const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
};
const program = arg("--program");
const appendTool = arg("--append");
const out = arg("--out") || ".";
if (!program || !appendTool) throw new Error("give --program <quillmar> and --append <quillmar-append-event>");
if (!process.env.DISPLAY) throw new Error("run under xvfb-run");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A fresh data folder: a machine with one empty System log, and the alerts window set to the top-right corner. */
function makeDataFolder() {
  const data = mkdtempSync(join(tmpdir(), "quillmar-alert-window-"));
  const machine = join(data, "machine");
  mkdirSync(join(machine, "events"), { recursive: true });
  writeFileSync(
    join(machine, "events", "manifest.json"),
    JSON.stringify({ format: 1, channels: [{ name: "System", file: "c001.jsonl", access: "user", query: true, subscribe: true, retention_days: 30 }] }),
  );
  writeFileSync(join(machine, "events", "c001.jsonl"), "");
  mkdirSync(join(data, "com.quillmar", "data"), { recursive: true, mode: 0o700 });
  const stamp = new Date().toISOString();
  writeFileSync(
    join(data, "com.quillmar", "data", "settings.json"),
    JSON.stringify({ settings: { ALERT_WINDOW_LOCATION: { modifiedAt: stamp, value: "top-right" } }, v: 1 }, null, 2),
    { mode: 0o600 },
  );
  return { data, machine, env: { ...process.env, XDG_DATA_HOME: data, QUILLMAR_MACHINE: machine, QUILLMAR_LOG: "trace" } };
}

const { data, machine, env } = makeDataFolder();
const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"] });
let output = "";
child.stdout.on("data", (d) => (output += d));
child.stderr.on("data", (d) => (output += d));

async function waitFor(text, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (output.includes(text)) return true;
    if (child.exitCode !== null) return false;
    await sleep(100);
  }
  return false;
}

/** The alerts window's geometry as the window manager lists it, once it is mapped. */
function alertWindowGeometry() {
  const list = execFileSync("wmctrl", ["-lG"], { encoding: "utf8" });
  for (const line of list.split("\n")) {
    const m = /^\S+\s+-?\d+\s+(-?\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s+\S+\s+(.*)$/.exec(line);
    if (m && m[5] === "Quillmar Alerts") return { x: +m[1], y: +m[2], width: +m[3], height: +m[4] };
  }
  return null;
}

/** The desktop's size as the window manager reports it ("DG: WxH"). */
function screenSize() {
  const text = execFileSync("wmctrl", ["-d"], { encoding: "utf8" });
  const m = /DG: (\d+)x(\d+)/.exec(text);
  if (!m) throw new Error(`no desktop geometry in: ${text}`);
  return { width: +m[1], height: +m[2] };
}

const FALLBACK_SHOW = "The alert page did not show its window";

/** Closing the alerts window keeps it closed, also after the host's wait for its page has ended. */
async function closedAlertWindowStaysClosed() {
  execFileSync("wmctrl", ["-F", "-c", "Quillmar Alerts"]);
  if (!(await waitFor("Intercepted CloseRequested for window: utility-alert", DEADLINE_MS))) throw new Error("the close never reached the host");
  const end = Date.now() + 90_000;
  while (Date.now() < end && alertWindowGeometry()) await sleep(100);
  if (alertWindowGeometry()) throw new Error(`the alerts window did not close: ${JSON.stringify(alertWindowGeometry())}`);
  // The wait for the page ends a minute after the window was built; only then could it come back.
  const waitEnded = "The alerts window was on screen before the wait for its page ended";
  const until = Date.now() + 2 * DEADLINE_MS;
  while (Date.now() < until && !output.includes(waitEnded) && !output.includes(FALLBACK_SHOW) && child.exitCode === null) await sleep(100);
  if (!output.includes(waitEnded) && !output.includes(FALLBACK_SHOW)) throw new Error("the wait for the alert page never ended");
  const back = alertWindowGeometry();
  if (back || output.includes(FALLBACK_SHOW)) throw new Error(`the closed alerts window came back: ${JSON.stringify(back)}`);
}

/** The alerts window's configured minimum height; its width is fixed. */
const MIN_HEIGHT = 400;

/** Dragging the alerts window's bottom edge changes its height, down to its minimum and no further. */
async function bottomEdgeResizes() {
  const began = Date.now();
  const id = await until(() => windowTitled("Quillmar Alerts"), "no visible window titled Quillmar Alerts");
  const dragBottomEdge = async (dy, height, what) => {
    const before = geometryOf(id);
    const edge = [before.x + Math.round(before.width / 2), before.y + before.height - 2];
    const since = output.length;
    const started = () => output.indexOf("IPC: utility-alert answered window.startResizeDragging (ok)", since) >= 0;
    await withButtonHeld(edge, async (moveTo) => {
      // Held still until the resize has begun: it starts from where the pointer is then.
      await until(started, () => `${what}: the bottom edge did not start a resize; the log since: ${output.slice(since).slice(-600)}`);
      await moveTo(
        [edge[0], edge[1] + dy],
        () => {
          const g = geometryOf(id);
          return { done: g.height === height && g.width === before.width, seen: g };
        },
        `${what}: the window did not become ${height} high from ${JSON.stringify(before)}`,
      );
    });
    console.log(`${what}: ${JSON.stringify(before)} -> ${JSON.stringify(geometryOf(id))}`);
  };
  const start = geometryOf(id);
  await dragBottomEdge(120, start.height + 120, "bottom edge down");
  await dragBottomEdge(-300, MIN_HEIGHT, "bottom edge up past the minimum");
  // Had it shrunk below the minimum on the way, this drag would start from that smaller window.
  await dragBottomEdge(50, MIN_HEIGHT + 50, "bottom edge down again");
  console.log(`the bottom edge resized the window (${((Date.now() - began) / 1000).toFixed(1)} s)`);
}

/** Starts the program with `runEnv`; its output collects in `run.output`. */
function launch(runEnv) {
  const run = { child: spawn(program, [], { env: runEnv, stdio: ["ignore", "pipe", "pipe"] }), output: "" };
  run.child.stdout.on("data", (d) => (run.output += d));
  run.child.stderr.on("data", (d) => (run.output += d));
  run.until = async (done, ms) => {
    const end = Date.now() + ms;
    while (Date.now() < end && !done() && run.child.exitCode === null) await sleep(50);
    return done();
  };
  return run;
}

/**
 * A later launch asking for the alerts window builds it hidden: it first comes on
 * screen where its page put it (a corner on the right here), never unplaced.
 */
async function requestedAlertWindowComesUpPlaced() {
  const folder = makeDataFolder();
  const run = launch(folder.env);
  const seen = [];
  try {
    if (!(await run.until(() => run.output.includes("Page loaded in window: main"), START_DEADLINE_MS))) throw new Error("the main page never loaded");
    execFileSync(program, ["--show-window", "alert"], { env: folder.env, timeout: DEADLINE_MS });
    const screen = screenSize();
    const placed = (g) => Math.abs(g.x + g.width - screen.width) <= 2;
    const inCorner = () => {
      const g = alertWindowGeometry();
      if (g && JSON.stringify(g) !== JSON.stringify(seen.at(-1))) seen.push(g);
      return seen.some((s) => !placed(s)) || (g !== null && placed(g) && g.y <= 2);
    };
    await run.until(inCorner, 60_000);
    const unplaced = seen.find((g) => !placed(g));
    if (unplaced) throw new Error(`on screen before its page placed it, at ${JSON.stringify(unplaced)}`);
    if (!inCorner()) throw new Error("never in the top-right corner");
    console.log(`requested alerts window: seen at ${JSON.stringify(seen)}`);
    return true;
  } catch (error) {
    console.log(`not ok - requested alerts window: ${error.message}; seen at ${JSON.stringify(seen)}\n${run.output.slice(-4000)}`);
    return false;
  } finally {
    try {
      execFileSync(program, ["--quit"], { env: folder.env, timeout: DEADLINE_MS });
    } catch {
      run.child.kill("SIGKILL");
    }
    if (!(await run.until(() => run.child.exitCode !== null, 60_000))) run.child.kill("SIGKILL");
    rmSync(folder.data, { recursive: true, force: true });
  }
}

let ok = false;
try {
  if (!(await waitFor("Page loaded in window: main", START_DEADLINE_MS))) throw new Error("the main page never loaded");
  if (!(await waitFor("[alerts] Watching 1 of 1 channel(s)", DEADLINE_MS))) throw new Error("the alert watcher never watched System");
  if (alertWindowGeometry()) throw new Error("the alerts window is showing before any alert");
  // A person is typing in the main window when the alert comes: the keys must stay there.
  const main = await until(() => windowTitled("Quillmar"), "no visible window titled Quillmar");
  execFileSync("xdotool", ["windowactivate", "--sync", main], { timeout: DEADLINE_MS });
  execFileSync(appendTool, ["--machine", machine, "--channel", "System", "--level", "2", "--event-id", "7031"]);
  if (!(await waitFor("Opened the alert window for a new alert", DEADLINE_MS))) throw new Error("no alerts window for the new alert");
  let geometry = null;
  await poll(() => (geometry = alertWindowGeometry()));
  if (!geometry) throw new Error("the alerts window never became visible");
  // Placement comes right after the page has read its settings: wait until it has been placed.
  const screen = screenSize();
  let settled = geometry;
  await poll(() => {
    settled = alertWindowGeometry() ?? settled;
    return Math.abs(settled.x + settled.width - screen.width) <= 2 && settled.y <= 2;
  });
  const shot = screenshot();
  mkdirSync(out, { recursive: true });
  const file = join(out, "alert-window.png");
  writeFileSync(file, pngOf(shot.width, shot.height, shot.rgb));
  console.log(`screenshot: ${file}; alerts window at ${JSON.stringify(settled)} on ${screen.width}x${screen.height}`);
  const right = settled.x + settled.width;
  if (Math.abs(right - screen.width) > 2 || settled.y > 2) {
    throw new Error(`not in the top-right corner: ${JSON.stringify(settled)}`);
  }
  if (output.includes(FALLBACK_SHOW)) throw new Error("the page did not show its own window");
  const focused = activeWindow();
  if (focused !== main) throw new Error(`the alerts window took the keyboard from the main window (${main}); ${focused} has it`);
  await bottomEdgeResizes();
  await closedAlertWindowStaysClosed();
  ok = true;
} catch (error) {
  console.log(`not ok - ${error.message}\n${output.slice(-4000)}`);
  writeFileSync(join(out, "alert-window.log"), output);
} finally {
  try {
    execFileSync(program, ["--quit"], { env, timeout: DEADLINE_MS });
  } catch {
    child.kill("SIGKILL");
  }
  await sleep(500);
  if (child.exitCode === null) child.kill("SIGKILL");
  rmSync(data, { recursive: true, force: true });
}
// One copy at a time: the next must not hand its arguments to the one that is ending.
const firstEnded = child.exitCode !== null || child.signalCode !== null || (await new Promise((r) => child.once("exit", () => r(true))));
const requestOk = firstEnded && (await requestedAlertWindowComesUpPlaced());
const passed = [ok, requestOk].filter(Boolean).length;
console.log(`${passed} passed, ${2 - passed} failed`);
process.exit(passed === 2 ? 0 : 1);
