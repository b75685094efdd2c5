import { DEFINITIONS_BY_KEY, SETTING_DEFINITIONS, optionLabel, optionValue, type SettingDefinition } from "./definitions";
import { acceptedSites } from "./endpoints";

export interface SettingEntry {
  modifiedAt: string;
  value: string;
}

/**
 * The settings document. Entries keep their first-seen order (a plain object would
 * move keys that look like numbers to the front).
 */
export interface SettingsDocument {
  entries: Array<[string, SettingEntry]>;
}

export function emptyDocument(): SettingsDocument {
  return { entries: [] };
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export interface ParseOptions {
  warn?: (message: string) => void;
}

/**
 * Reads the stored text. What cannot be used is dropped, so the next write
 * stores a clean version 1 document of `settings` and `v` alone. Carrying the
 * damaged part along would let repeated damage grow the document until the
 * host refuses every save for its size.
 */
export function parseSettingsDocument(text: string | null | undefined, options: ParseOptions = {}): SettingsDocument {
  const doc = emptyDocument();
  if (text === null || text === undefined || text === "") return doc;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    (options.warn ?? console.warn)("settings.json is not valid JSON; starting from defaults");
    return doc;
  }
  if (!isPlainObject(value)) return doc;
  const settings = value.settings;
  if (!isPlainObject(settings)) return doc;
  for (const [key, entry] of Object.entries(settings)) {
    if (!isPlainObject(entry)) continue;
    if (typeof entry.value !== "string" || typeof entry.modifiedAt !== "string") continue;
    doc.entries.push([key, { modifiedAt: entry.modifiedAt, value: entry.value }]);
  }
  return doc;
}

/** The document as the page writes it: two-space indent, `settings` then `v`, no final line break. */
export function serializeSettingsDocument(doc: SettingsDocument): string {
  const lines: string[] = ["{"];
  if (doc.entries.length === 0) {
    lines.push('  "settings": {},');
  } else {
    lines.push('  "settings": {');
    doc.entries.forEach(([key, entry], i) => {
      lines.push(`    ${JSON.stringify(key)}: {`);
      lines.push(`      "modifiedAt": ${JSON.stringify(entry.modifiedAt)},`);
      lines.push(`      "value": ${JSON.stringify(entry.value)}`);
      lines.push(i === doc.entries.length - 1 ? "    }" : "    },");
    });
    lines.push("  },");
  }
  lines.push('  "v": 1', "}");
  return lines.join("\n");
}

/** A copy of the document with one entry set; a new key goes to the end. */
export function withEntry(doc: SettingsDocument, key: string, value: string, modifiedAt: string): SettingsDocument {
  const entries = doc.entries.map(([k, e]): [string, SettingEntry] => [k, e]);
  const index = entries.findIndex(([k]) => k === key);
  if (index >= 0) entries[index] = [key, { modifiedAt, value }];
  else entries.push([key, { modifiedAt, value }]);
  return { entries };
}

export interface ResolvedOption {
  value: string;
  /** The name the source gives the choice (a site's name), if any. */
  name?: string;
}

/** A dropdown's choices from its declared source; `inEffect` answers another setting's value. */
export function resolveOptions(definition: SettingDefinition, inEffect: (key: string) => string | undefined): ResolvedOption[] {
  const own = (definition.options ?? []).map((o): ResolvedOption => {
    const label = optionLabel(o);
    return label === undefined ? { value: optionValue(o) } : { value: optionValue(o), name: label };
  });
  const source = definition.optionSource ?? { kind: "options" };
  if (source.kind === "options") return own;
  const list = inEffect(source.listKey);
  const siteList = list !== undefined && list !== "" ? list : (DEFINITIONS_BY_KEY.get(source.listKey)?.default ?? "");
  return [...own, ...acceptedSites(siteList).map((s) => ({ value: s.id, name: s.name }))];
}

/** The (key, value) pairs in effect: every definition in order, then unknown keys in document order. */
export function valuesInEffect(doc: SettingsDocument): Array<[string, string]> {
  const stored = new Map(doc.entries.map(([k, e]) => [k, e.value]));
  const result: Array<[string, string]> = [];
  for (const definition of SETTING_DEFINITIONS) {
    const value = stored.get(definition.key);
    if (definition.type === "dropdown") {
      const ok = value !== undefined && value !== "" && resolveOptions(definition, (k) => stored.get(k)).some((o) => o.value === value);
      result.push([definition.key, ok ? value : definition.default]);
    } else {
      result.push([definition.key, value !== undefined && value !== "" ? value : definition.default]);
    }
  }
  for (const [key, entry] of doc.entries) {
    if (!DEFINITIONS_BY_KEY.has(key)) result.push([key, entry.value]);
  }
  return result;
}

/** Every definition's default, for a page whose read failed. */
export function defaultValues(): Array<[string, string]> {
  return SETTING_DEFINITIONS.map((d) => [d.key, d.default]);
}

/** Whether `setSetting` may write this value, given the settings in effect. */
export function isValidValue(key: string, value: string, inEffect: ReadonlyMap<string, string>): boolean {
  const definition = DEFINITIONS_BY_KEY.get(key);
  if (!definition || definition.type !== "dropdown") return true;
  return resolveOptions(definition, (k) => inEffect.get(k)).some((o) => o.value === value);
}
