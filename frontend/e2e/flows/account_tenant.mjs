// Flows of the account area against a host whose identity platform and
// Microsoft Graph are a local stand-in: the real sign-in through a browser
// that follows the authorize page to the loopback redirect.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, hostBinary, startHost, until } from "../harness.mjs";
import { DISPLAY_SYNC_SCOPE, PERSON, PRODUCT, SIGN_IN_SCOPE, TEAM_SITE, startTenantFake } from "../tenant-fake.mjs";

const heading = (page, name) => page.getByRole("heading", { level: 3, name, exact: true });

/** The page's commands that the host has not answered yet. */
function unanswered(page) {
  const pending = new Set();
  page.on("request", (r) => new URL(r.url()).pathname === "/invoke" && pending.add(r));
  page.on("requestfinished", (r) => pending.delete(r));
  page.on("requestfailed", (r) => pending.delete(r));
  return pending;
}

/** A host pointed at a fresh stand-in of the tenant; the context's pages carry its token. */
async function withTenant(context, body) {
  const fake = await startTenantFake();
  let host;
  try {
    host = await startHost(hostBinary(), fake.hostEnv, fake.hostArgs);
    // Cookies do not tell ports apart: the pages must carry this host's token, not the first host's.
    await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
    await body({ host, fake });
    assertEqual(fake.record.problems, [], "the stand-in saw nothing a real platform would refuse");
  } finally {
    await host?.stop();
    await fake.stop();
  }
}

/** Signs in from the account panel of the advanced settings page. */
async function signInFromPanel(page, host) {
  await page.goto(`${host.base}/settings/advanced`);
  await heading(page, "Account").waitFor();
  await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
  await page.getByText(`Signed in as ${PERSON.email}`).waitFor({ timeout: 60_000 });
}

/** Switches display sync on from its panel: the second consent, in the same browser. */
async function switchOnDisplaySync(page) {
  await heading(page, "Display settings from Tessary").waitFor();
  await page.getByRole("button", { name: "Switch on" }).click();
  await page.getByText("On. Tessary's display settings win over the ones saved on this PC.").waitFor({ timeout: 60_000 });
}

const PUSHED_TABLES = ["device_drivers", "service_info", "startup_apps", "task_info", "installed_software"];
const REDACTED_TABLES = ["service_info", "startup_apps", "installed_software"];
const CREDENTIALS = /\/\/[^\s/:@]+:[^\s/@]+@/u;

export const tests = [
  [
    "tenant: sign in from the account panel through the browser, the menu shows the person, sign out",
    async ({ newPage, context }) =>
      withTenant(context, async ({ host, fake }) => {
        const page = await newPage();
        await signInFromPanel(page, host);
        // The browser was sent to the stand-in with a PKCE challenge; the code came back to the
        // loopback listener, and the verifier the host then sent matched that challenge.
        assertEqual(fake.record.opened.length, 1, "one browser opened");
        assertEqual(fake.record.authorize.map((q) => q.scope), [SIGN_IN_SCOPE], "the sign-in scope asked for");
        assertEqual(fake.record.tokenGrants, [{ grant: "authorization_code", ok: true }], "the code was exchanged");
        assertEqual(fake.record.loopbackPages.length, 1, "the browser saw the loopback page");
        assertEqual(await page.getByTestId("sign-in-link").count(), 0, "no Sign in link once signed in");

        await page.getByTestId("account-menu").click();
        const menu = page.getByRole("menu", { name: "Account" });
        await menu.getByText(PERSON.name).waitFor();
        await menu.getByText(PERSON.email).waitFor();

        // The saved sign-in is what a fresh page reads back.
        await page.reload();
        await page.getByText(`Signed in as ${PERSON.email}`).waitFor();
        await page.getByTestId("account-menu").click();
        await page.getByRole("menu", { name: "Account" }).getByRole("menuitem", { name: "Sign out" }).click();
        await page.getByRole("button", { name: "Sign in with Microsoft" }).waitFor();
        const state = await host.invoke("main", "get_auth_state");
        assertEqual(state.value?.account, null, "signed out in the host too");
      }),
  ],
  [
    "tenant: a consent the person declines saves nothing and says so",
    async ({ newPage, context }) =>
      withTenant(context, async ({ host, fake }) => {
        fake.tenant.denyConsent = true;
        const page = await newPage();
        await page.goto(`${host.base}/settings/advanced`);
        await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
        await page.getByRole("alert").filter({ hasText: "Couldn't sign you in. Nothing was saved. Try again." }).waitFor({ timeout: 60_000 });
        assertEqual(fake.record.tokenGrants, [], "no code to exchange");
        const state = await host.invoke("main", "get_auth_state");
        assertEqual(state.value?.account, null, "still signed out");
      }),
  ],
  [
    "tenant: a sign-in cancelled while the browser is away saves nothing and shows no failure",
    async ({ newPage, context }) =>
      withTenant(context, async ({ host, fake }) => {
        fake.tenant.browserFollows = false;
        const page = await newPage();
        await page.goto(`${host.base}/settings/advanced`);
        await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
        await page.getByText("Finish signing in in your browser...").waitFor();
        await until(() => fake.record.opened.length > 0, "the browser was never opened");
        assertEqual(fake.record.opened.length, 1, "the browser was opened");
        await page.getByRole("button", { name: "Cancel sign-in" }).click();
        await page.getByRole("button", { name: "Sign in with Microsoft", disabled: false }).waitFor({ timeout: 60_000 });
        assertEqual(await page.getByText("Couldn't sign you in.", { exact: false }).count(), 0, "a cancel is no failure");
        assertEqual(fake.record.tokenGrants, [], "nothing exchanged");
        const state = await host.invoke("main", "get_auth_state");
        assertEqual(state.value?.account, null, "still signed out");
      }),
  ],
  [
    "tenant: after a restart the saved sign-in is read back and its rotated refresh token still works",
    async ({ newPage, context }) => {
      const fake = await startTenantFake();
      // The data folder and the protection key's folder outlive the first host.
      const keep = mkdtempSync(join(tmpdir(), "quillmar-restart-"));
      const env = { ...fake.hostEnv, XDG_DATA_HOME: join(keep, "data"), XDG_CONFIG_HOME: join(keep, "config") };
      mkdirSync(env.XDG_DATA_HOME, { mode: 0o700 });
      mkdirSync(env.XDG_CONFIG_HOME, { mode: 0o700 });
      const hosts = [];
      const start = async () => {
        const host = await startHost(hostBinary(), env, fake.hostArgs);
        hosts.push(host);
        await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
        return host;
      };
      try {
        const first = await start();
        const page = await newPage();
        const pending = unanswered(page);
        await signInFromPanel(page, first);
        await switchOnDisplaySync(page);
        // Switching on reads the tenant's settings with a refreshed, so rotated, token: stop the
        // host only once it has answered, which it does after saving the new token.
        await until(
          () => fake.record.tokenGrants.some((g) => g.grant === "refresh_token") && pending.size === 0,
          () => `the host was still busy: ${pending.size} commands unanswered, grants ${JSON.stringify(fake.record.tokenGrants)}`,
        );
        await first.stop();

        const second = await start();
        await page.goto(`${second.base}/settings/advanced`);
        await page.getByText(`Signed in as ${PERSON.email}`).waitFor();
        await page.getByText("On. Tessary's display settings win over the ones saved on this PC.").waitFor();
        const read = await second.invoke("main", "read_display_settings");
        assertEqual(read, { ok: true, value: { state: "ready", values: null } }, "a read with the saved sign-in");
        // Each refresh gets a new refresh token and the old one is refused: the restarted host used the one it saved.
        assert(fake.record.tokenGrants.filter((g) => g.grant === "refresh_token").every((g) => g.ok), "no refresh refused");
        assertEqual(fake.record.problems, [], "the stand-in saw nothing a real platform would refuse");
      } finally {
        for (const host of hosts) await host.stop();
        await fake.stop();
        rmSync(keep, { recursive: true, force: true });
      }
    },
  ],
  [
    "tenant: switching display sync on applies the tenant's display settings",
    async ({ newPage, context }) =>
      withTenant(context, async ({ host, fake }) => {
        fake.tenant.preferences = JSON.stringify({
          version: 1,
          sets: { "cvt-theme": { mode: { at: 1, value: "dark" }, density: { at: 1, value: "compact" } } },
        });
        const page = await newPage();
        await signInFromPanel(page, host);
        const root = page.locator("html");
        assertEqual(await root.getAttribute("data-theme"), null, "this PC follows the system's mode before");
        await switchOnDisplaySync(page);
        const consent = fake.record.authorize[1];
        assertEqual([consent?.scope, consent?.login_hint], [DISPLAY_SYNC_SCOPE, PERSON.email], "the consent asked for the site permission");
        await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark");
        assertEqual(await root.getAttribute("data-density"), "compact", "the tenant's density");
        assert(fake.record.tokenGrants.some((g) => g.grant === "refresh_token" && g.ok), "an access token was had by refresh");
        assert(fake.record.graph.some((r) => r.startsWith("GET /sites/") && r.includes("/lists/UserPreferences/items")), "the list was read");
        // Switched off, the panel offers switching on again.
        await page.getByRole("button", { name: "Switch off" }).click();
        await page.getByRole("button", { name: "Switch on" }).waitFor();
      }),
  ],
  [
    "tenant: the team-site panel pushes the five snapshots after confirmation, once the tenant switches it on",
    async ({ newPage, context }) =>
      withTenant(context, async ({ host, fake }) => {
        const page = await newPage();
        await signInFromPanel(page, host);
        await switchOnDisplaySync(page);
        // Signed in and switched on on the same page: the panel follows without opening the page again.
        const panel = page.getByTestId("team-site-panel");
        await panel.getByRole("button", { name: "Confirm: send the inventory tables to my team site" }).click();
        await panel.getByText("Confirmed on this PC.").waitFor();

        // The tenant lists the program but has not switched the push on: nothing is written.
        fake.tenant.products = [{ Product: PRODUCT, Status: "disabled", SiteId: TEAM_SITE }];
        await panel.getByRole("button", { name: "Sync now" }).click();
        await panel.getByText("Cadrix is not switched on in Tessary yet.", { exact: false }).waitFor({ timeout: 60_000 });
        assertEqual(fake.record.uploads.size, 0, "nothing written while the entry is off");

        fake.tenant.products = [{ Product: PRODUCT, Status: "enabled", SiteId: TEAM_SITE }];
        await panel.getByRole("button", { name: "Sync now" }).click();
        await panel.getByText("Wrote the inventory snapshots to your team site.").waitFor({ timeout: 60_000 });
        const paths = [...fake.record.uploads.keys()];
        assertEqual(paths.length, 5, "five documents");
        const machine = /^machines\/([A-Za-z0-9-]+)\/inventory\//.exec(paths[0])?.[1];
        assert(machine, `a machine folder: ${paths[0]}`);
        assertEqual(paths, PUSHED_TABLES.map((t) => `machines/${machine}/inventory/${t}.json`), "one document per table, in order");
        for (const table of PUSHED_TABLES) {
          const { body, ifMatch } = fake.record.uploads.get(`machines/${machine}/inventory/${table}.json`);
          const doc = JSON.parse(body);
          assertEqual([doc.table, doc.machine_id, doc.app_version, ifMatch], [table, machine, "3.0.1", null], `${table} as a new file`);
          assert(Array.isArray(doc.rows) && doc.rows.length > 0, `${table} carries its rows`);
          // The demo machine has a password in a start-up command, a service's path and an uninstall line.
          assert(!CREDENTIALS.test(body), `${table} sends no credentials`);
          if (REDACTED_TABLES.includes(table)) assert(body.includes("//REDACTED@"), `${table} was redacted`);
        }

        // A second push replaces each file at the version it read.
        const before = new Map([...fake.files].map(([path, eTag]) => [path, eTag]));
        await panel.getByRole("button", { name: "Sync now" }).click();
        for (let i = 0; i < 600 && [...fake.record.uploads.values()].some((u) => u.ifMatch === null); i++) await page.waitForTimeout(100);
        await panel.getByText("Wrote the inventory snapshots to your team site.").waitFor({ timeout: 60_000 });
        for (const [path, eTag] of before) assertEqual(fake.record.uploads.get(path).ifMatch, eTag, `${path} replaced at its eTag`);
      }),
  ],
];
