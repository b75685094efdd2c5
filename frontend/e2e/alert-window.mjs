// The real program under a virtual display: an event appended to its machine
// makes the alerts window appear, placed flush in its configured corner.
// Usage: node e2e/alert-window.mjs --program <quillmar> --append <quillmar-append-event> --out <folder>
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEADLINE_MS, START_DEADLINE_MS, poll } from "./harness.mjs";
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

const env = { ...process.env, XDG_DATA_HOME: data, QUILLMAR_MACHINE: machine, QUILLMAR_LOG: "trace" };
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

let ok = false;
try {
  if (!(await waitFor("Page loaded in window: main", START_DEADLINE_MS))) throw new Error("the main page never loaded");
  if (!(await waitFor("[alerts] Watching 1 of 1 channel(s)", DEADLINE_MS))) throw new Error("the alert watcher never watched System");
  if (alertWindowGeometry()) throw new Error("the alerts window is showing before any alert");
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
  if (output.includes("The alert page did not show its window")) throw new Error("the page did not show its own window");
  ok = true;
} catch (error) {
  console.log(`not ok - ${error.message}\n${output.slice(-4000)}`);
  writeFileSync(join(out, "alert-window.log"), output);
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
