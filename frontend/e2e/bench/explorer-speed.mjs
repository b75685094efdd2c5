// Measures the Events grid in Chromium against quillmar-test-host on the demo machine:
// how soon the first rows show after navigation (host read included), and the frame
// times while scrolling through 10,000 rows. A measurement, not a test: it prints figures.
// Usage: node e2e/bench/explorer-speed.mjs --host <path to quillmar-test-host>
import { hostBinary, launchBrowser, removeDemoCache, startHost } from "../harness.mjs";

const ROWS = '[data-testid="grid-row"]';

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function firstRowsAfterNavigation(page, base) {
  // The application is loaded on another page; the clock starts with the in-app navigation.
  await page.goto(`${base}/settings/appearance`);
  await page.getByTestId("settings-page").waitFor();
  const ms = await page.evaluate(
    (selector) =>
      new Promise((resolve) => {
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (document.querySelector(selector)) {
            observer.disconnect();
            const end = performance.now();
            // The host's share: the longest command answer within the span.
            const host = performance
              .getEntriesByType("resource")
              .filter((e) => e.name.endsWith("/invoke") && e.startTime >= start && e.responseEnd <= end)
              .reduce((m, e) => Math.max(m, e.duration), 0);
            resolve({ total: end - start, host });
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
        // The router follows the history entry as it would a link.
        history.pushState(null, "", "/data/EVENT_LOGS");
        dispatchEvent(new PopStateEvent("popstate"));
      }),
    ROWS,
  );
  return ms;
}

async function coldLoad(page, base) {
  await page.goto(`${base}/data/EVENT_LOGS`);
  await page.locator(ROWS).first().waitFor({ timeout: 30_000 });
  return page.evaluate(() => performance.now());
}

async function scrollFrames(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const scroller = document.querySelector('[data-testid="data-grid"]');
        const deltas = [];
        let last = performance.now();
        const step = Math.max(200, Math.ceil((scroller.scrollHeight - scroller.clientHeight) / 900));
        const frame = (now) => {
          deltas.push(now - last);
          last = now;
          if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) {
            resolve({ deltas: deltas.slice(1), step, rows: Number(scroller.getAttribute("aria-rowcount")) - 1 });
            return;
          }
          scroller.scrollTop += step;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame((now) => {
          last = now;
          requestAnimationFrame(frame);
        });
      }),
  );
}

const host = await startHost(hostBinary());
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  // The host answers only requests that carry its token.
  await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
  const page = await context.newPage();
  // Warm the host's own caches of the demo machine once, as a running program has.
  await host.invoke("main", "list_event_channels");

  const navigation = [];
  for (let i = 0; i < 5; i++) {
    const fresh = await context.newPage();
    navigation.push(await firstRowsAfterNavigation(fresh, host.base));
    await fresh.close();
  }
  const cold = await coldLoad(page, host.base);

  // 10,000 rows: every level, then one older page.
  await page.getByRole("button", { name: "Clear filters" }).click();
  await page.getByRole("button", { name: "Load 5,000 older events" }).waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Load 5,000 older events" }).click();
  await page.getByTestId("read-notes").getByText(/10,000 events/).waitFor({ timeout: 30_000 });
  await page.locator(ROWS).first().waitFor();
  // Where the scrolling's time goes, as the browser counts it (less swayed by other work on the machine than frame times).
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const scroll = await scrollFrames(page);
  const after = await metrics();
  const spent = (name) => ((after[name] - before[name]) * 1000) / scroll.deltas.length;
  const sorted = [...scroll.deltas].sort((a, b) => a - b);

  const fmt = (n) => n.toFixed(1);
  const totals = navigation.map((n) => n.total).sort((a, b) => a - b);
  console.log(
    `first rows after in-app navigation to Events (ms, 5 runs): ${navigation.map((n) => `${fmt(n.total)} (host ${fmt(n.host)})`).join(", ")}; median ${fmt(totals[2])}`,
  );
  console.log(`first rows on a cold page load of Events (ms since navigation start): ${fmt(cold)}`);
  console.log(
    `scrolling ${scroll.rows} rows, ${scroll.step} px a frame, ${sorted.length} frames: p50 ${fmt(percentile(sorted, 50))} ms, p95 ${fmt(percentile(sorted, 95))} ms, p99 ${fmt(percentile(sorted, 99))} ms, max ${fmt(sorted.at(-1))} ms`,
  );
  console.log(
    `  per frame: script ${fmt(spent("ScriptDuration"))} ms, style ${fmt(spent("RecalcStyleDuration"))} ms, layout ${fmt(spent("LayoutDuration"))} ms, all tasks ${fmt(spent("TaskDuration"))} ms`,
  );
  await context.close();
} finally {
  await browser.close();
  await host.stop();
  removeDemoCache();
}
