// Colour and theme arithmetic: kept free of React so it can be tested directly.

export const COLOR_TOKENS = [
  "accent",
  "destructive",
  "info",
  "muted",
  "primary",
  "secondary",
  "sidebar",
  "success",
  "warning",
] as const;
export type ColorToken = (typeof COLOR_TOKENS)[number];

export const TOKEN_LABELS: Record<ColorToken, string> = {
  accent: "Accent",
  destructive: "Destructive",
  info: "Info",
  muted: "Muted",
  primary: "Primary",
  secondary: "Secondary",
  sidebar: "Sidebar",
  success: "Success",
  warning: "Warning",
};

export type Scheme = "light" | "dark" | "hcLight" | "hcDark";

export const PALETTES: Record<Scheme, Record<ColorToken, string>> = {
  light: {
    accent: "175 77% 26%", destructive: "0 72% 45%", info: "199 89% 32%", muted: "199 25% 95%", primary: "224 76% 48%",
    secondary: "270 55% 38%", sidebar: "210 20% 98%", success: "142 71% 27%", warning: "32 95% 29%",
  },
  dark: {
    accent: "175 60% 55%", destructive: "0 75% 66%", info: "199 89% 55%", muted: "222 17% 13%", primary: "217 91% 65%",
    secondary: "270 65% 70%", sidebar: "223 21% 6.5%", success: "142 60% 45%", warning: "38 92% 55%",
  },
  hcLight: {
    accent: "175 100% 17%", destructive: "0 85% 30%", info: "205 100% 25%", muted: "199 25% 95%", primary: "224 90% 33%",
    secondary: "270 80% 28%", sidebar: "0 0% 100%", success: "142 90% 17%", warning: "30 100% 22%",
  },
  hcDark: {
    accent: "175 100% 65%", destructive: "0 100% 80%", info: "199 100% 65%", muted: "222 17% 13%", primary: "210 100% 75%",
    secondary: "270 100% 80%", sidebar: "0 0% 0%", success: "142 70% 60%", warning: "40 100% 60%",
  },
};

export const SERIES: Record<Scheme, { colors: string[]; background: string; least: number }> = {
  light: {
    colors: ["#2a78d6", "#d9561f", "#009465", "#ae7606", "#c75e87", "#008300", "#4a3aa7", "#e34948"],
    background: "#eef2f6",
    least: 3.4,
  },
  dark: {
    colors: ["#3987e5", "#d95926", "#199e70", "#c98500", "#d55181", "#008300", "#9085e9", "#e66767"],
    background: "#0b111e",
    least: 3,
  },
  hcLight: {
    colors: ["#2876d4", "#cd4d0f", "#06865c", "#9f6b03", "#bb537d", "#008300", "#4a3aa7", "#d63d3e"],
    background: "#ffffff",
    least: 3,
  },
  hcDark: {
    colors: ["#3987e5", "#d95926", "#199e70", "#c98500", "#d55181", "#1f911c", "#9085e9", "#e66767"],
    background: "#000000",
    least: 3,
  },
};

export const MUTED_TEXT: Record<"light" | "dark", [string, string]> = {
  light: ["222 47% 11%", "215 16% 43%"],
  dark: ["220 9% 93.5%", "220 8% 63.3%"],
};

export function schemeOf(mode: "light" | "dark", highContrast: boolean): Scheme {
  if (highContrast) return mode === "dark" ? "hcDark" : "hcLight";
  return mode;
}

export type Rgb = [number, number, number]; // 0..255

/** "#abcdef" or "abcdef" to "#abcdef"; anything else to null. */
export function normaliseHex(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const m = /^#?([0-9a-fA-F]{6})$/.exec(value.trim());
  return m ? `#${m[1]!.toLowerCase()}` : null;
}

export function hexToRgb(hex: string): Rgb {
  const h = normaliseHex(hex) ?? "#000000";
  return [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];
}

export function rgbToHex([r, g, b]: Rgb): string {
  const c = (v: number) => Math.round(Math.min(255, Math.max(0, v))).toString(16).padStart(2, "0");
  return `#${c(r)}${c(g)}${c(b)}`;
}

/** Parses "H S% L%" into numbers. */
export function parseTriplet(triplet: string): [number, number, number] {
  const [h, s, l] = triplet.split(/\s+/).map((p) => parseFloat(p));
  return [h ?? 0, s ?? 0, l ?? 0];
}

export function hslToRgb(h: number, s: number, l: number): Rgb {
  const sat = s / 100;
  const light = l / 100;
  const k = (n: number) => (n + h / 30) % 12;
  const a = sat * Math.min(light, 1 - light);
  const f = (n: number) => light - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0) * 255, f(8) * 255, f(4) * 255];
}

export function tripletToHex(triplet: string): string {
  const [h, s, l] = parseTriplet(triplet);
  return rgbToHex(hslToRgb(h, s, l));
}

const round1 = (v: number) => Math.round(v * 10) / 10;

/** "#rrggbb" as the "H S% L%" triplet the style variables take. */
export function hexToTriplet(hex: string): string {
  const [r, g, b] = hexToRgb(hex).map((v) => v / 255) as Rgb;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  return `${round1(h)} ${round1(s * 100)}% ${round1(l * 100)}%`;
}

const linear = (c: number) => {
  const v = c / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};

export function relativeLuminance(rgb: Rgb): number {
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export const BLACK_TRIPLET = "0 0% 0%";
export const WHITE_TRIPLET = "0 0% 100%";

/** Black or white text on a colour, whichever contrasts more (black on a tie). */
export function foregroundFor(hex: string): string {
  const rgb = hexToRgb(hex);
  return contrastRatio(rgb, [0, 0, 0]) >= contrastRatio(rgb, [255, 255, 255]) ? BLACK_TRIPLET : WHITE_TRIPLET;
}

/** A custom muted colour must keep both text colours of the mode readable. */
export function mutedAllowed(hex: string, mode: "light" | "dark"): boolean {
  const rgb = hexToRgb(hex);
  const ratios = MUTED_TEXT[mode].map((t) => contrastRatio(rgb, hexToRgb(tripletToHex(t))));
  return Math.min(...ratios) >= 4.5;
}

export const TEXT_SCALE = { min: 0.85, max: 1.3, step: 0.05 } as const;

/** Moves a text scale to the nearest step from 0.85, clamped, rounded to three decimals. */
export function snapTextScale(value: number): number {
  if (!Number.isFinite(value)) return 1;
  const steps = Math.round((value - TEXT_SCALE.min) / TEXT_SCALE.step);
  const snapped = TEXT_SCALE.min + steps * TEXT_SCALE.step;
  const clamped = Math.min(TEXT_SCALE.max, Math.max(TEXT_SCALE.min, snapped));
  return Math.round(clamped * 1000) / 1000;
}

/** Keeps only members named after a token whose value is six hexadecimal digits. */
export function cleanColors(value: unknown): Partial<Record<ColorToken, string>> {
  const out: Partial<Record<ColorToken, string>> = {};
  if (value === null || typeof value !== "object" || Array.isArray(value)) return out;
  for (const token of COLOR_TOKENS) {
    const hex = normaliseHex((value as Record<string, unknown>)[token]);
    if (hex) out[token] = hex;
  }
  return out;
}

// --- OKLCH, for the shifted chart colours ---

type Lab = [number, number, number];

function srgbToOklab(rgb: Rgb): Lab {
  const [r, g, b] = rgb.map(linear) as Rgb;
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

/** OKLab to linear-light sRGB channels (0..1 when in gamut). */
function oklabToLinear([L, a, b]: Lab): Lab {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

const gammaEncode = (v: number) => (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055);

function oklchToSrgbInGamut(L: number, C: number, h: number): Rgb {
  let chroma = C;
  for (;;) {
    const rad = (h * Math.PI) / 180;
    const lin = oklabToLinear([L, chroma * Math.cos(rad), chroma * Math.sin(rad)]);
    const enc = lin.map(gammaEncode);
    if (enc.every((v) => v >= -0.0005 && v <= 1.0005) || chroma <= 0) {
      return enc.map((v) => Math.min(1, Math.max(0, v)) * 255) as Rgb;
    }
    chroma = Math.max(0, chroma - 0.004);
  }
}

/** A series colour with its hue turned, brought back into sRGB and kept readable on the background. */
export function shiftSeriesColor(hex: string, shift: number, scheme: Scheme): string {
  const { background, least } = SERIES[scheme];
  const [L0, a, b] = srgbToOklab(hexToRgb(hex));
  const C = Math.hypot(a, b);
  const h = (((Math.atan2(b, a) * 180) / Math.PI + shift) % 360 + 360) % 360;
  const bg = hexToRgb(background);
  const down = relativeLuminance(bg) > 0.18;
  let L = L0;
  let rgb = oklchToSrgbInGamut(L, C, h);
  while (contrastRatio(rgb, bg) < least && L > 0 && L < 1) {
    L = Math.min(1, Math.max(0, L + (down ? -0.01 : 0.01)));
    rgb = oklchToSrgbInGamut(L, C, h);
  }
  return rgbToHex(rgb);
}

/** A palette colour ("H S% L%") with its hue turned. */
export function shiftTriplet(triplet: string, shift: number): string {
  const [h, s, l] = parseTriplet(triplet);
  return `${round1((((h + shift) % 360) + 360) % 360)} ${s}% ${l}%`;
}

export const ENTRANCE_STYLES = ["fly-in", "twirl", "wipe", "zoom", "bounce", "spiral-in", "drop", "fade-up"] as const;

/** FNV-1a, 32 bits. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

/** The fixed pick for the random style: one per page load, from a number drawn once. */
export function randomEntrance(seed: number): (typeof ENTRANCE_STYLES)[number] {
  const index = Math.floor((fnv1a32(`|${seed}`) / 2 ** 32) * 8);
  return ENTRANCE_STYLES[index] ?? "fly-in";
}

export const MOTION_PRESETS = {
  none: ["0ms", "0ms", "0ms", "linear", "linear", "linear", "0px", "1", "1", "0ms"],
  normal: [
    "150ms", "250ms", "450ms", "cubic-bezier(0.2, 0, 0, 1)", "cubic-bezier(0.16, 1, 0.3, 1)",
    "cubic-bezier(0.4, 0, 0.2, 1)", "12px", "0.98", "0.96", "55ms",
  ],
  whacky: [
    "200ms", "350ms", "800ms", "cubic-bezier(0.34, 1.56, 0.64, 1)", "cubic-bezier(0.34, 1.56, 0.64, 1)",
    "cubic-bezier(0.6, -0.28, 0.74, 0.05)", "120px", "0.4", "0.9", "70ms",
  ],
} as const;

export const MOTION_VARIABLES = [
  "--motion-duration-fast", "--motion-duration-base", "--motion-duration-slow", "--motion-ease-standard",
  "--motion-ease-enter", "--motion-ease-exit", "--motion-distance", "--motion-scale", "--motion-press", "--motion-stagger",
] as const;
