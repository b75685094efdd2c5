// The real program in a real window under a virtual display: waits until the
// page has drawn and talked to the host, then saves a screenshot and checks
// that the shell (not the start-up check's message) is on screen.
// With --pages it then shows the main pages one after another (a second launch
// hands `--page` over; the flagged page is opened through the command search)
// and saves a screenshot of each.
// Then it works the window as a person would: double clicks on the title bar
// maximize and restore it, the bottom-right corner resizes it and the bar moves it.
// Usage: node e2e/window.mjs --program <quillmar> --out <folder> [--pages]
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEADLINE_MS, START_DEADLINE_MS, poll, until } from "./harness.mjs";
import { displaySize, doubleClick, geometryOf, isMaximized, windowTitled, withButtonHeld } from "./pointer.mjs";
import { pngOf, screenshot } from "./screen.mjs";

const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
};
const program = arg("--program");
const out = arg("--out") || ".";
if (!program) throw new Error("give the program with --program <path>");
if (!process.env.DISPLAY) throw new Error("run under xvfb-run");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const data = mkdtempSync(join(tmpdir(), "quillmar-window-"));
// The desktop's double-click time, longer than the toolkit's 400 ms: a starved CI machine can
// stretch the 300 ms between the presses of a double click past that, which no person sees.
mkdirSync(join(data, "config", "gtk-3.0"), { recursive: true });
writeFileSync(join(data, "config", "gtk-3.0", "settings.ini"), "[Settings]\ngtk-double-click-time=1000\n");
const env = { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(data, "config"), QUILLMAR_LOG: "trace" };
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

function save(name, shot) {
  const file = join(out, `${name}.png`);
  writeFileSync(file, pngOf(shot.width, shot.height, shot.rgb));
  return file;
}

const near = (rgb, i, [r, g, b], tolerance) =>
  Math.abs(rgb[i] - r) <= tolerance && Math.abs(rgb[i + 1] - g) <= tolerance && Math.abs(rgb[i + 2] - b) <= tolerance;

/**
 * What of the shell a screenshot shows. The app-menu mascot is drawn in the brand blue; the
 * start-up check's failure message is plain black on white. The current page's entry in the
 * side bar is tinted with the primary colour; a page that did not route (or did not draw at
 * all) has no such entry. The Dashboard's bars are the primary colour over a white card.
 */
function shellOn(shot) {
  let blue = 0;
  let current = 0;
  let bars = 0;
  for (let i = 0; i < shot.rgb.length; i += 3) {
    if (near(shot.rgb, i, [37, 99, 235], 12)) blue++;
    if (near(shot.rgb, i, [217, 225, 245], 6)) current++;
    if (near(shot.rgb, i, [63, 105, 221], 12)) bars++;
  }
  return { blue, current, bars };
}

/** How many pixels differ between two screenshots. */
function changedPixels(a, b) {
  let changed = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) changed++;
  }
  return changed;
}

// A blinking caret or a spinner's tick changes a few hundred pixels; a page that draws changes many more.
const SMALL_CHANGE = 400;
const STILL_MS = 1500;

/** The screen once it differs from `previous`, i.e. the window drew something new. */
async function changedFrom(previous, what) {
  let shot = screenshot();
  await until(
    () => changedPixels((shot = screenshot()), previous) > SMALL_CHANGE,
    () => `${what}: the window did not change (last screenshot: ${save(`${what}-unchanged`, shot)})`,
  );
  return shot;
}

/** The screen once it has stopped drawing: no more than small changes for a while. */
async function settled(from, what) {
  let last = from;
  let stillSince = Date.now();
  const still = await poll(async () => {
    await sleep(250);
    const shot = screenshot();
    if (changedPixels(shot, last) > SMALL_CHANGE) stillSince = Date.now();
    last = shot;
    return Date.now() - stillSince >= STILL_MS;
  });
  // The pictures are for people; a window that keeps drawing is still worth a look.
  if (!still) console.log(`note: ${what} was still drawing after ${DEADLINE_MS / 1000} s`);
  return last;
}

/** Saves the screen as `name`.png once the new page drew and finished its reads and charts. */
async function saveWhenChanged(name, previous) {
  const shot = await settled(await changedFrom(previous, name), name);
  console.log(`screenshot: ${save(name, shot)}`);
  return shot;
}

async function pageScreenshots(start) {
  // The start page is the Dashboard, already drawn with its charts.
  console.log(`screenshot: ${save("dashboard", start)}`);
  let shot = start;
  for (const [page, name] of [
    ["event-logs", "data-explorer"],
    ["settings", "settings"],
  ]) {
    if (page === "settings") {
      // The alerts window is up when the later launch brings the main window to the front: it is
      // then behind the main window, where a new alert's window also comes up.
      execFileSync(program, ["--show-window", "alert"], { env, timeout: DEADLINE_MS });
      await until(() => windowTitled("Quillmar Alerts"), "no visible window titled Quillmar Alerts");
      shot = await settled(screenshot(), "the alerts window");
    }
    execFileSync(program, ["--page", page], { env, timeout: DEADLINE_MS });
    shot = await saveWhenChanged(name, shot);
  }
  // No start-up argument names the flagged page: open it as a person would, through the command
  // search, in the main window (found by its title: the alerts window has the same class).
  const main = await until(() => windowTitled("Quillmar"), "no visible window titled Quillmar");
  execFileSync("xdotool", ["windowactivate", "--sync", main], { timeout: DEADLINE_MS });
  execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+k"]);
  shot = await settled(await changedFrom(shot, "command-search"), "the command search");
  execFileSync("xdotool", ["type", "--delay", "50", "Flagged"]);
  // Enter picks whatever the list shows: let it filter on every letter typed first.
  shot = await settled(await changedFrom(shot, "command-search-typed"), "the command search");
  execFileSync("xdotool", ["key", "Return"]);
  await saveWhenChanged("flagged", shot);
  // Out of the way of the frame's tests; closing it only hides it.
  execFileSync("wmctrl", ["-F", "-c", "Quillmar Alerts"]);
  await until(() => !windowTitled("Quillmar Alerts"), "the alerts window did not close");
}

/** The host has answered `op` of the main window since the log held `since` characters. */
const answered = (op, since) => () => ({ done: output.indexOf(`IPC: main answered ${op} (ok)`, since) >= 0, seen: output.slice(since).slice(-600) });

/** How much the program has logged, once what it wrote so far has come in. */
async function logLength() {
  await new Promise((resolve) => setImmediate(resolve));
  return output.length;
}

/** The operations the main window's page asked of its window since the log held `since` characters. */
const windowCalls = (since) => [...output.slice(since).matchAll(/IPC: main called (window\.\w+)/g)].map((m) => m[1]);

/** The title bar's empty middle, below the top edge that resizes. */
const onBar = (g) => [g.x + Math.round(g.width / 2), g.y + 16];

/** Each double click on the title bar toggles the window between maximized and its size before. */
async function doubleClicksToggle(id, timings) {
  const normal = geometryOf(id);
  for (const [i, [pressMs, gapMs]] of timings.entries()) {
    const maximize = i % 2 === 0;
    const since = await logLength();
    doubleClick(...onBar(geometryOf(id)), pressMs, gapMs);
    let seen;
    await until(
      () => {
        seen = { maximized: isMaximized(id), geometry: geometryOf(id) };
        const { width, height } = seen.geometry;
        return maximize ? seen.maximized && width > normal.width : !seen.maximized && width === normal.width && height === normal.height;
      },
      () =>
        `double click ${i + 1} (presses of ${pressMs} ms, ${gapMs} ms apart) did not ${maximize ? "maximize" : "restore"} the window; ` +
        `last saw ${JSON.stringify(seen)}; the page asked for ${JSON.stringify(windowCalls(since))}`,
    );
    console.log(`double click ${i + 1} (presses of ${pressMs} ms, ${gapMs} ms apart): ${maximize ? "maximized" : "restored"}`);
  }
}

/** Presses, double clicks and drags of a person work the frameless main window as they would a framed one. */
async function frameWorks() {
  const began = Date.now();
  const id = await until(() => windowTitled("Quillmar"), "no visible window titled Quillmar");
  // Presses held 50 to 100 ms, 100 to 200 ms apart: the page sees both and toggles.
  await doubleClicksToggle(id, [
    [50, 100],
    [100, 200],
    [75, 150],
    [60, 120],
  ]);

  // The bottom-right corner grows the window with the pointer.
  const before = geometryOf(id);
  const corner = [before.x + before.width - 2, before.y + before.height - 2];
  const grown = { width: before.width + 120, height: before.height + 90 };
  let since = await logLength();
  await withButtonHeld(corner, async (moveTo) => {
    // Held still until the resize has begun: it starts from where the pointer is then.
    const started = answered("window.startResizeDragging", since);
    await until(() => started().done, () => `the corner did not start a resize; the log since: ${started().seen}`);
    await moveTo(
      [corner[0] + 120, corner[1] + 90],
      () => {
        const g = geometryOf(id);
        return { done: g.width === grown.width && g.height === grown.height, seen: g };
      },
      `the corner drag did not grow the window from ${JSON.stringify(before)} to ${JSON.stringify(grown)}`,
    );
  });
  console.log(`corner drag: ${JSON.stringify(before)} -> ${JSON.stringify(geometryOf(id))}`);

  // A press on the bar moves the window once the pointer has gone past the drag threshold.
  const start = geometryOf(id);
  const grip = onBar(start);
  const towardsMiddle = [Math.sign(displaySize().width / 2 - (start.x + start.width / 2)) || 1, Math.sign(displaySize().height / 2 - (start.y + start.height / 2)) || 1];
  since = await logLength();
  await withButtonHeld(grip, async (moveTo) => {
    const past = [grip[0] + 20 * towardsMiddle[0], grip[1] + 20 * towardsMiddle[1]];
    await moveTo(past, answered("window.startDragging", since), "a drag past the threshold did not start a move");
    await moveTo(
      [past[0] + 60 * towardsMiddle[0], past[1] + 60 * towardsMiddle[1]],
      () => {
        const g = geometryOf(id);
        const moved = [(g.x - start.x) * towardsMiddle[0], (g.y - start.y) * towardsMiddle[1]];
        // Counted from where the pointer was when the move began, somewhere short of `past`.
        return { done: moved[0] >= 50 && moved[1] >= 50 && g.width === start.width, seen: g };
      },
      `the bar's drag did not move the window from ${JSON.stringify(start)}`,
    );
  });
  console.log(`title bar drag: ${JSON.stringify(start)} -> ${JSON.stringify(geometryOf(id))}`);

  // The window manager had the last press's release: the page still takes the next presses as new ones.
  await doubleClicksToggle(id, [
    [80, 180],
    [50, 100],
  ]);
  console.log(`the window's frame worked (${((Date.now() - began) / 1000).toFixed(1)} s)`);
}

let ok = false;
try {
  if (!(await waitFor("Page loaded in window: main", START_DEADLINE_MS))) throw new Error("the main page never loaded");
  // The application itself asks for its settings as soon as it runs.
  if (!(await waitFor("IPC: main answered read_settings (ok)", DEADLINE_MS))) throw new Error("the page's application never called the host");
  mkdirSync(out, { recursive: true });
  // The shell draws first, then the app-menu image and the Dashboard's charts as their reads
  // come in: on a busy machine that takes a while, so watch until all of it is there.
  let shot;
  let seen;
  await poll(() => {
    shot = screenshot();
    seen = shellOn(shot);
    return seen.blue >= 20 && seen.current >= 1000 && seen.bars >= 1000;
  });
  const file = save("main-window", shot);
  console.log(
    `screenshot: ${file} (${shot.width}x${shot.height}, ${seen.blue} brand-blue pixels, ${seen.current} current-page pixels, ${seen.bars} chart-bar pixels)`,
  );
  if (seen.blue < 20) throw new Error("the shell is not on screen");
  if (seen.current < 1000) throw new Error("no page of the navigation is showing");
  if (seen.bars < 1000) throw new Error("the Dashboard drew no chart");
  if (process.argv.includes("--pages")) await pageScreenshots(await settled(shot, "the Dashboard"));
  await frameWorks();
  ok = true;
} catch (error) {
  console.log(`not ok - ${error.message}\n${output.slice(-4000)}`);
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
console.log(ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
process.exit(ok ? 0 : 1);
