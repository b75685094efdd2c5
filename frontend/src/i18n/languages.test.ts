import { describe, expect, it } from "vitest";
import {
  GRID_LABELS,
  LANGUAGE_CODES,
  TEXT_TABLES,
  fill,
  gridLabelsFor,
  matchLanguage,
  resolveLanguage,
} from "./languages";

function leaves(node: unknown, prefix = ""): Map<string, unknown> {
  const out = new Map<string, unknown>();
  if (node !== null && typeof node === "object") {
    for (const [key, value] of Object.entries(node)) {
      const path = prefix ? `${prefix}.${key}` : key;
      if (value !== null && typeof value === "object") {
        for (const [k, v] of leaves(value, path)) out.set(k, v);
      } else {
        out.set(path, value);
      }
    }
  }
  return out;
}

const placeholders = (text: string) => [...new Set(text.match(/\{[0-9]\}/g) ?? [])].sort().join(",");

describe("interface text tables", () => {
  const english = leaves(TEXT_TABLES.en);

  // Texts the pages show beyond the program's own 425, so that no page text stays in code.
  const PAGE_TEXTS = [
    "flagged.exportedDocuments",
    "flagged.exportedElsewhere",
    ...["drawing", "loadingSection", "failedTitle", "failedText", "details", "numbers", "noRows"].map((k) => `dashboard.${k}`),
  ];

  it("English has the 425 texts of 25 groups, and the page texts besides", () => {
    for (const key of PAGE_TEXTS) expect(english.has(key), key).toBe(true);
    expect(english.size).toBe(425 + PAGE_TEXTS.length);
    expect(Object.keys(TEXT_TABLES.en)).toHaveLength(25);
  });

  it.each(LANGUAGE_CODES)("%s has the same keys and placeholders as English, every leaf a non-empty text", (code) => {
    const table = leaves(TEXT_TABLES[code]);
    expect([...table.keys()].sort()).toEqual([...english.keys()].sort());
    for (const [key, text] of table) {
      expect(typeof text, key).toBe("string");
      expect((text as string).trim(), key).not.toBe("");
      expect(placeholders(text as string), key).toBe(placeholders(english.get(key) as string));
    }
    expect(TEXT_TABLES[code].lang.code).toBe(code);
  });

  it.each(LANGUAGE_CODES)("%s names the time format's row and its clock box differently", (code) => {
    const texts = TEXT_TABLES[code];
    expect(texts.settingInputs.timeFormat.clockFormat).not.toBe(texts.settings.TIME_FORMAT.label);
  });

  it("only English keeps the English sentences (each other table is translated)", () => {
    for (const code of LANGUAGE_CODES.filter((c) => c !== "en")) {
      const table = leaves(TEXT_TABLES[code]);
      let same = 0;
      for (const [key, text] of table) if (text === english.get(key)) same++;
      // Product names, ids and a few loan words stay; sentences do not.
      expect(same, code).toBeLessThan(40);
    }
  });
});

describe("grid labels", () => {
  const keys = [...leaves(GRID_LABELS.en).keys()].sort();

  it("every language has the same 83 labels", () => {
    expect(keys).toHaveLength(83);
    for (const code of LANGUAGE_CODES) expect([...leaves(GRID_LABELS[code]).keys()].sort(), code).toEqual(keys);
  });

  it.each([
    ["en", 1, "1 row"],
    ["en", 2, "2 rows"],
    ["de", 1, "1 Zeile"],
    ["de", 0, "0 Zeilen"],
    ["fr", 0, "0 ligne"],
    ["fr", 1, "1 ligne"],
    ["fr", 2, "2 lignes"],
    ["es", 1, "1 fila"],
    ["pt-BR", 3, "3 linhas"],
    ["ja", 3, "3 行"],
  ] as const)("%s counts %i rows as %s", (code, n, text) => {
    expect(GRID_LABELS[code].rows(n, n)).toBe(text);
  });

  it("shows part of a total and the summary with its separators", () => {
    expect(GRID_LABELS.en.rows(3, 10)).toBe("3 of 10 rows");
    expect(GRID_LABELS.en.rows(0, 1)).toBe("0 of 1 row");
    expect(GRID_LABELS.en.summary(4, 10, 2.5)).toBe("Count: 4   Sum: 10   Average: 2.5");
    expect(GRID_LABELS.en.summary(4)).toBe("Count: 4");
    expect(GRID_LABELS.fr.summary(4, 10)).toBe("Nombre\u202f: 4   Somme\u202f: 10");
    expect(GRID_LABELS.en.valuesLoaded(1, true)).toBe("1 value loaded, more available");
    expect(GRID_LABELS.en.copied(2)).toBe("Copied 2 cells");
  });

  it("matches the grid's language by exact code, then base, without the script rule", () => {
    expect(gridLabelsFor("pt")).toBe(GRID_LABELS["pt-BR"]);
    expect(gridLabelsFor("fr-CA")).toBe(GRID_LABELS.fr);
    expect(gridLabelsFor("zh-TW")).toBe(GRID_LABELS.en);
    expect(gridLabelsFor(undefined)).toBe(GRID_LABELS.en);
  });
});

describe("language matching", () => {
  it.each([
    [["fr-CA", "de"], "fr"],
    [["zh-TW"], "en"],
    [["pt"], "pt-BR"],
    [["pt-PT"], "pt-BR"],
    [["en-US"], "en"],
    [["de_AT"], "de"],
    [["  JA-jp "], "ja"],
    [["", "es-MX"], "es"],
    [["xx", "yy"], "en"],
    [[], "en"],
  ] as const)("%j resolves to %s", (request, code) => {
    expect(resolveLanguage(request)).toBe(code);
  });

  it("a code that matches nothing is not a match", () => {
    expect(matchLanguage("klingon")).toBeNull();
    expect(matchLanguage(null)).toBeNull();
  });
});

describe("filling placeholders", () => {
  it("fills every occurrence, once", () => {
    const text = TEXT_TABLES.en.flagged.exported;
    const out = fill(text, 3, "a.json", "a.csv");
    expect(out.startsWith("Saved 3 flagged events to your Downloads folder: a.json and a.csv. a.json also holds")).toBe(
      true,
    );
    expect(out.split("a.json")).toHaveLength(3);
  });

  it("does not fill a placeholder that a value brought in", () => {
    expect(fill("{0} and {1}", "{1}", "x")).toBe("{1} and x");
    expect(fill("Send to {0}", "{0}{2}")).toBe("Send to {0}{2}");
  });

  it("leaves a placeholder without a value as written", () => {
    expect(fill("{0} to {1}", "a")).toBe("a to {1}");
  });
});
