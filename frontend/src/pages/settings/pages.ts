import { SETTING_DEFINITIONS, type SettingDefinition, type SettingsPageId } from "../../settings/definitions";

export const SETTINGS_PAGES: ReadonlyArray<{ id: SettingsPageId; title: string }> = [
  { id: "appearance", title: "Appearance" },
  { id: "prompts", title: "Prompts" },
  { id: "advanced", title: "Advanced" },
  { id: "devtools", title: "Developer tools" },
];

export function rowsOf(page: SettingsPageId): SettingDefinition[] {
  return SETTING_DEFINITIONS.filter((d) => d.pages.includes(page));
}

/** The filter's words: its text in lower case, split at white space. */
export function filterWords(text: string): string[] {
  return text.toLowerCase().split(/\s+/).filter((w) => w !== "");
}

/** A setting matches when every word occurs in its label, key and tags, joined. */
export function matchesFilter(definition: SettingDefinition, label: string | undefined, words: string[]): boolean {
  if (words.length === 0) return true;
  const haystack = [label ?? definition.key, definition.key, ...definition.tags].join(" ").toLowerCase();
  return words.every((w) => haystack.includes(w));
}

/** The time format for a clock choice and whether seconds show. */
export function timeFormatFor(hour12: boolean, seconds: boolean): string {
  if (hour12) return seconds ? "hh:mm:ss A" : "hh:mm A";
  return seconds ? "HH:mm:ss" : "HH:mm";
}

/** Text that looks like JSON (starts with "{" or "[") but does not parse. */
export function looksLikeBrokenJson(text: string): boolean {
  const trimmed = text.trimStart();
  if (!trimmed.startsWith("{") && !trimmed.startsWith("[")) return false;
  try {
    JSON.parse(text);
    return false;
  } catch {
    return true;
  }
}
