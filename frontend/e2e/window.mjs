// The real program in a real window under a virtual display: waits until the
// page has drawn and talked to the host, then saves a screenshot and checks
// that the shell (not the start-up check's message) is on screen.
// With --pages it then shows the main pages one after another (a second launch
// hands `--page` over; the flagged page is opened through the command search)
// and saves a screenshot of each.
// Usage: node e2e/window.mjs --program <quillmar> --out <folder> [--pages]
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
const env = { ...process.env, XDG_DATA_HOME: data, QUILLMAR_LOG: "trace" };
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

/** Saves the screen as `name`.png once it differs from the previous shot, i.e. the new page drew. */
async function saveWhenChanged(name, previous) {
  let shot = screenshot();
  for (let i = 0; i < 40 && shot.rgb.equals(previous.rgb); i++) {
    await sleep(250);
    shot = screenshot();
  }
  if (shot.rgb.equals(previous.rgb)) throw new Error(`${name}: the window did not change`);
  // Let the page finish its reads and draw its charts before the picture is kept.
  await sleep(4000);
  shot = screenshot();
  const file = join(out, `${name}.png`);
  writeFileSync(file, pngOf(shot.width, shot.height, shot.rgb));
  console.log(`screenshot: ${file}`);
  return shot;
}

async function pageScreenshots(start) {
  // The start page is the Dashboard; give its charts time to draw.
  await sleep(4000);
  let shot = screenshot();
  writeFileSync(join(out, "dashboard.png"), pngOf(shot.width, shot.height, shot.rgb));
  console.log(`screenshot: ${join(out, "dashboard.png")}`);
  if (shot.rgb.equals(start.rgb)) console.log("note: the Dashboard looked the same as at start");
  for (const [page, name] of [
    ["event-logs", "data-explorer"],
    ["settings", "settings"],
  ]) {
    execFileSync(program, ["--page", page], { env, timeout: 30_000 });
    shot = await saveWhenChanged(name, shot);
  }
  // No start-up argument names the flagged page: open it as a person would, through the command search.
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--class", "quillmar", "windowactivate", "--sync"], { timeout: 15_000 });
  execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+k"]);
  await sleep(500);
  execFileSync("xdotool", ["type", "--delay", "50", "Flagged"]);
  await sleep(300);
  execFileSync("xdotool", ["key", "Return"]);
  await saveWhenChanged("flagged", shot);
}

let ok = false;
try {
  if (!(await waitFor("Page loaded in window: main", 60_000))) throw new Error("the main page never loaded");
  const loadedAt = Date.now();
  // The application itself asks for its settings as soon as it runs.
  if (!(await waitFor("IPC: main answered read_settings (ok)", 30_000))) throw new Error("the page's application never called the host");
  // Past the start-up check's five seconds, so its message would be showing if the page had not drawn.
  await sleep(Math.max(0, 5500 - (Date.now() - loadedAt)));
  const shot = screenshot();
  mkdirSync(out, { recursive: true });
  const file = join(out, "main-window.png");
  writeFileSync(file, pngOf(shot.width, shot.height, shot.rgb));
  // The app-menu mascot is drawn in the brand blue; the failure message is plain black on white.
  // The current page's entry in the side bar is tinted with the primary colour; a page
  // that did not route (or did not draw at all) has no such entry.
  const near = (i, [r, g, b], tolerance) =>
    Math.abs(shot.rgb[i] - r) <= tolerance && Math.abs(shot.rgb[i + 1] - g) <= tolerance && Math.abs(shot.rgb[i + 2] - b) <= tolerance;
  let blue = 0;
  let current = 0;
  for (let i = 0; i < shot.rgb.length; i += 3) {
    if (near(i, [37, 99, 235], 12)) blue++;
    if (near(i, [217, 225, 245], 6)) current++;
  }
  console.log(`screenshot: ${file} (${shot.width}x${shot.height}, ${blue} brand-blue pixels, ${current} current-page pixels)`);
  if (blue < 20) throw new Error("the shell is not on screen");
  if (current < 1000) throw new Error("no page of the navigation is showing");
  if (process.argv.includes("--pages")) await pageScreenshots(shot);
  ok = true;
} catch (error) {
  console.log(`not ok - ${error.message}\n${output.slice(-4000)}`);
} finally {
  try {
    execFileSync(program, ["--quit"], { env, timeout: 30_000 });
  } catch {
    child.kill("SIGKILL");
  }
  await sleep(500);
  if (child.exitCode === null) child.kill("SIGKILL");
  rmSync(data, { recursive: true, force: true });
}
console.log(ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
process.exit(ok ? 0 : 1);
