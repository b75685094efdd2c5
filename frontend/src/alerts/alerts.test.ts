import { describe, expect, it } from "vitest";
import { en } from "../i18n/texts/en";
import { alertKey, copyText, cornerPosition, coverageMessages, duplicatesSuffix, levelOf, toCoverageSummary, type AlertRow } from "./alerts";

const row: AlertRow = {
  id: "1",
  event_id: "7031",
  level_display_name: "Error",
  latest_time: "2026-03-01T10:00:00Z",
  log_name: "",
  message: "The service terminated.",
  duplicates: "3",
};

describe("alerts window logic", () => {
  it("keys alerts by event id, log, message and level", () => {
    expect(alertKey(row)).toBe("7031||The service terminated.|Error");
    expect(alertKey({ ...row, id: "2", latest_time: "later" })).toBe(alertKey(row));
  });

  it("counts an empty level as information", () => {
    expect(levelOf({ ...row, level_display_name: "" })).toBe("Information");
  });

  it("copies four lines with the duplicate count and the default log", () => {
    expect(copyText(row, "2026-03-01 10:00", en.alerts)).toBe(
      "ERROR: Event 7031 (x3)\nTime: 2026-03-01 10:00\nLog: System\nThe service terminated.",
    );
    expect(duplicatesSuffix("0", false)).toBe("");
    expect(duplicatesSuffix("", true)).toBe("");
  });

  const coverage: Array<[string, unknown, string[]]> = [
    ["not checked yet", { checked: false, channels_listed: true, watching: 0, denied: [], failing: [] }, []],
    ["no answer", null, []],
    ["listing failed", { checked: true, channels_listed: false, watching: 5, denied: ["a"], failing: [] }, [en.alerts.coverageNone]],
    ["nothing watched", { checked: true, channels_listed: true, watching: 0, denied: [], failing: [] }, [en.alerts.coverageNone]],
    ["three denied", { checked: true, channels_listed: true, watching: 40, denied: ["a", "b", "c"], failing: [] }, ["Not watching 3 logs that need administrator rights."]],
    [
      "denied and failing",
      { checked: true, channels_listed: true, watching: 40, denied: ["a"], failing: ["b", "c"], unsupported: ["x"] },
      ["Not watching 1 logs that need administrator rights.", "Not watching 2 logs that keep failing to open. Close and reopen Quillmar to try them again."],
    ],
    ["all watched", { checked: true, channels_listed: true, watching: 51, denied: [], failing: [] }, []],
  ];
  it.each(coverage)("coverage notice: %s", (_name, answer, expected) => {
    expect(coverageMessages(toCoverageSummary(answer), en.alerts)).toEqual(expected);
  });

  it("places the window flush in its corner", () => {
    const area = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } };
    expect(cornerPosition("top-left", area, { width: 400, height: 400 })).toEqual({ x: 0, y: 0 });
    expect(cornerPosition("bottom-right", area, { width: 400, height: 400 })).toEqual({ x: 1520, y: 640 });
    expect(cornerPosition("", area, { width: 0, height: 0 })).toEqual({ x: 1520, y: 640 });
    expect(cornerPosition("middle", { position: { x: 100, y: 50 }, size: area.size }, { width: 400, height: 300 })).toEqual({ x: 100, y: 50 });
    expect(cornerPosition("top-right", area, { width: 400, height: 300 })).toEqual({ x: 1520, y: 0 });
    expect(cornerPosition("bottom-left", area, { width: 400, height: 300 })).toEqual({ x: 0, y: 740 });
  });
});
