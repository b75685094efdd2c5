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

/** Skips the JSON string that starts at `at`; answers the index after its closing quote. */
function skipString(text: string, at: number): number {
  for (at++; at < text.length; at++) {
    if (text[at] === "\\") at++;
    else if (text[at] === '"') return at + 1;
  }
  return at;
}

const isSpace = (c: string | undefined) => c === " " || c === "\t" || c === "\n" || c === "\r";

/**
 * The member names of the top level's `settings` object in the order they stand in the text, for text
 * that JSON.parse has accepted. JSON.parse lists names that look like array indexes ("10") before all
 * others, wherever they stand. A repeated `settings` counts from its last copy, as JSON.parse keeps that.
 */
export function settingsNamesInText(text: string): string[] {
  let at = 0;
  const space = () => {
    while (isSpace(text[at])) at++;
  };
  // Walks over one value without recursion, so no nesting depth can exhaust the stack.
  const skipValue = () => {
    space();
    let depth = 0;
    do {
      const c = text[at];
      if (c === '"') {
        at = skipString(text, at);
        continue;
      }
      if (c === "{" || c === "[") depth++;
      else if (c === "}" || c === "]") depth--;
      else if (depth === 0) {
        while (at < text.length && !isSpace(text[at]) && text[at] !== "," && text[at] !== "}" && text[at] !== "]") at++;
        return;
      }
      at++;
    } while (depth > 0 && at < text.length);
  };
  const members = (visit: (name: string) => void) => {
    at++;
    space();
    if (text[at] === "}") {
      at++;
      return;
    }
    while (at < text.length) {
      space();
      const start = at;
      at = skipString(text, at);
      const name = JSON.parse(text.slice(start, at)) as string;
      space();
      at++;
      visit(name);
      space();
      if (text[at++] === "}") return;
    }
  };

  let names: string[] = [];
  space();
  if (text[at] !== "{") return names;
  members((name) => {
    space();
    if (name !== "settings" || text[at] !== "{") return skipValue();
    const seen: string[] = [];
    members((key) => {
      seen.push(key);
      skipValue();
    });
    names = seen;
  });
  return names;
}

/** The parsed object's names in the text's order; any the text scan missed keep their parsed order after. */
function memberOrder(parsed: string[], inText: string[]): string[] {
  const own = new Set(parsed);
  const ordered = [...new Set(inText)].filter((name) => own.has(name));
  const placed = new Set(ordered);
  return [...ordered, ...parsed.filter((name) => !placed.has(name))];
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
  for (const key of memberOrder(Object.keys(settings), settingsNamesInText(text))) {
    const entry = settings[key];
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
