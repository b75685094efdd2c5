import { cleanColors, snapTextScale, TEXT_SCALE, type ColorToken } from "./maths";

export const THEME_PREFIX = "cvt-theme:";
export const SYNCED_AT_KEY = "cvt-theme:syncedAt";
export const SYNC_SET = "cvt-theme";

export type Mode = "light" | "dark" | "system";
export type Density = "compact" | "normal" | "comfortable";
export type Motion = "none" | "normal" | "whacky";
export type MotionStyle =
  | "auto" | "none" | "fly-in" | "twirl" | "wipe" | "zoom" | "bounce" | "spiral-in" | "drop" | "fade-up" | "random";
export type Vision = "none" | "protanopia" | "deuteranopia" | "tritanopia" | "achromatopsia";
export type LightStyle = "soft" | "daylight";
export type DarkStyle = "standard" | "black";

export interface ThemeAttributes {
  mode: Mode;
  colors: Partial<Record<ColorToken, string>>;
  density: Density;
  highContrast: boolean;
  textScale: number;
  /** Null: not stored, so the system's reduced-motion preference decides. */
  motion: Motion | null;
  motionStyle: MotionStyle;
  rainbow: boolean;
  vision: Vision;
  lightStyle: LightStyle;
  darkStyle: DarkStyle;
}

export type AttributeName = keyof ThemeAttributes;

export const ATTRIBUTE_NAMES: readonly AttributeName[] = [
  "mode", "colors", "density", "highContrast", "textScale", "motion", "motionStyle", "rainbow", "vision", "lightStyle", "darkStyle",
];

export const DEFAULT_ATTRIBUTES: ThemeAttributes = {
  mode: "system",
  colors: {},
  density: "normal",
  highContrast: false,
  textScale: 1,
  motion: null,
  motionStyle: "auto",
  rainbow: false,
  vision: "none",
  lightStyle: "soft",
  darkStyle: "standard",
};

const WORDS: Partial<Record<AttributeName, readonly string[]>> = {
  mode: ["light", "dark", "system"],
  density: ["compact", "normal", "comfortable"],
  motion: ["none", "normal", "whacky"],
  motionStyle: ["auto", "none", "fly-in", "twirl", "wipe", "zoom", "bounce", "spiral-in", "drop", "fade-up", "random"],
  vision: ["none", "protanopia", "deuteranopia", "tritanopia", "achromatopsia"],
  lightStyle: ["soft", "daylight"],
  darkStyle: ["standard", "black"],
};

const MOTION_ALIASES: Record<string, Motion> = { build: "normal", expressive: "normal", simple: "normal", subtle: "normal", crazy: "whacky" };
const STYLE_ALIASES: Record<string, MotionStyle> = { simple: "auto", build: "auto" };

/**
 * Checks a value (already in its typed form, as from a synced copy) against the
 * attribute's allowed values; undefined when it does not pass.
 */
export function checkValue<K extends AttributeName>(name: K, value: unknown): ThemeAttributes[K] | undefined {
  switch (name) {
    case "colors":
      return (value !== null && typeof value === "object" ? cleanColors(value) : undefined) as ThemeAttributes[K] | undefined;
    case "highContrast":
    case "rainbow":
      return (typeof value === "boolean" ? value : undefined) as ThemeAttributes[K] | undefined;
    case "textScale":
      return (typeof value === "number" && Number.isFinite(value) ? snapTextScale(value) : undefined) as
        | ThemeAttributes[K]
        | undefined;
    case "motion": {
      const word = typeof value === "string" ? (MOTION_ALIASES[value] ?? value) : value;
      return (WORDS.motion!.includes(word as string) ? word : undefined) as ThemeAttributes[K] | undefined;
    }
    case "motionStyle": {
      const word = typeof value === "string" ? (STYLE_ALIASES[value] ?? value) : value;
      return (WORDS.motionStyle!.includes(word as string) ? word : undefined) as ThemeAttributes[K] | undefined;
    }
    default:
      return (typeof value === "string" && WORDS[name]!.includes(value) ? value : undefined) as ThemeAttributes[K] | undefined;
  }
}

/** Reads an attribute's stored text; undefined when it is missing or does not pass. */
export function readStoredText<K extends AttributeName>(name: K, text: string | null): ThemeAttributes[K] | undefined {
  if (text === null) return undefined;
  switch (name) {
    case "colors":
      try {
        return checkValue(name, JSON.parse(text));
      } catch {
        return undefined;
      }
    case "highContrast":
    case "rainbow":
      return text === "true" ? checkValue(name, true) : text === "false" ? checkValue(name, false) : undefined;
    case "textScale":
      return text.trim() === "" ? undefined : checkValue(name, Number(text));
    default:
      return checkValue(name, text);
  }
}

/** The text an attribute is stored as. */
export function storedText<K extends AttributeName>(name: K, value: ThemeAttributes[K]): string {
  if (name === "colors") return JSON.stringify(value);
  if (name === "textScale") return String(value);
  return String(value);
}

export { TEXT_SCALE };
