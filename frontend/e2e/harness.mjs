// Starts quillmar-test-host on a free loopback port with its own data folder,
// drives the pages in Debian's Chromium, and fails any test that saw a
// security-policy violation or an uncaught page error.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const CHROMIUM = process.env.QUILLMAR_CHROMIUM || "/usr/bin/chromium";

/**
 * How long a flow waits for the state it expects before it fails. Only a failing
 * run spends it; a passing run on a loaded two-core machine must never reach it.
 */
export const DEADLINE_MS = 60_000;

/** A cold start of the real program and its web engine, the slowest step on a loaded machine. */
export const START_DEADLINE_MS = 3 * DEADLINE_MS;

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export function hostBinary() {
  const fromArg = process.argv.indexOf("--host");
  const path = fromArg > 0 ? process.argv[fromArg + 1] : process.env.QUILLMAR_TEST_HOST;
  if (!path) throw new Error("give the quillmar-test-host binary with --host <path> or QUILLMAR_TEST_HOST");
  return path;
}

/**
 * The demo machine's cache, one for every host of a run: each host only adds the events since the
 * newest one, where a cache of its own would generate the whole machine again.
 */
let demoCache = null;
function sharedDemoCache() {
  demoCache ??= mkdtempSync(join(tmpdir(), "quillmar-e2e-cache-"));
  return demoCache;
}

/** Removes the hosts' shared demo machine, once no host runs. */
export function removeDemoCache() {
  if (demoCache) rmSync(demoCache, { recursive: true, force: true });
  demoCache = null;
}

/**
 * One host process with a fresh data folder and its own token; resolves once it prints its port.
 * `extraEnv` adds to its environment, `extraArgs` to its command line (start-up arguments).
 */
export async function startHost(binary, extraEnv = {}, extraArgs = []) {
  const data = mkdtempSync(join(tmpdir(), "quillmar-e2e-"));
  const token = randomBytes(24).toString("hex");
  // The host reads its user folders (Downloads, Documents) from this home only.
  const env = {
    ...process.env,
    XDG_DATA_HOME: data,
    HOME: data,
    XDG_CONFIG_HOME: join(data, ".config"),
    XDG_CACHE_HOME: sharedDemoCache(),
    ...extraEnv,
  };
  const child = spawn(binary, ["--port", "0", "--token", token, ...extraArgs], { env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stderr.on("data", (d) => (log += d));
  const port = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`the test host did not start:\n${out}\n${log}`)), 60_000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the test host ended with ${code}:\n${out}\n${log}`));
    });
  });
  child.removeAllListeners("exit");
  return {
    base: `http://127.0.0.1:${port}`,
    token,
    /** The host's home and data folder, for flows that arrange files in it. */
    home: data,
    async invoke(window, command, args = {}) {
      const r = await fetch(`http://127.0.0.1:${port}/invoke`, {
        method: "POST",
        headers: { "content-type": "application/json", "x-quillmar-token": token },
        body: JSON.stringify({ window, command, args }),
      });
      return r.json();
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => {
        if (child.exitCode !== null) return r();
        const t = setTimeout(() => {
          child.kill("SIGKILL");
          r();
        }, 3000);
        child.on("exit", () => {
          clearTimeout(t);
          r();
        });
      });
      rmSync(data, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
}

/**
 * A browser context that records policy violations and page errors of every page it opens.
 * It holds the host's token as a cookie, so its pages' requests carry it.
 */
export async function watchedContext(browser, host) {
  const context = await browser.newContext();
  // Every wait, click and navigation of its pages gets the same generous deadline.
  context.setDefaultTimeout(DEADLINE_MS);
  await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
  const problems = [];
  // The pages' errors and warnings (an error boundary logs what it caught), shown when a test fails.
  const consoleLines = [];
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      const list = (window.__cspViolations = window.__cspViolations || []);
      list.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  const watch = (page) => {
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
      const text = message.text();
      if (/Content Security Policy|Refused to (load|execute|apply)/i.test(text)) problems.push(`policy: ${text}`);
      if (message.type() === "error" || message.type() === "warning") consoleLines.push(`${message.type()}: ${text}`);
    });
  };
  context.on("page", watch);
  return {
    context,
    problems,
    consoleLines,
    async newPage() {
      const page = await context.newPage();
      return page;
    },
    async collectViolations() {
      for (const page of context.pages()) {
        try {
          const list = await page.evaluate(() => window.__cspViolations || []);
          for (const v of list) problems.push(`policy violation: ${v}`);
        } catch {
          // A page that navigated away or closed has nothing left to report.
        }
      }
      return problems;
    },
  };
}

/** Polls `check` until it answers something truthy or the deadline passes; answers its last answer. */
export async function poll(check, timeout = DEADLINE_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value || Date.now() > end) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Polls `check` until it answers something truthy, and answers that. Past the
 * deadline it fails with `message`, which may be a function that tells what was
 * last seen (it gets check's last answer).
 */
export async function until(check, message, timeout = DEADLINE_MS) {
  const value = await poll(check, timeout);
  if (!value) throw new Error(typeof message === "function" ? await message(value) : message);
  return value;
}

/** Waits until the recorded `calls` of a page hold `command`, and answers the first such call. */
export function commandSent(calls, command) {
  return until(
    () => calls.find((c) => c.command === command),
    () => `the page never sent ${command}; it sent ${JSON.stringify(calls.map((c) => c.command))}`,
  );
}

/** Resolves once the host has registered the page's listener for `event`. */
export function listenerRegistered(page, event) {
  const registered = page.waitForResponse((response) => {
    const request = response.request();
    if (request.method() !== "POST" || new URL(request.url()).pathname !== "/invoke") return false;
    const body = request.postDataJSON();
    return body?.command === "event.listen" && body?.args?.event === event;
  });
  // A flow that fails before awaiting this must fail alone, not end the whole run.
  registered.catch(() => {});
  return registered;
}

/**
 * How the text of each element `locator` matches is laid out: its text, the number of lines it takes,
 * and the words that a line break cuts in two.
 */
export function textLayout(locator) {
  return locator.evaluateAll((elements) =>
    elements.map((element) => {
      const tops = new Set();
      const broken = [];
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const match of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, match.index);
          range.setEnd(node, match.index + match[0].length);
          // One box per line the word lies on; boxes of one line share their top.
          const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (lines.size > 1) broken.push(match[0]);
          for (const top of lines) tops.add(top);
        }
      }
      return { text: element.textContent.trim(), lines: tops.size, broken };
    }),
  );
}

/** What each open page of the context last showed: its address and the end of its text. */
async function lastSeen(context) {
  const lines = [];
  for (const page of context.pages()) {
    // A page that hangs must not hang the report as well.
    const text = await Promise.race([
      page.evaluate(() => document.body?.innerText ?? "").catch((error) => `(could not read the page: ${error.message})`),
      new Promise((r) => setTimeout(() => r("(the page did not answer)"), 10_000).unref()),
    ]);
    const tail = text.length > 1500 ? `...${text.slice(-1500)}` : text;
    lines.push(`  last seen at ${page.url()}:\n    ${tail.replace(/\n/g, "\n    ")}`);
  }
  return lines;
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}

/** Runs the tests in order, each with its own host and browser context; prints a closing count. */
export async function run(tests) {
  const binary = hostBinary();
  const only = process.env.QUILLMAR_E2E_ONLY;
  const browser = await launchBrowser();
  let passed = 0;
  let failed = 0;
  try {
    for (const [name, body] of tests) {
      if (only && !name.includes(only)) continue;
      const started = Date.now();
      const host = await startHost(binary);
      const hostUp = Date.now();
      const watched = await watchedContext(browser, host);
      try {
        await body({ host, ...watched });
        const problems = await watched.collectViolations();
        if (problems.length > 0) throw new Error(problems.join("\n"));
        passed++;
        console.log(`ok - ${name} (host ${hostUp - started} ms, test ${Date.now() - hostUp} ms)`);
      } catch (error) {
        failed++;
        console.log(`not ok - ${name}\n  ${String(error?.stack || error).replace(/\n/g, "\n  ")}`);
        for (const line of watched.consoleLines.slice(-20)) console.log(`  page ${line.replace(/\n/g, "\n    ")}`);
        for (const line of await lastSeen(watched.context)) console.log(line);
      } finally {
        await watched.context.close().catch(() => {});
        await host.stop();
      }
    }
  } finally {
    await browser.close();
    removeDemoCache();
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}
