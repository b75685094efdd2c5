// Flows of the application shell, the settings page and the alerts page.
import { assert, assertEqual, listenerRegistered, until } from "../harness.mjs";

const path = (page) => new URL(page.url()).pathname;
const search = (page) => new URL(page.url()).search;

async function waitForPath(page, expected) {
  await page.waitForFunction((p) => location.pathname === p, expected);
}

async function settingsDocument(host) {
  const reply = await host.invoke("main", "read_settings");
  assert(reply.ok, `read_settings failed: ${JSON.stringify(reply)}`);
  return reply.value === null ? null : JSON.parse(reply.value);
}

// The test id each page draws.
function pageTestId(route) {
  if (route.startsWith("/toolbox/")) return "toolbox-page";
  return "data-explorer";
}

export const tests = [
  [
    "the main page draws its shell under a frozen Object.prototype",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/`);
      await waitForPath(page, "/dashboard");
      await page.getByRole("button", { name: "App menu" }).waitFor();
      await page.getByRole("button", { name: "Minimize" }).waitFor();
      await page.getByRole("button", { name: "Hide to tray" }).waitFor();
      const frozen = await page.evaluate(() => Object.isFrozen(Object.prototype));
      assert(frozen, "Object.prototype is frozen as in the real window");
      // The start-up check runs from its own file, after the application drew.
      const checked = await page.evaluate(() => [...document.scripts].some((s) => s.src.endsWith("/startup-check.js")));
      assert(checked, "startup-check.js is loaded");
      const drawn = await page.evaluate(() => document.getElementById("root").childElementCount > 0);
      assert(drawn, "the application drew into #root");
    },
  ],
  [
    "routes and redirects",
    async ({ host, newPage }) => {
      const page = await newPage();
      const cases = [
        ["/index.html", "/dashboard"],
        ["/settings", "/settings/appearance"],
        ["/data/event_logs", "/data/EVENT_LOGS"],
        ["/data", "/data/EVENT_LOGS"],
        ["/toolbox", "/toolbox/applications"],
        ["/toolbox/pinned", "/toolbox/applications"],
        ["/settings/nope", "/settings/appearance"],
      ];
      for (const [from, to] of cases) {
        await page.goto(`${host.base}${from}`);
        await waitForPath(page, to);
      }
      // The last visited sub-page is remembered per section.
      await page.goto(`${host.base}/settings/devtools`);
      await page.getByTestId("settings-page").waitFor();
      await page.goto(`${host.base}/settings`);
      await waitForPath(page, "/settings/devtools");
      await page.goto(`${host.base}/data/EVENT_LOGS/extra`);
      await page.getByTestId("not-found").waitFor();
      await page.goto(`${host.base}/no/such/page`);
      await page.getByTestId("not-found").waitFor();
      await page.getByRole("link", { name: "Open the Dashboard" }).click();
      await waitForPath(page, "/dashboard");
      for (const route of ["/data/SERVICE_INFO", "/toolbox/security"]) {
        await page.goto(`${host.base}${route}`);
        await page.getByTestId(pageTestId(route)).waitFor();
        assertEqual(path(page), route, "route kept");
      }
      for (const [route, testId] of [["/flagged", "flagged-page"], ["/dashboard", "dashboard-page"]]) {
        await page.goto(`${host.base}${route}`);
        await page.getByTestId(testId).waitFor();
        assertEqual(path(page), route, "route kept");
      }
    },
  ],
  [
    "the settings filter narrows the sections and keeps its text in the address",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/settings/prompts?q=alert`);
      await page.getByTestId("setting-ALERT_WINDOW_LOCATION").waitFor();
      const rows = await page.locator('[data-testid^="setting-"]').evaluateAll((els) => els.map((e) => e.dataset.testid));
      assertEqual(rows, ["setting-ALERT_WINDOW_LOCATION", "setting-ALERT_WINDOW_ON_TOP", "setting-SEARCH_PROMPT_ALERT_PAGE"], "rows shown");
      assertEqual(await page.locator("#log-folder-title").count(), 0, "no panels while filtering");
      const filter = page.getByRole("searchbox", { name: "Filter settings..." });
      await filter.fill("no such setting at all");
      await page.getByTestId("settings-empty").waitFor();
      assertEqual(await page.getByTestId("settings-empty").textContent(), 'No settings found matching "no such setting at all"', "empty text");
      assertEqual(new URL(page.url()).searchParams.get("q"), "no such setting at all", "q follows the filter");
      await filter.fill("   ");
      await page.locator("#log-folder-title").waitFor();
      assertEqual(search(page), "", "an empty filter clears the query");
    },
  ],
  [
    "a setting is saved through write_settings and read back after a reload",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/settings/appearance`);
      const select = page.getByTestId("setting-DATE_FORMAT").locator("select");
      await select.waitFor();
      await page.waitForFunction(() => !!document.querySelector('[data-testid="setting-DATE_FORMAT"] select'));
      await select.selectOption("DD/MM/YYYY");
      await page.getByTestId("setting-DATE_FORMAT").getByRole("button", { name: "Restore default" }).waitFor();
      const doc = await settingsDocument(host);
      assertEqual(doc?.settings?.DATE_FORMAT?.value, "DD/MM/YYYY", "stored value");
      assertEqual(doc?.v, 1, "document version");
      // The site list is fetched once per page load and written through the same queue
      // (when the host offers the command at all).
      if ((await host.invoke("main", "get_remote_search_endpoints")).ok) {
        let doc;
        const listed = await until(
          async () => {
            doc = await settingsDocument(host);
            return typeof doc?.settings?.SEARCH_ENDPOINTS?.value === "string";
          },
          () => `the site list was never saved; the settings hold ${JSON.stringify(doc)}`,
        );
        assert(listed, "the site list was refreshed once at start");
      }
      await page.reload();
      await page.getByTestId("setting-DATE_FORMAT").getByRole("button", { name: "Restore default" }).waitFor();
      assertEqual(await page.getByTestId("setting-DATE_FORMAT").locator("select").inputValue(), "DD/MM/YYYY", "value after reload");
      await page.getByTestId("setting-DATE_FORMAT").getByRole("button", { name: "Restore default" }).click();
      await page.waitForFunction(() => !document.querySelector('[data-testid="setting-DATE_FORMAT"] button'));
      assertEqual((await settingsDocument(host))?.settings?.DATE_FORMAT?.value, "YYYY-MM-DD", "default saved as a value");
    },
  ],
  [
    "a switch shows what is in effect, not the raw text",
    async ({ host, newPage }) => {
      const at = "2026-03-25T13:45:30.123Z";
      const contents = JSON.stringify({ settings: { ALERT_WINDOW_ON_TOP: { modifiedAt: at, value: "1" }, HIDE_KNOWN_NOISE: { modifiedAt: at, value: "1" } }, v: 1 }, null, 2);
      const written = await host.invoke("main", "write_settings", { contents });
      assert(written.ok, "seeded the document");
      const page = await newPage();
      await page.goto(`${host.base}/settings/appearance`);
      const onTop = page.getByTestId("switch-ALERT_WINDOW_ON_TOP");
      await page.getByTestId("setting-ALERT_WINDOW_ON_TOP").getByRole("button", { name: "Restore default" }).waitFor();
      assertEqual(await onTop.getAttribute("aria-checked"), "false", "on-top off for \"1\"");
      assertEqual(await page.getByTestId("switch-HIDE_KNOWN_NOISE").getAttribute("aria-checked"), "true", "noise hidden for \"1\"");
      await onTop.click();
      await page.waitForFunction(() => document.querySelector('[data-testid="switch-ALERT_WINDOW_ON_TOP"]')?.getAttribute("aria-checked") === "true");
      const doc = await settingsDocument(host);
      assertEqual(doc.settings.ALERT_WINDOW_ON_TOP.value, "true", "switch saved true");
    },
  ],
  [
    "the language switch reaches the page and survives a reload",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/settings/appearance`);
      await page.getByRole("button", { name: "App menu" }).click();
      await page.getByTestId("language-menu").click();
      await page.getByRole("menuitemcheckbox", { name: "Deutsch" }).click();
      await page.getByRole("heading", { name: "Einstellungen" }).waitFor();
      assertEqual(await page.evaluate(() => localStorage.getItem("quillmar-language")), "de", "stored language");
      assertEqual(await page.evaluate(() => document.documentElement.lang), "de", "document language");
      await page.reload();
      await page.getByRole("heading", { name: "Einstellungen" }).waitFor();
      await page.getByRole("button", { name: "App-Menü" }).waitFor();
    },
  ],
  [
    "a theme change in the main window reaches the alerts window's page",
    async ({ host, newPage }) => {
      const alert = await newPage();
      await alert.goto(`${host.base}/indexAlert.html`);
      await alert.getByRole("button", { name: "Hide to tray" }).waitFor();
      const main = await newPage();
      await main.goto(`${host.base}/dashboard`);
      await main.getByRole("button", { name: "App menu" }).click();
      await main.getByRole("menuitem", { name: "Appearance" }).click();
      await main.getByTestId("appearance-dialog").waitFor();
      await main.getByTestId("appearance-dialog").getByRole("radio", { name: "Dark" }).click();
      await main.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      await alert.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      await main.getByTestId("appearance-dialog").getByRole("radio", { name: "Light" }).click();
      await alert.waitForFunction(() => document.documentElement.dataset.theme === "light");
    },
  ],
  [
    "the alerts page runs under its nonce policy",
    async ({ host, newPage }) => {
      const page = await newPage();
      const response = await page.goto(`${host.base}/indexAlert.html`);
      const policy = response.headers()["content-security-policy"] || "";
      const nonce = /'nonce-(\d+)'/.exec(policy)?.[1];
      assert(nonce, `a style nonce in the policy: ${policy}`);
      await page.getByRole("button", { name: "Hide to tray" }).waitFor();
      const styled = await page.evaluate(() => getComputedStyle(document.getElementById("root")).width);
      assertEqual(styled, "400px", "the page's own style element applied");
    },
  ],
  [
    "a page request from the alerts window opens settings with its query",
    async ({ host, newPage }) => {
      const page = await newPage();
      // The request reaches the page only once the host has its event stream and its listener.
      const stream = page.waitForResponse((r) => new URL(r.url()).pathname === "/events");
      const listening = listenerRegistered(page, "navigate-to-settings");
      await page.goto(`${host.base}/dashboard`);
      await page.getByTestId("dashboard-page").waitFor();
      await Promise.all([stream, listening]);
      const sent = await host.invoke("utility-alert", "event.emitTo", { target: "main", event: "navigate-to-settings", payload: { page: "appearance", query: "alert" } });
      assert(sent.ok, `emitTo: ${JSON.stringify(sent)}`);
      await waitForPath(page, "/settings/appearance");
      assertEqual(new URL(page.url()).searchParams.get("q"), "alert", "query");
      await page.getByTestId("setting-ALERT_WINDOW_LOCATION").waitFor();
    },
  ],
];
