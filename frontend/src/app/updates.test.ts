import { describe, expect, it } from "vitest";
import { en } from "../i18n/texts/en";
import { errorKindOf, updateStateText } from "./updates";

describe("update states", () => {
  it.each([
    [" offline ", "offline"],
    ["install", "install"],
    ["Bad SIGNATURE on package", "signature"],
    ["signature", "signature"],
    ["disk full", "unknown"],
    [42, "unknown"],
  ])("%j is %s", (payload, kind) => {
    expect(errorKindOf(payload)).toBe(kind);
  });

  it("shows nothing after the version while the updater is off and idle", () => {
    expect(updateStateText({ word: "idle" }, false, en)).toBe("");
    expect(updateStateText({ word: "idle" }, true, en)).toBe("(Check for updates)");
    expect(updateStateText({ word: "downloading", percent: 42 }, true, en)).toBe("(Downloading 42%)");
  });
});
