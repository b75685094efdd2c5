import { describe, expect, it } from "vitest";
import { DEFAULT_ATTRIBUTES, readStoredText } from "./attributes";
import {
  SERIES,
  contrastRatio,
  foregroundFor,
  hexToRgb,
  hexToTriplet,
  mutedAllowed,
  randomEntrance,
  shiftSeriesColor,
  snapTextScale,
  tripletToHex,
  ENTRANCE_STYLES,
} from "./maths";
import { cleanSyncedSet, mergeWithCopy } from "./sync";

describe("contrast", () => {
  it("matches the published ratios", () => {
    expect(contrastRatio([0, 0, 0], [255, 255, 255])).toBeCloseTo(21, 5);
    expect(contrastRatio([255, 255, 255], [255, 255, 255])).toBe(1);
    expect(contrastRatio(hexToRgb("#777777"), [255, 255, 255])).toBeCloseTo(4.48, 2);
  });

  it("picks black or white text by contrast", () => {
    expect(foregroundFor("#ffff00")).toBe("0 0% 0%");
    expect(foregroundFor("#1e3a8a")).toBe("0 0% 100%");
  });

  it("refuses a muted colour that leaves the text hard to read", () => {
    expect(mutedAllowed("#f1f5f9", "light")).toBe(true);
    expect(mutedAllowed("#64748b", "light")).toBe(false);
    expect(mutedAllowed("#1a202c", "dark")).toBe(true);
    expect(mutedAllowed("#f1f5f9", "dark")).toBe(false);
  });

  it("converts between hex and the style triplets", () => {
    expect(hexToTriplet("#ff0000")).toBe("0 100% 50%");
    expect(tripletToHex("224 76% 48%")).toBe("#1d4fd7");
    expect(tripletToHex(hexToTriplet("#2a78d6"))).toBe("#2a78d6");
  });
});

describe("stored attributes", () => {
  it.each([
    ["1.23", 1.25],
    ["2", 1.3],
    ["0.1", 0.85],
    ["1", 1],
    ["0.95", 0.95],
  ])("text scale %s is used as %f", (text, scale) => {
    expect(readStoredText("textScale", text)).toBe(scale);
    expect(snapTextScale(Number(text))).toBe(scale);
  });

  it("keeps only known tokens with six hex digits", () => {
    expect(readStoredText("colors", JSON.stringify({ primary: "1D4ED8", bogus: "#000000", accent: "#12345" }))).toEqual({
      primary: "#1d4ed8",
    });
    expect(readStoredText("colors", "{not json")).toBeUndefined();
  });

  it.each([
    ["motion", "crazy", "whacky"],
    ["motion", "subtle", "normal"],
    ["motion", "wild", undefined],
    ["motionStyle", "build", "auto"],
    ["highContrast", "1", undefined],
    ["highContrast", "true", true],
    ["mode", "dark", "dark"],
    ["vision", "tritanopia", "tritanopia"],
    ["vision", "x", undefined],
  ] as const)("%s stored as %j reads as %j", (name, text, value) => {
    expect(readStoredText(name, text)).toBe(value);
  });
});

describe("shifted chart colours", () => {
  it("keeps every shifted series colour readable on its background", () => {
    for (const scheme of ["light", "dark", "hcLight", "hcDark"] as const) {
      const { colors, background, least } = SERIES[scheme];
      for (const shift of [0, 45, 180, 300]) {
        for (const color of colors) {
          const shifted = shiftSeriesColor(color, shift, scheme);
          expect(shifted).toMatch(/^#[0-9a-f]{6}$/);
          expect(contrastRatio(hexToRgb(shifted), hexToRgb(background))).toBeGreaterThanOrEqual(least - 0.05);
        }
      }
    }
  });

  it("picks one of the eight entrances for the random style, the same for the same seed", () => {
    expect(ENTRANCE_STYLES).toContain(randomEntrance(42));
    expect(randomEntrance(42)).toBe(randomEntrance(42));
  });
});

describe("synced copy merge", () => {
  const now = 1_000_000_000_000;
  const copyWith = (set: Record<string, unknown>) => ({ sets: { "cvt-theme": set, other: { x: 1 } }, version: 1 });

  it("a copy from the future counts as now plus five minutes and beats an earlier local change", () => {
    const cleaned = cleanSyncedSet(copyWith({ mode: { at: now + 10_000_000, value: "dark" } }), now);
    expect(cleaned.mode).toEqual({ at: now + 300_000, value: "dark" });
    const result = mergeWithCopy({ ...DEFAULT_ATTRIBUTES, mode: "light" }, { mode: now + 1000 }, cleaned);
    expect(result.taken.mode?.value).toBe("dark");
  });

  it("a local attribute with no recorded time loses to any synced value", () => {
    const cleaned = cleanSyncedSet(copyWith({ density: { at: 2, value: "compact" } }), now);
    expect(mergeWithCopy(DEFAULT_ATTRIBUTES, {}, cleaned).taken.density?.value).toBe("compact");
  });

  it("local wins on a tie or later time, and the copy is written back when it is behind", () => {
    const cleaned = cleanSyncedSet(copyWith({ mode: { at: 500, value: "dark" } }), now);
    const tie = mergeWithCopy({ ...DEFAULT_ATTRIBUTES, mode: "light" }, { mode: 500 }, cleaned);
    expect(tie.taken.mode).toBeUndefined();
    const later = mergeWithCopy({ ...DEFAULT_ATTRIBUTES, mode: "light" }, { mode: 600 }, cleaned);
    expect(later.taken).toEqual({});
    expect(later.writeBack?.mode).toEqual({ at: 600, value: "light" });
  });

  it("drops values that do not pass and times that are not finite", () => {
    const cleaned = cleanSyncedSet(
      copyWith({ mode: { at: 5, value: "neon" }, density: { at: "5", value: "compact" }, textScale: { at: 5, value: 1.23 } }),
      now,
    );
    expect(cleaned).toEqual({ textScale: { at: 5, value: 1.25 } });
    expect(cleanSyncedSet(null, now)).toEqual({});
  });
});
