import { describe, expect, it } from "vitest";
import { DEFINITIONS_BY_KEY } from "../../settings/definitions";
import { en } from "../../i18n/texts/en";
import { filterWords, looksLikeBrokenJson, matchesFilter, rowsOf, SETTINGS_PAGES, timeFormatFor } from "./pages";

const label = (key: string) => (en.settings as Record<string, { label: string } | undefined>)[key]?.label;
const visible = (text: string) =>
  SETTINGS_PAGES.map((p) => [p.id, rowsOf(p.id).filter((d) => matchesFilter(d, label(d.key), filterWords(text))).map((d) => d.key)] as const).filter(
    ([, keys]) => keys.length > 0,
  );

describe("settings page rows", () => {
  it("lists each page's rows in declared order", () => {
    expect(rowsOf("appearance").map((d) => d.key)).toEqual([
      "ALERT_WINDOW_LOCATION",
      "ALERT_WINDOW_ON_TOP",
      "DATE_FORMAT",
      "TIME_FORMAT",
      "TIME_GRANULARITY",
    ]);
    expect(rowsOf("advanced").map((d) => d.key)).toEqual(["ALWAYS_SHOW_POBBLE_PREVIEW", "DATA_VIEW_EVENT_DAYS", "HIDE_KNOWN_NOISE"]);
    expect(rowsOf("devtools").map((d) => d.key)).toEqual(["SYS_USER_DATA_CONFIG"]);
    expect(rowsOf("prompts")).toHaveLength(10);
  });

  it("filters by every word over label, key and tags", () => {
    expect(visible("alert")).toEqual([
      ["appearance", ["ALERT_WINDOW_LOCATION", "ALERT_WINDOW_ON_TOP"]],
      ["prompts", ["SEARCH_PROMPT_ALERT_PAGE"]],
    ]);
    expect(visible("pobble preview")).toEqual([
      ["prompts", ["ALWAYS_SHOW_POBBLE_PREVIEW"]],
      ["advanced", ["ALWAYS_SHOW_POBBLE_PREVIEW"]],
    ]);
    expect(visible("nothing-matches-this")).toEqual([]);
    expect(visible("  ")).toHaveLength(4);
    expect(matchesFilter(DEFINITIONS_BY_KEY.get("HIDE_KNOWN_NOISE")!, undefined, ["10016"])).toBe(true);
  });

  it("builds the four time formats", () => {
    expect([timeFormatFor(false, false), timeFormatFor(false, true), timeFormatFor(true, false), timeFormatFor(true, true)]).toEqual([
      "HH:mm",
      "HH:mm:ss",
      "hh:mm A",
      "hh:mm:ss A",
    ]);
  });

  it.each([
    ["{", true],
    ["  [1, 2", true],
    ['{"a": 1}', false],
    ["Plain prompt text", false],
    ["", false],
  ])("%j looks like broken JSON: %s", (text, broken) => {
    expect(looksLikeBrokenJson(text)).toBe(broken);
  });
});
