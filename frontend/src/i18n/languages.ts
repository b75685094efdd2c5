import { en, type Texts } from "./texts/en";
import { de } from "./texts/de";
import { es } from "./texts/es";
import { fr } from "./texts/fr";
import { ja } from "./texts/ja";
import { ptBR } from "./texts/ptBR";
import { gridDe, gridEn, gridEs, gridFr, gridJa, gridPtBR, type GridLabels } from "./grid";

export type { Texts } from "./texts/en";
export type { GridLabels } from "./grid";

/** The six languages, in table order. */
export const LANGUAGE_CODES = ["de", "en", "es", "fr", "ja", "pt-BR"] as const;
export type LanguageCode = (typeof LANGUAGE_CODES)[number];

export const DEFAULT_LANGUAGE: LanguageCode = "en";
export const LANGUAGE_STORAGE_KEY = "quillmar-language";

export const TEXT_TABLES: Record<LanguageCode, Texts> = { de, en, es, fr, ja, "pt-BR": ptBR };

export const GRID_LABELS: Record<LanguageCode, GridLabels> = {
  de: gridDe,
  en: gridEn,
  es: gridEs,
  fr: gridFr,
  ja: gridJa,
  "pt-BR": gridPtBR,
};

function normalise(code: string): string {
  return code.trim().replace(/_/g, "-").toLowerCase();
}

function base(normalised: string): string {
  const dash = normalised.indexOf("-");
  return dash < 0 ? normalised : normalised.slice(0, dash);
}

/** Chinese script class: traditional or simplified; other bases have none. */
function scriptClass(normalised: string): string | null {
  if (base(normalised) !== "zh") return null;
  const parts = normalised.split("-").slice(1);
  if (parts.includes("hant")) return "traditional";
  if (parts.includes("hans")) return "simplified";
  if (parts.some((p) => p === "tw" || p === "hk" || p === "mo")) return "traditional";
  return "simplified";
}

function matchOne(code: string, codes: readonly string[], withScript: boolean): string | null {
  const wanted = normalise(code);
  if (wanted === "") return null;
  const exact = codes.find((c) => normalise(c) === wanted);
  if (exact) return exact;
  const wantedBase = base(wanted);
  const byBase = codes.find((c) => normalise(c) === wantedBase);
  if (byBase) return byBase;
  if (!withScript) {
    return codes.find((c) => base(normalise(c)) === wantedBase) ?? null;
  }
  const wantedScript = scriptClass(wanted);
  return codes.find((c) => base(normalise(c)) === wantedBase && scriptClass(normalise(c)) === wantedScript) ?? null;
}

/**
 * The first language that a request (a code or a list of codes, in order of
 * preference) matches, or null when none does.
 */
export function matchLanguage(request: string | readonly string[] | null | undefined): LanguageCode | null {
  if (request === null || request === undefined) return null;
  const list = typeof request === "string" ? [request] : request;
  for (const code of list) {
    if (typeof code !== "string") continue;
    const found = matchOne(code, LANGUAGE_CODES, true);
    if (found) return found as LanguageCode;
  }
  return null;
}

/** As `matchLanguage`, falling back to English. */
export function resolveLanguage(request: string | readonly string[] | null | undefined): LanguageCode {
  return matchLanguage(request) ?? DEFAULT_LANGUAGE;
}

/** The grid's label set for a code: exact, else base, else the first with that base; English otherwise. */
export function gridLabelsFor(code: string | null | undefined): GridLabels {
  const found = code ? matchOne(code, LANGUAGE_CODES, false) : null;
  return found ? GRID_LABELS[found as LanguageCode] : gridEn;
}

/**
 * Fills "{0}", "{1}" and "{2}" in one pass: text that a value brings in is never
 * looked at again, so a value that itself holds "{1}" shows as written.
 */
export function fill(text: string, ...values: Array<string | number>): string {
  return text.replace(/\{([012])\}/g, (whole, index: string) => {
    const value = values[Number(index)];
    return value === undefined ? whole : String(value);
  });
}

/** The platform's preferred languages: its first language, then all of them. */
export function platformLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  const list: string[] = [];
  if (navigator.language) list.push(navigator.language);
  if (Array.isArray(navigator.languages)) list.push(...navigator.languages);
  return list;
}

export { en };
