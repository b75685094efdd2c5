// Flows of the desktop integration that the main page shows: the banner of a copy
// that another account's approval started.
import { assert, hostBinary, startHost } from "../harness.mjs";

const BANNER = "Read as administrator is running as a different account.";

/** A host started as a relaunched copy names the account that asked for it. */
async function withLaunchedBy(context, account, body) {
  const host = await startHost(hostBinary(), { USERNAME: "ann", USERDOMAIN: "HOST" }, ["--launched-by", account]);
  try {
    await context.addCookies([{ name: "quillmar_token", value: host.token, url: host.base }]);
    await body(host);
  } finally {
    await host.stop();
  }
}

export const tests = [
  [
    "the different-account banner shows only when another account asked for the relaunch",
    async ({ newPage, context }) => {
      await withLaunchedBy(context, "HOST\\bob", async (host) => {
        const page = await newPage();
        await page.goto(`${host.base}/data/EVENT_LOGS`);
        const banner = page.getByRole("status").filter({ hasText: BANNER });
        await banner.waitFor();
        await page.close();
      });
      // The same account in other letter case is the same account: no banner.
      await withLaunchedBy(context, "host\\ANN", async (host) => {
        const page = await newPage();
        const answered = page.waitForResponse(
          (r) => new URL(r.url()).pathname === "/invoke" && r.request().postDataJSON()?.command === "is_running_as_different_account",
        );
        await page.goto(`${host.base}/data/EVENT_LOGS`);
        const reply = await (await answered).json();
        assert(reply.ok && reply.value === false, `same account answers false: ${JSON.stringify(reply)}`);
        await page.getByRole("button", { name: "App menu" }).waitFor();
        assert((await page.getByText(BANNER, { exact: false }).count()) === 0, "no banner for the same account");
        await page.close();
      });
    },
  ],
];
