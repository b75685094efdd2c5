import { describe, expect, it } from "vitest";
import {
  displaySettingsSyncStore,
  NEWER_FORMAT,
  parseDisplaySettings,
  READ_FAILED,
  restampDisplaySettings,
  toDisplaySyncStatus,
  toTeamSiteStatus,
} from "./displaySync";

describe("status normalising", () => {
  it.each([
    [{ standing: "on", outcome: null }, { standing: "on", outcome: null }],
    [{ standing: "available", outcome: "busy" }, { standing: "available", outcome: "busy" }],
    [{ standing: "available" }, { standing: "available", outcome: null }],
    [{ standing: 3 }, null],
    [null, null],
    ["on", null],
  ])("display sync %j", (answer, expected) => {
    expect(toDisplaySyncStatus(answer)).toEqual(expected);
  });

  it.each([
    [{ confirmed: true, standing: "on" }, { confirmed: true, standing: "on" }],
    [{ confirmed: "true", standing: "on" }, { confirmed: false, standing: "on" }],
    [{ confirmed: true }, null],
    [[], null],
  ])("team site %j", (answer, expected) => {
    expect(toTeamSiteStatus(answer)).toEqual(expected);
  });
});

describe("parseDisplaySettings", () => {
  it("reads a document with or without version 1 and refuses a newer one", () => {
    expect(parseDisplaySettings('{"sets":{}}')).toEqual({ sets: {} });
    expect(parseDisplaySettings('{"sets":{},"version":1}')).toEqual({ sets: {}, version: 1 });
    expect(() => parseDisplaySettings('{"sets":{},"version":2}')).toThrow(NEWER_FORMAT);
    expect(() => parseDisplaySettings('{"sets":{},"version":"1"}')).toThrow(NEWER_FORMAT);
  });

  it.each(["not json", "null", "[]", '{"sets":[]}', '{"sets":null}', '{"other":{}}'])("gives nothing for %s", (text) => {
    expect(parseDisplaySettings(text)).toBeNull();
  });
});

describe("restampDisplaySettings", () => {
  it("keeps only object sets and entries with a numeric time, all stamped alike", () => {
    const copy = restampDisplaySettings(
      {
        sets: {
          "cvt-theme": { mode: { at: 5, value: "dark" }, density: { at: "5", value: "compact" }, size: 7 },
          other: "x",
          empty: {},
        },
      },
      1_000,
    );
    expect(copy.version).toBe(1);
    expect(Object.keys(copy.sets)).toEqual(["cvt-theme", "empty"]);
    expect(copy.sets["cvt-theme"]).toEqual({ mode: { at: copy.sets["cvt-theme"]!.mode!.at, value: "dark" } });
    expect(copy.sets["cvt-theme"]!.mode!.at).toBeGreaterThan(1_000);
  });

  it("stamps a second read in the same millisecond later, and never goes back", () => {
    const doc = { sets: { s: { a: { at: 1, value: 1 } } } };
    const first = restampDisplaySettings(doc, 50_000_000).sets.s!.a!.at;
    const second = restampDisplaySettings(doc, 50_000_000).sets.s!.a!.at;
    const earlierClock = restampDisplaySettings(doc, 10).sets.s!.a!.at;
    expect(second).toBeGreaterThan(first);
    expect(earlierClock).toBeGreaterThan(second);
  });
});

describe("displaySettingsSyncStore", () => {
  function store(answer: unknown, reject = false) {
    const states: string[] = [];
    const s = displaySettingsSyncStore(async () => {
      if (reject) throw { kind: "io", message: "x" };
      return answer;
    }, (state) => states.push(state));
    return { s, states };
  }

  it("offers no write", () => {
    expect(store({ state: "ready", values: null }).s.write).toBeUndefined();
  });

  it.each([
    ["noMap", { state: "noMap", values: null }],
    ["off", { state: "off", values: null }],
    ["ready", { state: "ready", values: null }],
    ["ready", { state: "ready", values: '{"sets":[]}' }],
    ["ready", { state: "ready", values: "garbage" }],
  ])("answers no document for %s %j", async (state, answer) => {
    const { s, states } = store(answer);
    await expect(s.read()).resolves.toBeNull();
    expect(states).toEqual([state]);
  });

  it.each([
    ["needsApprover", { state: "needsApprover", values: null }],
    ["offline", { state: "offline", values: null }],
    ["signInAgain", { state: "signInAgain", values: null }],
    ["error", { state: 4, values: null }],
    ["error", null],
  ])("fails for %s", async (state, answer) => {
    const { s, states } = store(answer);
    await expect(s.read()).rejects.toThrow(READ_FAILED);
    expect(states).toEqual([state]);
  });

  it("fails with error when the command rejects, and for a newer format", async () => {
    const rejected = store(null, true);
    await expect(rejected.s.read()).rejects.toThrow(READ_FAILED);
    expect(rejected.states).toEqual(["error"]);
    const newer = store({ state: "ready", values: '{"version":2,"sets":{}}' });
    await expect(newer.s.read()).rejects.toThrow(NEWER_FORMAT);
  });

  it("hands over a ready document restamped", async () => {
    const { s } = store({ state: "ready", values: '{"sets":{"cvt-theme":{"mode":{"at":1,"value":"dark"}}}}' });
    const copy = await s.read();
    expect(copy?.sets["cvt-theme"]?.mode?.value).toBe("dark");
    expect(copy?.sets["cvt-theme"]?.mode?.at).toBeGreaterThan(1);
  });
});
