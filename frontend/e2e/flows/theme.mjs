// Flows of the theme: every mode and contrast, on a light and on a dark system, keeps the
// page's texts and its fields' placeholders readable and draws the palette the colour pickers show.

const DEADLINE_MS = 60_000;
const LEAST_RATIO = 4.5;

// Runs in the page. Every element under `scope` that holds text of its own, grouped into
// body text (the body's own colour), muted text and primary-button text, and the placeholder
// of every empty field on the page, each with the
// contrast ratio of its colour against what it is actually drawn on: the backgrounds of it
// and its ancestors composited down to the page. Also answers the background of the element
// `swatch` and the value of the colour input `picker`.
function measureTexts([scope, swatch, picker]) {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const rgba = (css) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "#000";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, below) => {
    const a = top[3] + below[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    const mix = (i) => (top[i] * top[3] + below[i] * below[3] * (1 - top[3])) / a;
    return [mix(0), mix(1), mix(2), a];
  };
  const backgroundOf = (el) => {
    const layers = [];
    for (let node = el; node; node = node.parentElement) layers.push(rgba(getComputedStyle(node).backgroundColor));
    let colour = [255, 255, 255, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const linear = (c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const show = ([r, g, b]) => `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`;

  const PRIMARY = ".cvt-button:not(.cvt-button-outline):not(.cvt-button-ghost):not(.cvt-button-destructive)";
  const bodyColour = getComputedStyle(document.body).color;
  const found = { body: [], muted: [], primary: [], placeholder: [] };
  const root = document.querySelector(scope);
  for (const el of root ? [root, ...root.querySelectorAll("*")] : []) {
    const text = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join("").trim();
    if (!text) continue;
    const box = el.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1 || !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    // Disabled controls are exempt from the contrast rule, and draw dimmed on purpose.
    if (el.closest(':disabled, [aria-disabled="true"], [data-disabled]')) continue;
    const style = getComputedStyle(el);
    const kind = el.closest(PRIMARY) ? "primary" : el.closest(".cvt-muted") ? "muted" : style.color === bodyColour ? "body" : null;
    if (!kind) continue;
    const background = backgroundOf(el);
    const colour = over(rgba(style.color), background);
    found[kind].push({ text: text.slice(0, 40), ratio: Math.round(ratio(colour, background) * 100) / 100, colour: show(colour), background: show(background) });
  }
  // Placeholders of the empty fields anywhere on the page (the masthead's search, the settings filter):
  // for some fields they are the only label in sight.
  for (const el of document.querySelectorAll("input[placeholder], textarea[placeholder]")) {
    if (!el.placeholder || el.value) continue;
    const box = el.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1 || !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    if (el.closest(':disabled, [aria-disabled="true"], [data-disabled]')) continue;
    const placeholder = getComputedStyle(el, "::placeholder");
    const [r, g, b, a] = rgba(placeholder.color);
    const background = backgroundOf(el);
    const colour = over([r, g, b, a * Number(placeholder.opacity)], background);
    found.placeholder.push({ text: el.placeholder.slice(0, 40), ratio: Math.round(ratio(colour, background) * 100) / 100, colour: show(colour), background: show(background) });
  }
  const swatchElement = swatch ? document.querySelector(swatch) : null;
  return {
    found,
    swatch: swatchElement ? show(backgroundOf(swatchElement)) : null,
    picked: picker ? (document.querySelector(picker)?.value ?? null) : null,
  };
}

function problemsOf({ found }) {
  const problems = [];
  for (const [kind, texts] of Object.entries(found)) {
    if (texts.length === 0) problems.push(`no ${kind} text found`);
    for (const t of texts.filter((t) => t.ratio < LEAST_RATIO)) {
      problems.push(`${kind} "${t.text}" ${t.colour} on ${t.background} is ${t.ratio}:1`);
    }
  }
  return problems;
}

const channels = (css) => (/rgb\((\d+), (\d+), (\d+)\)/.exec(css) ?? []).slice(1).map(Number);
const hexChannels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
// HSL to RGB rounds a little differently in the page and in the picker's text.
const sameColour = (css, hex) => {
  const a = channels(css);
  return a.length === 3 && hexChannels(hex).every((v, i) => Math.abs(v - a[i]) <= 2);
};

/**
 * Polls until every text under `scope` is readable and, when given, the primary button
 * `primary.button` is drawn in the colour its picker `primary.picker` shows.
 */
async function untilReadable(page, scope, label, primary) {
  const deadline = Date.now() + DEADLINE_MS;
  for (;;) {
    const seen = await page.evaluate(measureTexts, [scope, primary?.button, primary?.picker]);
    const problems = problemsOf(seen);
    if (primary && !(seen.swatch && /^#[0-9a-f]{6}$/.test(seen.picked) && sameColour(seen.swatch, seen.picked))) {
      problems.push(`the primary button is drawn in ${seen.swatch}, the Primary picker shows ${seen.picked}`);
    }
    if (problems.length === 0) return;
    if (Date.now() > deadline) throw new Error(`${label}:\n    ${problems.join("\n    ")}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const MODE_CHOICE = '[data-testid="appearance-dialog"] [role="radiogroup"][aria-label="Mode"]';

async function openAppearance(page) {
  await page.getByTestId("app-menu").click();
  await page.getByRole("menuitem", { name: "Appearance" }).click();
  const dialog = page.getByTestId("appearance-dialog");
  await dialog.waitFor({ timeout: DEADLINE_MS });
  return dialog;
}

async function choose(page, dialog, mode, highContrast) {
  const modeButton = dialog.getByRole("radiogroup", { name: "Mode" }).getByRole("radio", { name: mode });
  await modeButton.click();
  const contrast = dialog.getByRole("switch", { name: "High contrast" });
  if ((await contrast.getAttribute("aria-checked")) !== String(highContrast)) await contrast.click();
  await page.waitForFunction(
    ([m, hc, choice]) =>
      document.querySelector(`${choice} [aria-checked="true"]`)?.textContent === m &&
      document.querySelector('[role="switch"][aria-label="High contrast"]')?.getAttribute("aria-checked") === String(hc),
    [mode, highContrast, MODE_CHOICE],
    { timeout: DEADLINE_MS },
  );
}

const CASES = [];
for (const system of ["light", "dark"]) {
  for (const mode of ["Light", "Dark", "System"]) {
    for (const highContrast of [false, true]) {
      // An explicit mode must win over the system, so each is tried against the opposite one.
      if (mode !== "System" && system !== (mode === "Light" ? "dark" : "light")) continue;
      CASES.push({ system, mode, highContrast });
    }
  }
}

export const tests = [
  [
    "theme: body, muted, primary-button and placeholder texts stay readable in every mode and contrast, on a light and a dark system",
    async ({ host, newPage }) => {
      const page = await newPage();
      await page.goto(`${host.base}/settings/advanced`);
      await page.getByTestId("settings-page").waitFor({ timeout: DEADLINE_MS });
      for (const { system, mode, highContrast } of CASES) {
        const label = `${mode} mode${highContrast ? ", high contrast" : ""}, ${system} system`;
        await page.emulateMedia({ colorScheme: system });
        const dialog = await openAppearance(page);
        await choose(page, dialog, mode, highContrast);
        // The chosen mode is drawn as a primary button.
        const primary = { button: `${MODE_CHOICE} [aria-checked="true"]`, picker: "#cvt-color-primary" };
        await untilReadable(page, '[data-testid="appearance-dialog"]', `${label}, Appearance dialog`, primary);
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached", timeout: DEADLINE_MS });
        await untilReadable(page, '[data-testid="settings-page"]', `${label}, settings page`);
      }
    },
  ],
];
