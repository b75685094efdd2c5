// Flows of the toolbox page: the catalogue by category, search, pins, Run and the assistant.
import { assert, assertEqual, commandSent, textLayout, until } from "../harness.mjs";

async function waitForPath(page, expected) {
  await page.waitForFunction((p) => location.pathname === p, expected);
}

function recordInvokes(page) {
  const calls = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname === "/invoke") calls.push(request.postDataJSON());
  });
  return calls;
}

const rowIds = (page) => page.locator("[data-tool-id]").evaluateAll((rows) => rows.map((r) => r.dataset.toolId));
const rowTitles = (page) => page.locator("[data-tool-id] strong").allInnerTexts();

async function showCategory(page, base, category) {
  await page.goto(`${base}/toolbox/${category}`);
  await page.getByTestId("toolbox-page").waitFor();
  await page.locator("[data-tool-id]").first().waitFor();
}

export const tests = [
  [
    "the toolbox lists the 38 visible tools by category and searches them",
    async ({ host, newPage }) => {
      const catalogue = await host.invoke("main", "get_all_toolbox_items");
      assert(catalogue.ok && catalogue.value.length === 44, "the host answers 44 items");
      const visible = catalogue.value.filter((item) => item.hidden === 0);
      assertEqual(visible.length, 38, "visible items in the catalogue");

      const page = await newPage();
      await showCategory(page, host.base, "all");
      const all = await rowIds(page);
      assertEqual(all, visible.map((item) => item.id), "the all page in catalogue order");

      let total = 0;
      // Through the category control, as a person would, without reloading the page.
      for (const category of ["applications", "configuration", "diagnostics", "network", "performance", "security", "advanced"]) {
        await page.getByLabel("Category").selectOption(category);
        await waitForPath(page, `/toolbox/${category}`);
        const expected = visible.filter((item) => item.category.toLowerCase() === category).map((item) => item.id);
        await page
          .waitForFunction((ids) => JSON.stringify([...document.querySelectorAll("[data-tool-id]")].map((r) => r.dataset.toolId)) === JSON.stringify(ids), expected)
          .catch(async () => assertEqual(await rowIds(page), expected, `the ${category} page`));
        total += expected.length;
      }
      assertEqual(total, 38, "every visible tool in exactly one category");

      // The category control keeps the query string.
      await page.goto(`${host.base}/toolbox/network?x=1`);
      await page.locator("[data-tool-id]").first().waitFor();
      await page.getByLabel("Category").selectOption("security");
      await waitForPath(page, "/toolbox/security");
      assertEqual(new URL(page.url()).search, "?x=1", "query string kept");

      await page.getByLabel("Category").selectOption("all");
      await waitForPath(page, "/toolbox/all");
      await page.getByRole("searchbox", { name: "Search" }).fill("ipconfig");
      await page.waitForFunction(() => document.querySelectorAll("[data-tool-id]").length === 2).catch(async () => { throw new Error(`rows ${JSON.stringify(await rowIds(page))} at ${page.url()}`); });
      assertEqual(await rowIds(page), ["toolbox-25", "toolbox-31"], "search by command");
      await page.getByRole("searchbox", { name: "Search" }).fill("no such tool");
      await page.getByTestId("tools-empty").waitFor();
    },
  ],
  [
    "pinned tools come first, get their own category and survive a reload",
    async ({ host, newPage }) => {
      const page = await newPage();
      await showCategory(page, host.base, "applications");
      await page.getByRole("button", { name: "Pin Start services console" }).click();
      await page.getByRole("button", { name: "Unpin Start services console" }).waitFor();
      await page.getByRole("button", { name: "Pin Run service check" }).click();
      await page.getByRole("button", { name: "Unpin Run service check" }).waitFor();

      await showCategory(page, host.base, "all");
      const titles = await rowTitles(page);
      assertEqual(titles.slice(0, 2), ["Start services console", "Run service check"], "pinned first, in pin order");
      assertEqual(titles.length, 38, "still 38 tools");
      const options = await page.getByLabel("Category").locator("option").allInnerTexts();
      assertEqual(options.slice(0, 2), ["All", "Pinned"], "Pinned after All");

      const stored = JSON.parse((await host.invoke("main", "read_settings")).value);
      assertEqual(JSON.stringify(stored).includes('[\\"toolbox-5\\",\\"toolbox-2\\"]'), true, "TOOLBOX_PINNED saved");

      await page.reload();
      await showCategory(page, host.base, "pinned");
      await page.waitForFunction(() => document.querySelectorAll("[data-tool-id]").length === 2).catch(async () => { throw new Error(`rows ${JSON.stringify(await rowIds(page))} at ${page.url()}`); });
      assertEqual(await rowIds(page), ["toolbox-5", "toolbox-2"], "the pinned page");
      assertEqual(new URL(page.url()).pathname, "/toolbox/pinned", "the pinned page stays");
      await page.getByRole("button", { name: "Unpin Start services console" }).click();
      await page.getByRole("button", { name: "Unpin Run service check" }).click();
      await waitForPath(page, "/toolbox/applications");
      await page
        .waitForFunction(() => ![...document.querySelectorAll("option")].some((o) => o.textContent === "Pinned"))
        .catch(async () => {
          throw new Error(`Pinned still offered: ${await page.getByLabel("Category").locator("option").allInnerTexts()}`);
        });
      const emptied = (await host.invoke("main", "read_settings")).value;
      assert(JSON.parse(emptied).settings.TOOLBOX_PINNED.value === "[]", `TOOLBOX_PINNED emptied: ${emptied}`);
    },
  ],
  [
    "Run calls run_tool_command and shows the host's failure under the button",
    async ({ host, newPage }) => {
      const page = await newPage();
      const calls = recordInvokes(page);
      await showCategory(page, host.base, "network");
      const run = page.getByRole("button", { name: "Run Show computer name" });
      await run.click();
      await page.waitForFunction(() => [...document.querySelectorAll("button")].some((b) => b.textContent === "Launching..." && b.disabled));
      const sent = calls.filter((c) => c.command === "run_tool_command");
      assertEqual(sent.map((c) => c.args), [{ toolboxId: "toolbox-23" }], "one launch of the row's id");
      // Until the program-start service is connected, the host answers the spawn failure.
      const answer = await host.invoke("main", "run_tool_command", { toolboxId: "toolbox-23" });
      if (!answer.ok) {
        const line = page.getByRole("alert").filter({ hasText: "Couldn't launch this tool" });
        await line.waitFor();
        assert((await line.innerText()).includes(answer.error.message), `the host's message is shown: ${await line.innerText()}`);
      }
      await page.getByRole("button", { name: "Run Show computer name" }).and(page.locator(":not([disabled])")).waitFor();
      const hidden = await host.invoke("main", "run_tool_command", { toolboxId: "toolbox-21" });
      assertEqual([hidden.ok, hidden.error?.kind, hidden.error?.message], [false, "notFound", "toolbox_id is not available: toolbox-21"], "hidden tool refused");
    },
  ],
  [
    "at a window 800 px wide the column headers keep their words whole, in every language",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.setViewportSize({ width: 800, height: 600 });
      await showCategory(page, host.base, "all");
      const seen = [];
      for (const code of ["de", "en", "es", "fr", "ja", "pt-BR"]) {
        await page.evaluate((c) => localStorage.setItem("quillmar-language", c), code);
        await showCategory(page, host.base, "all");
        await until(async () => (await page.evaluate(() => document.documentElement.lang)) === code, `the page speaks ${code}`);
        const headers = await textLayout(page.getByTestId("tools-grid").locator("thead th"));
        seen.push(`${code}: ${headers.map((h) => h.text).join(" | ")}`);
        const broken = headers.filter((h) => h.broken.length > 0);
        assertEqual(broken, [], `${code} headers cut mid-word`);
      }
      assert(seen.some((line) => line.includes("Anheften")) && seen.some((line) => line.includes("Épingler")), `headers seen:\n${seen.join("\n")}`);
    },
  ],
  [
    "the assistant on a toolbox row reviews the question and opens the site through open_external",
    async ({ host, newPage }) => {
      const page = await newPage();
      const calls = recordInvokes(page);
      await showCategory(page, host.base, "network");
      await page.locator('[data-tool-id="toolbox-23"]').getByRole("button", { name: "Ask Pobble" }).click();
      const dialog = page.getByTestId("ask-dialog");
      await dialog.waitFor();
      // The preference's label reads on one line beside its box.
      const check = dialog.locator("label").filter({ has: page.getByRole("checkbox", { name: "Show this window every time" }) });
      const [label] = await textLayout(check);
      assertEqual([label.text, label.lines], ["Show this window every time", 1], "the check box's label on one line");
      const text = await dialog.getByRole("textbox", { name: "Message content" }).inputValue();
      assert(text.endsWith("\n\nTitle: Show computer name\nCommand: hostname"), `toolbox question: ${text}`);
      await dialog.getByRole("button", { name: /^Send to / }).click();
      await commandSent(calls, "open_external");
      const opened = calls.find((c) => c.command === "open_external");
      assert(opened, "open_external was called");
      assert(opened.args.url.startsWith("https://www.perplexity.ai/search/new?q="), `address: ${opened.args.url}`);
      assert(opened.args.url.includes("Title%3A%20Show%20computer%20name%20Command%3A%20hostname"), "folded and encoded");
      // Where the host cannot open it, the dialog stays with the failure; otherwise it closes.
      const answer = await host.invoke("main", "open_external", { url: opened.args.url });
      if (!answer.ok) await dialog.getByText("Could not open Perplexity").waitFor();
    },
  ],
];
