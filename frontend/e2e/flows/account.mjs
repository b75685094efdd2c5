// Flows of the account area and the sign-in, display-sync and team-site panels.
import { assert, assertEqual } from "../harness.mjs";

/** Answers the named commands from `answers` and leaves every other call to the host. */
async function answerCommands(page, answers) {
  await page.route("**/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (!(body.command in answers)) return route.fallback();
    const value = answers[body.command];
    const reply = typeof value === "function" ? value(body.args) : { ok: true, value };
    return route.fulfill({ contentType: "application/json", body: JSON.stringify(reply) });
  });
}

/** Resolves with the host's reply to the page's next call of `command`. */
function replyTo(page, command) {
  return page
    .waitForResponse((r) => new URL(r.url()).pathname === "/invoke" && r.request().postDataJSON()?.command === command)
    .then((r) => r.json());
}

const heading = (page, name) => page.getByRole("heading", { level: 3, name, exact: true });

export const tests = [
  [
    "account: a build without sign-in shows no account area and no sign-in panels",
    async ({ host, newPage }) => {
      const state = await host.invoke("main", "get_auth_state");
      assert(state.ok, `get_auth_state failed: ${JSON.stringify(state)}`);
      assertEqual([state.value.configured, state.value.account], [false, null], "the build is not set up for sign-in");

      const page = await newPage();
      const replies = Promise.all(["get_auth_state", "get_display_sync_status", "get_team_site_status"].map((c) => replyTo(page, c)));
      await page.goto(`${host.base}/settings/advanced`);
      const [auth, sync, site] = await replies;
      assertEqual(auth, state, "the page reads the same state");
      for (const reply of [sync, site]) {
        // Until the host answers these, the panels must stay hidden rather than break the page.
        if (!reply.ok) continue;
        assertEqual(reply.value.standing, "notConfigured", "the standing of a build without sign-in");
      }
      await heading(page, "Report a bug").waitFor();
      await heading(page, "Delete my data").waitFor();
      for (const name of ["Account", "Display settings from Tessary", "Send inventory to your team site"]) {
        assertEqual(await heading(page, name).count(), 0, `no ${name} panel`);
      }
      assertEqual(await page.getByTestId("sign-in-link").count(), 0, "no Sign in link");
      assertEqual(await page.getByTestId("account-menu").count(), 0, "no account menu");
      assertEqual(await page.getByRole("alert").allInnerTexts(), [], "no error shown");
    },
  ],
  [
    "account: sign in from the panel, the shell's link and account menu, sign out from the menu",
    async ({ host, newPage }) => {
      const signedOut = { configured: true, elevated: false, account: null };
      const signedIn = { configured: true, elevated: false, account: { name: "Ann Lee", email: "ann@contoso.test" } };
      const page = await newPage();
      await answerCommands(page, { get_auth_state: signedOut, sign_in: signedIn, sign_out: signedOut });
      await page.goto(`${host.base}/dashboard`);
      await page.getByTestId("sign-in-link").click();
      await page.waitForFunction(() => location.pathname === "/settings/advanced");
      await heading(page, "Account").waitFor();
      await page.getByRole("button", { name: "Sign in with Microsoft" }).click();
      await page.getByText("Signed in as ann@contoso.test").waitFor();
      assertEqual(await page.getByTestId("sign-in-link").count(), 0, "the link goes once signed in");
      await page.getByTestId("account-menu").click();
      const menu = page.getByRole("menu", { name: "Account" });
      await menu.getByText("Ann Lee").waitFor();
      await menu.getByText("ann@contoso.test").waitFor();
      await menu.getByRole("menuitem", { name: "Sign out" }).click();
      await page.getByRole("button", { name: "Sign in with Microsoft" }).waitFor();
      await page.getByTestId("sign-in-link").waitFor();
    },
  ],
  [
    "account: failed display-sync and team-site commands show the panels' failure lines",
    async ({ host, newPage }) => {
      const page = await newPage();
      const refused = () => ({ ok: false, error: { kind: "storage", message: "Quillmar could not save that change on this PC." } });
      await answerCommands(page, {
        get_auth_state: { configured: true, elevated: false, account: { name: null, email: "ann@contoso.test" } },
        get_display_sync_status: { standing: "available", outcome: null },
        enable_display_sync: refused,
        get_team_site_status: { confirmed: false, standing: "available" },
        set_team_site_confirmed: refused,
      });
      await page.goto(`${host.base}/settings/advanced`);
      await heading(page, "Display settings from Tessary").waitFor();
      await heading(page, "Send inventory to your team site").waitFor();
      await page.getByRole("button", { name: "Switch on" }).click();
      await page.getByRole("alert").filter({ hasText: "Couldn't switch this on. Nothing was changed. Try again." }).waitFor();
      await page.getByRole("button", { name: "Confirm: send the inventory tables to my team site" }).click();
      await page.getByRole("alert").filter({ hasText: "Quillmar couldn't save that on this PC." }).waitFor();
      // Neither failure becomes an error panel.
      assertEqual(await page.getByText("Quillmar hit an error").count(), 0, "no error panel");
    },
  ],
];
