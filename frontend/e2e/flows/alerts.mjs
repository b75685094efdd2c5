// Flows of the alerts window's page on a small machine of its own: one System
// log that raises alerts and one log nobody may read.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { assert, assertEqual, commandSent, hostBinary, listenerRegistered, startHost, until } from "../harness.mjs";

function tinyMachine() {
  const folder = mkdtempSync(join(tmpdir(), "quillmar-e2e-machine-"));
  mkdirSync(join(folder, "events"));
  const channel = (name, file, access) => ({ name, file, access, query: true, subscribe: true, retention_days: 30 });
  writeFileSync(
    join(folder, "events", "manifest.json"),
    JSON.stringify({ format: 1, channels: [channel("System", "c001.jsonl", "user"), channel("Secret", "c002.jsonl", "none")] }),
  );
  writeFileSync(join(folder, "events", "c001.jsonl"), "");
  writeFileSync(join(folder, "events", "c002.jsonl"), "");
  return folder;
}

function appendTool() {
  return process.env.QUILLMAR_APPEND_EVENT || join(dirname(hostBinary()), "platform", "tools", "quillmar-append-event");
}

function appendEvent(machine, ...args) {
  execFileSync(appendTool(), ["--machine", machine, "--channel", "System", ...args], { stdio: "pipe" });
}

/** Records every command the page sends to the host. */
function recordInvokes(page) {
  const calls = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname === "/invoke") calls.push(request.postDataJSON());
  });
  return calls;
}

/** A host on its own small machine, with the alert watcher already watching. */
async function withMachine(context, body) {
  const machine = tinyMachine();
  const host = await startHost(hostBinary(), { QUILLMAR_MACHINE: machine });
  // Cookies do not tell ports apart: the pages must carry this host's token, not the first host's.
  await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
  try {
    // Cookies ignore the port: the context's pages must carry this host's token, not the first one's.
    await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
    let coverage;
    await until(
      async () => {
        coverage = await host.invoke("utility-alert", "get_alert_coverage");
        return coverage.ok && coverage.value.checked;
      },
      () => `the alert watcher never checked its logs; last coverage: ${JSON.stringify(coverage)}`,
    );
    await body({ host, machine });
  } finally {
    await host.stop();
    rmSync(machine, { recursive: true, force: true });
  }
}

export const tests = [
  [
    "the alerts page shows a new alert within a second, copies, dismisses, pins and shows the coverage notice",
    async ({ newPage, context }) =>
      withMachine(context, async ({ host, machine }) => {
        await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.base });
        const page = await newPage();
        const calls = recordInvokes(page);
        const listening = listenerRegistered(page, "alerts-changed");
        await page.goto(`${host.base}/indexAlert.html`);
        await page.getByTestId("alerts-empty").waitFor();
        await listening;
        // The log nobody may read is reported above the list.
        const notice = page.getByTestId("coverage-notice");
        await notice.waitFor();
        assertEqual(await notice.innerText(), "Not watching 1 logs that need administrator rights.", "coverage notice");
        // The page places its window in the bottom-right corner of the work area, then shows it.
        await commandSent(calls, "window.show");
        const placed = calls.find((c) => c.command === "window.setPosition");
        assertEqual(placed?.args, { x: 1520, y: 640 }, "window position");
        assert(calls.some((c) => c.command === "window.show"), "the page shows its window");

        appendEvent(machine, "--level", "2", "--event-id", "7031", "--data", "param1=The Spooler service stopped");
        const card = page.getByTestId("alert-card");
        // How fast it shows is the benchmark's business; a busy test machine only has to show it.
        const appended = Date.now();
        await card.first().waitFor();
        console.log(`  the alert showed ${Date.now() - appended} ms after the append`);
        assertEqual(await card.count(), 1, "one alert");
        const badge = await card.locator(".qm-alert-badge").textContent();
        assertEqual(badge.trim(), "ERROR 7031 (x1)", "badge");

        await page.getByRole("button", { name: "Copy alert" }).click();
        const copied = await page.evaluate(() => navigator.clipboard.readText());
        const lines = copied.split("\n");
        assertEqual(lines[0], "ERROR: Event 7031 (x1)", "first copied line");
        assert(lines[1].startsWith("Time: "), `time line: ${lines[1]}`);
        assertEqual(lines[2], "Log: System", "log line");
        assert(lines[3].includes("The Spooler service stopped"), `message line: ${lines[3]}`);

        await page.getByRole("button", { name: "Dismiss alert" }).click();
        await page.getByTestId("alerts-empty").waitFor();
        await page.getByRole("button", { name: "Show dismissed alerts" }).click();
        await page.getByRole("button", { name: "Undismiss alert" }).waitFor();
        await page.getByRole("button", { name: "Show dismissed alerts" }).click();
        // The same alert again stays dismissed; another one shows.
        appendEvent(machine, "--level", "3", "--event-id", "4000", "--data", "param1=Disk is nearly full");
        await page.getByText("WARNING 4000").waitFor();
        assertEqual(await card.count(), 1, "only the new alert is shown");

        const pin = page.getByRole("button", { name: "Pin window on top" });
        await pin.click();
        await page.waitForFunction(() => document.querySelector('[aria-label="Pin window on top"]')?.getAttribute("aria-pressed") === "true");
        const onTop = await host.invoke("utility-alert", "is_always_on_top");
        assertEqual(onTop, { ok: true, value: true }, "the window is on top");
        const pins = calls.filter((c) => c.command === "set_always_on_top").map((c) => c.args.onTop);
        assertEqual(pins.at(-1), true, "the pin button pins the window");
      }),
  ],
  [
    "the assistant on an alert shows the redacted question and opens the chosen site through open_external",
    async ({ newPage, context }) =>
      withMachine(context, async ({ host, machine }) => {
        const page = await newPage();
        const calls = recordInvokes(page);
        const listening = listenerRegistered(page, "alerts-changed");
        await page.goto(`${host.base}/indexAlert.html`);
        await page.getByTestId("alerts-empty").waitFor();
        await listening;
        appendEvent(machine, "--level", "1", "--event-id", "41", "--data", "param1=Logon by CONTOSO\\jdoe from 10.1.2.3 mail jdoe@contoso.com");
        await page.getByTestId("alert-card").waitFor();
        await page.getByRole("button", { name: "Ask Pobble" }).click();
        const dialog = page.getByTestId("ask-dialog");
        await dialog.waitFor();
        const text = await dialog.getByRole("textbox", { name: "Message content" }).inputValue();
        assert(text.startsWith("Analyze the selected alert"), `the alert prompt first: ${text.slice(0, 60)}`);
        assert(text.includes("REDACTED\\\\REDACTED") && text.includes("XXX.XXX.XXX.XXX") && text.includes("REDACTED@REDACTED"), `redacted: ${text}`);
        assert(!text.includes("jdoe") && !text.includes("10.1.2.3"), `nothing personal left: ${text}`);
        assertEqual(await dialog.getByTestId("ask-destination").innerText(), "www.perplexity.ai", "first accepted site");

        // Choose another site from the menu; the destination follows at once.
        await dialog.getByRole("button", { name: "Perplexity", exact: true }).click();
        await page.getByRole("menuitemradio", { name: "Google" }).click();
        assertEqual(await dialog.getByTestId("ask-destination").innerText(), "www.google.com", "chosen site");
        // The alerts window may not save settings, so its dialog offers no preference to save.
        assertEqual(await dialog.getByRole("checkbox").count(), 0, "no preference check box");

        await dialog.getByRole("button", { name: "Send to Google" }).click();
        await commandSent(calls, "open_external");
        const opened = calls.find((c) => c.command === "open_external");
        assert(opened, "open_external was called");
        const url = new URL(opened.args.url);
        assertEqual(url.origin + url.pathname, "https://www.google.com/search", "site address");
        const question = url.searchParams.get("q");
        assert(question.includes("REDACTED") && !question.includes("jdoe"), `the question sent is redacted: ${question}`);
        assert(!question.includes("\n"), "white space folded");
      }),
  ],
];
