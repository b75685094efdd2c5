import { DEFAULT_LAYOUT_TEXT } from "../data/defaultLayout";
import { BUILTIN_ENDPOINTS_TEXT } from "./endpoints";

export type SettingType = "dropdown" | "boolean" | "blob" | "action";
export type SettingsPageId = "appearance" | "prompts" | "advanced" | "devtools";

export type SettingOption = string | { label: string; value: string };

/**
 * Where a dropdown's choices come from: its own `options`, or the accepted sites of the
 * site list held in another setting, after the choices of `options`.
 */
export type OptionSource = { kind: "options" } | { kind: "sites"; listKey: string };

/** How a choice is named: by the text tables (else its label or value), or as a sample date in that format. */
export type OptionNaming = "texts" | "sample-date";

export interface SettingDefinition {
  key: string;
  type: SettingType;
  default: string;
  options?: SettingOption[];
  optionSource?: OptionSource;
  optionNaming?: OptionNaming;
  /** A dropdown shown as its own control rather than a list. */
  control?: "time-format";
  pages: SettingsPageId[];
  tags: string[];
  form?: "long";
}

export const DATE_FORMATS = ["YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY", "MM/DD/YYYY", "DD/MM/YYYY", "MMM DD, YYYY"] as const;
export const TIME_FORMATS = ["HH:mm", "HH:mm:ss", "hh:mm A", "hh:mm:ss A"] as const;
export const GRANULARITIES = ["year", "month", "day", "hour", "minute", "second", "millisecond"] as const;

export type DateFormat = (typeof DATE_FORMATS)[number];
export type TimeFormat = (typeof TIME_FORMATS)[number];
export type Granularity = (typeof GRANULARITIES)[number];

const PROMPT_FIRST_TAGS = ["prompts", "ai", "llm"];
const PROMPT_LAST_TAGS = ["search", "assistant", "pobble", "template", "customize"];

function prompt(key: string, tags: string[], text: string): SettingDefinition {
  return {
    key,
    type: "blob",
    form: "long",
    default: text,
    pages: ["prompts"],
    tags: [...PROMPT_FIRST_TAGS, ...tags, ...PROMPT_LAST_TAGS],
  };
}

/** Every setting, in declared order. */
export const SETTING_DEFINITIONS: readonly SettingDefinition[] = [
  {
    key: "ALERT_WINDOW_LOCATION",
    type: "dropdown",
    default: "bottom-right",
    options: ["top-left", "top-right", "bottom-left", "bottom-right"],
    pages: ["appearance"],
    tags: ["appearance", "alerts", "notifications", "location", "position", "window"],
  },
  {
    key: "ALERT_WINDOW_ON_TOP",
    type: "boolean",
    default: "false",
    pages: ["appearance"],
    tags: ["appearance", "alerts", "notifications", "always on top", "overlay", "focus", "window", "z-index", "priority"],
  },
  {
    key: "ALWAYS_SHOW_POBBLE_PREVIEW",
    type: "boolean",
    default: "true",
    pages: ["prompts", "advanced"],
    tags: ["advanced", "pobble", "assistant", "preview", "confirmation", "search", "endpoint"],
  },
  {
    key: "DATA_VIEW_EVENT_DAYS",
    type: "dropdown",
    default: "7",
    options: [
      { label: "1 day", value: "1" },
      { label: "7 days", value: "7" },
      { label: "14 days", value: "14" },
      { label: "30 days", value: "30" },
    ],
    pages: ["advanced"],
    tags: ["advanced", "data", "events", "days", "window", "memory", "retention", "history"],
  },
  {
    key: "DATE_FORMAT",
    type: "dropdown",
    default: "YYYY-MM-DD",
    options: [...DATE_FORMATS],
    optionNaming: "sample-date",
    pages: ["appearance"],
    tags: ["appearance", "date", "format", "display", "localization", "regional", "timestamp"],
  },
  {
    key: "HIDE_KNOWN_NOISE",
    type: "boolean",
    default: "true",
    pages: ["advanced"],
    tags: ["advanced", "data", "events", "noise", "filter", "dcom", "10016"],
  },
  {
    key: "PREF_SEARCH_ENDPOINT",
    type: "dropdown",
    default: "",
    options: [""],
    optionSource: { kind: "sites", listKey: "SEARCH_ENDPOINTS" },
    pages: ["prompts"],
    tags: ["prompts", "pobble", "ask", "search", "site", "endpoint", "preferred"],
  },
  { key: "SEARCH_ENDPOINTS", type: "blob", default: BUILTIN_ENDPOINTS_TEXT, pages: [], tags: [] },
  prompt(
    "SEARCH_PROMPT_ALERT_PAGE",
    ["alerts"],
    "Analyze the selected alert in clear terms. Highlight its severity and likely causes, suggest ways to investigate related events, and recommend up to 3 next steps. Include navigation tips or commands if useful. Stay supportive and clear.",
  ),
  prompt(
    "SEARCH_PROMPT_DATA_DEVICE_DRIVERS",
    ["drivers", "devices", "hardware"],
    "Summarize the selected device driver(s) and their status in plain language. Briefly explain common causes for driver issues and list up to 5 practical troubleshooting steps (with commands or UI actions). Include links to official documentation if helpful. Keep it friendly and empowering.",
  ),
  prompt(
    "SEARCH_PROMPT_DATA_EVENT_LOGS",
    ["events", "logs", "windows"],
    "Interpret the selected event log entries in simple terms. Point out severity and likely causes, suggest ways to investigate related events, and recommend up to 3 next steps. Include navigation tips or commands if useful. Stay supportive and clear.",
  ),
  prompt(
    "SEARCH_PROMPT_DATA_SERVICE_INFO",
    ["services", "windows", "background"],
    "Describe the highlighted Windows service and its usual role. Note common reasons for problems and give up to 4 actionable troubleshooting steps (with commands or UI actions). Reference official guidance when possible.",
  ),
  prompt(
    "SEARCH_PROMPT_DATA_INSTALLED_SOFTWARE",
    ["software", "programs", "applications", "apps"],
    "Summarize the selected software and any known issues for its version. Suggest safe update or uninstall steps, and up to 3 practical actions (with links or commands). Focus on user safety and clarity.",
  ),
  prompt(
    "SEARCH_PROMPT_DATA_STARTUP_APPS",
    ["startup", "boot", "autostart", "performance"],
    "Explain how each startup app affects boot time and performance. Point out safe candidates to disable and give step-by-step instructions to manage them. Suggest up to 3 clear actions and link to helpful guides.",
  ),
  prompt(
    "SEARCH_PROMPT_DATA_TASK_INFO",
    ["tasks", "scheduled", "automation"],
    "Summarize the scheduled task's purpose and recent history. Note common failure causes and give up to 4 steps to diagnose or fix issues (with UI actions or commands). Add links to official documentation if useful.",
  ),
  prompt(
    "SEARCH_PROMPT_TOOLBOX",
    ["toolbox", "tools"],
    "Describe the highlighted toolbox item, its purpose, and how it works. Suggest practical scenarios where it can be useful and provide clear instructions on how to execute it safely.",
  ),
  {
    key: "SYS_USER_DATA_CONFIG",
    type: "action",
    default: DEFAULT_LAYOUT_TEXT,
    pages: ["devtools"],
    tags: ["devtools", "developer", "data", "columns", "filters", "sorting", "layout", "reset", "restore", "tables"],
  },
  {
    key: "TIME_FORMAT",
    type: "dropdown",
    default: "HH:mm",
    options: [...TIME_FORMATS],
    control: "time-format",
    pages: ["appearance"],
    tags: ["appearance", "time", "format", "display", "localization", "24h", "12h", "precision"],
  },
  {
    key: "TIME_GRANULARITY",
    type: "dropdown",
    default: "minute",
    options: [
      { label: "Year", value: "year" },
      { label: "Month", value: "month" },
      { label: "Day", value: "day" },
      { label: "Hour", value: "hour" },
      { label: "Minute", value: "minute" },
      { label: "Second", value: "second" },
      { label: "Millisecond", value: "millisecond" },
    ],
    pages: ["appearance"],
    tags: ["appearance", "time", "granularity", "bucket", "summary", "rollup", "query"],
  },
  { key: "TOOLBOX_PINNED", type: "blob", default: "[]", pages: [], tags: [] },
];

export const DEFINITIONS_BY_KEY: ReadonlyMap<string, SettingDefinition> = new Map(
  SETTING_DEFINITIONS.map((d) => [d.key, d]),
);

export function optionValue(option: SettingOption): string {
  return typeof option === "string" ? option : option.value;
}

export function optionLabel(option: SettingOption): string | undefined {
  return typeof option === "string" ? undefined : option.label;
}

/**
 * Whether a boolean setting is on, by the same rule the readers apply: a setting
 * that is off by default is on only for "true"; one that is on by default is off
 * only for "false".
 */
export function booleanInEffect(key: string, value: string | null | undefined): boolean {
  const definition = DEFINITIONS_BY_KEY.get(key);
  const defaultOn = definition?.default === "true";
  if (value === null || value === undefined || value === "") return defaultOn;
  return defaultOn ? value !== "false" : value === "true";
}
