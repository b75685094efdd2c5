import { describe, expect, it, vi } from "vitest";
import { DEFINITIONS_BY_KEY, booleanInEffect } from "./definitions";
import {
  isValidValue,
  resolveOptions,
  parseSettingsDocument,
  serializeSettingsDocument,
  valuesInEffect,
  withEntry,
} from "./document";
import { BUILTIN_ENDPOINTS_TEXT } from "./endpoints";
import { SettingsWriter, type SettingsTransport } from "./writer";

const at = "2026-03-25T13:45:30.123Z";

/** A host that keeps the document text in memory and records each write. */
function fakeHost(initial: string | null = null) {
  const state = { text: initial, writes: [] as string[], failWrite: false, failRead: false };
  const transport: SettingsTransport = {
    read: async () => {
      if (state.failRead) throw { kind: "storage", message: "Could not read your settings." };
      return state.text;
    },
    write: async (contents) => {
      // Lands a turn later, so a read asked meanwhile would still see the old text.
      await Promise.resolve();
      if (state.failWrite) throw { kind: "storage", message: "Could not save your settings." };
      state.writes.push(contents);
      state.text = contents;
    },
  };
  return { state, transport };
}

const effect = (text: string | null) => new Map(valuesInEffect(parseSettingsDocument(text)));

describe("parsing the document", () => {
  it.each([null, "", "{}", "[]", '"text"', '{"settings": 5, "v": 1}'])("%j gives no entries", (text) => {
    expect(parseSettingsDocument(text, { warn: () => {} }).entries).toEqual([]);
  });

  it("warns once and starts from defaults on text that is not JSON", () => {
    const warn = vi.fn();
    expect(parseSettingsDocument("{oops", { warn }).entries).toEqual([]);
    expect(warn).toHaveBeenCalledWith("settings.json is not valid JSON; starting from defaults");
  });

  it("drops malformed entries, keeps unknown keys and always writes v 1", () => {
    const doc = parseSettingsDocument(
      JSON.stringify({
        v: 7,
        settings: {
          DATE_FORMAT: { modifiedAt: at, value: 3 },
          X: { modifiedAt: at, value: "kept" },
          TIME_FORMAT: { value: "HH:mm" },
          "10": { modifiedAt: at, value: "numeric-looking key" },
        },
      }),
    );
    expect(doc.entries.map(([k]) => k).sort()).toEqual(["10", "X"]);
    const text = serializeSettingsDocument(doc);
    expect(JSON.parse(text).v).toBe(1);
    expect(JSON.parse(text).settings.X).toEqual({ modifiedAt: at, value: "kept" });
  });

  it("writes two-space JSON, settings before v, entries in first-seen order, no final newline", () => {
    let doc = parseSettingsDocument(null);
    expect(serializeSettingsDocument(doc)).toBe('{\n  "settings": {},\n  "v": 1\n}');
    doc = withEntry(doc, "B", "2", at);
    doc = withEntry(doc, "A", "1", at);
    doc = withEntry(doc, "B", "3", at);
    const text = serializeSettingsDocument(doc);
    expect(text).toBe(JSON.stringify({ settings: { B: { modifiedAt: at, value: "3" }, A: { modifiedAt: at, value: "1" } }, v: 1 }, null, 2));
    expect(text.endsWith("\n")).toBe(false);
  });

  it("keeps the entries in the order of the text, number-like keys included, and appends a new key", async () => {
    // Written by hand: JSON.stringify would itself list "10" and "2" first.
    const text = [
      '{"v": 1, "settings": {"B": {"modifiedAt": "x", "value": "b"}} , "settings": {',
      '  "Z\\"{[": {"value": "}]\\"", "modifiedAt": "' + at + '", "extra": {"10": [1, {"a": "}"}], "n": null}},',
      '  "10": {"modifiedAt": "' + at + '", "value": "ten"},',
      '  "A": {"modifiedAt": "' + at + '", "value": "a"},',
      '  "2": {"modifiedAt": "' + at + '", "value": "two"},',
      '  "A": {"modifiedAt": "' + at + '", "value": "a again"}',
      "}}",
    ].join("\n");
    const parsed = parseSettingsDocument(text);
    expect(parsed.entries).toEqual([
      ['Z"{[', { modifiedAt: at, value: '}]"' }],
      ["10", { modifiedAt: at, value: "ten" }],
      ["A", { modifiedAt: at, value: "a again" }],
      ["2", { modifiedAt: at, value: "two" }],
    ]);
    expect(valuesInEffect(parsed).slice(-4).map(([k]) => k)).toEqual(['Z"{[', "10", "A", "2"]);

    const { state, transport } = fakeHost(text);
    expect(await new SettingsWriter(transport, { now: () => new Date(at) }).putSetting("1", "one")).toBe(true);
    const written = [...state.text!.matchAll(/^ {4}("(?:[^"\\]|\\.)*"):/gm)].map((m) => JSON.parse(m[1]!) as string);
    expect(written).toEqual(['Z"{[', "10", "A", "2", "1"]);
    // Read back, the written document keeps that order.
    expect(parseSettingsDocument(state.text).entries.map(([k]) => k)).toEqual(written);
  });

  it("drops a damaged settings member, so repeated damage never grows the document", async () => {
    // Left behind by earlier builds, which kept a copy of each damage inside the document.
    const earlierCopies = { "settings-corrupt-20260101T000000000Z": { settings: "x" }, "settings-corrupt-20260102T000000000Z": { settings: [1] } };
    const { state, transport } = fakeHost(JSON.stringify({ settings: ["not", "an", "object"], v: 1, note: "x", ...earlierCopies }));
    const writer = new SettingsWriter(transport, { now: () => new Date(at) });
    const sizes: number[] = [];
    for (const damage of ["a".repeat(5000), ["b".repeat(5000)], 7]) {
      expect(await writer.putSetting("DATE_FORMAT", "DD/MM/YYYY")).toBe(true);
      expect(JSON.parse(state.text!)).toEqual({ settings: { DATE_FORMAT: { modifiedAt: at, value: "DD/MM/YYYY" } }, v: 1 });
      sizes.push(state.text!.length);
      state.text = JSON.stringify({ ...JSON.parse(state.text!), settings: damage });
    }
    expect(new Set(sizes).size).toBe(1);
  });
});

describe("values in effect", () => {
  it("gives every default with no document", () => {
    const values = effect(null);
    expect(values.get("ALERT_WINDOW_LOCATION")).toBe("bottom-right");
    expect(values.get("HIDE_KNOWN_NOISE")).toBe("true");
    expect(values.get("SEARCH_ENDPOINTS")).toBe(BUILTIN_ENDPOINTS_TEXT);
    expect(valuesInEffect(parseSettingsDocument(null))[0]?.[0]).toBe("ALERT_WINDOW_LOCATION");
  });

  it("applies each type's rule and lists unknown keys after the definitions", () => {
    const text = JSON.stringify({
      settings: {
        Z: { modifiedAt: at, value: "z" },
        DATA_VIEW_EVENT_DAYS: { modifiedAt: at, value: "5" },
        HIDE_KNOWN_NOISE: { modifiedAt: at, value: "" },
        TIME_FORMAT: { modifiedAt: at, value: "hh:mm A" },
        PREF_SEARCH_ENDPOINT: { modifiedAt: at, value: "claude" },
      },
      v: 1,
    });
    const pairs = valuesInEffect(parseSettingsDocument(text));
    const values = new Map(pairs);
    expect(values.get("DATA_VIEW_EVENT_DAYS")).toBe("7");
    expect(values.get("HIDE_KNOWN_NOISE")).toBe("true");
    expect(values.get("TIME_FORMAT")).toBe("hh:mm A");
    expect(values.get("PREF_SEARCH_ENDPOINT")).toBe("claude");
    expect(pairs[pairs.length - 1]).toEqual(["Z", "z"]);
  });

  it("accepts a preferred site only from the list in effect", () => {
    const onlyGoogle = JSON.stringify({
      metadata: { version: "x" },
      endpoints: [
        { id: "google", name: "Google", urlTemplate: "https://www.google.com/search?q={query}", status: "active", maxCharacters: 10 },
        { id: "evil", name: "Evil", urlTemplate: "https://evil.example/?q={query}", status: "active", maxCharacters: 10 },
      ],
    });
    const text = JSON.stringify({
      settings: {
        SEARCH_ENDPOINTS: { modifiedAt: at, value: onlyGoogle },
        PREF_SEARCH_ENDPOINT: { modifiedAt: at, value: "claude" },
      },
      v: 1,
    });
    const values = effect(text);
    expect(values.get("PREF_SEARCH_ENDPOINT")).toBe("");
    expect(isValidValue("PREF_SEARCH_ENDPOINT", "google", values)).toBe(true);
    expect(isValidValue("PREF_SEARCH_ENDPOINT", "evil", values)).toBe(false);
    expect(isValidValue("PREF_SEARCH_ENDPOINT", "claude", values)).toBe(false);
  });

  it("validates dropdowns only", () => {
    const values = effect(null);
    expect(isValidValue("ALERT_WINDOW_LOCATION", "center", values)).toBe(false);
    expect(isValidValue("ALERT_WINDOW_LOCATION", "top-left", values)).toBe(true);
    expect(isValidValue("PREF_SEARCH_ENDPOINT", "perplexity", values)).toBe(true);
    expect(isValidValue("SEARCH_PROMPT_TOOLBOX", "{", values)).toBe(true);
  });

  it.each([
    ["ALERT_WINDOW_ON_TOP", "true", true],
    ["ALERT_WINDOW_ON_TOP", "1", false],
    ["ALERT_WINDOW_ON_TOP", "false", false],
    ["HIDE_KNOWN_NOISE", "1", true],
    ["HIDE_KNOWN_NOISE", "no", true],
    ["HIDE_KNOWN_NOISE", "false", false],
    ["ALWAYS_SHOW_POBBLE_PREVIEW", "", true],
  ] as const)("switch %s with %j is on: %s", (key, value, on) => {
    expect(booleanInEffect(key, value)).toBe(on);
  });
});

describe("writing", () => {
  it("the first write creates a document holding only what was written", async () => {
    const { state, transport } = fakeHost(null);
    const writer = new SettingsWriter(transport, { now: () => new Date(at) });
    expect(await writer.putSetting("DATE_FORMAT", "DD/MM/YYYY")).toBe(true);
    expect(JSON.parse(state.text!)).toEqual({ settings: { DATE_FORMAT: { modifiedAt: at, value: "DD/MM/YYYY" } }, v: 1 });
  });

  it("two quick writes run in order and both values survive", async () => {
    const { state, transport } = fakeHost(null);
    const writer = new SettingsWriter(transport, { now: () => new Date(at) });
    const [a, b] = await Promise.all([writer.putSetting("DATE_FORMAT", "DD/MM/YYYY"), writer.putSetting("TIME_FORMAT", "HH:mm:ss")]);
    expect([a, b]).toEqual([true, true]);
    expect(state.writes).toHaveLength(2);
    expect(Object.keys(JSON.parse(state.text!).settings)).toEqual(["DATE_FORMAT", "TIME_FORMAT"]);
  });

  it("a failed read or write answers false and a later write still runs", async () => {
    const { state, transport } = fakeHost(null);
    const log = vi.fn();
    const writer = new SettingsWriter(transport, { log });
    state.failWrite = true;
    expect(await writer.putSetting("A", "1")).toBe(false);
    state.failWrite = false;
    state.failRead = true;
    expect(await writer.putSetting("A", "2")).toBe(false);
    expect(log).toHaveBeenCalledWith("putSetting error", expect.anything());
    state.failRead = false;
    expect(await writer.putSetting("A", "3")).toBe(true);
    expect(JSON.parse(state.text!).settings.A.value).toBe("3");
  });

  it("cleans an old document on its next write", async () => {
    const old = JSON.stringify({ v: 7, settings: { A: { modifiedAt: at, value: 3 }, X: { modifiedAt: at, value: "x" } } });
    const { state, transport } = fakeHost(old);
    await new SettingsWriter(transport, { now: () => new Date(at) }).putSetting("B", "b");
    expect(JSON.parse(state.text!)).toEqual({
      settings: { X: { modifiedAt: at, value: "x" }, B: { modifiedAt: at, value: "b" } },
      v: 1,
    });
  });
});

describe("dropdown choices from their declared source", () => {
  const google = JSON.stringify({ endpoints: [{ id: "google", name: "Google", urlTemplate: "https://www.google.com/search?q={query}" }] });
  it.each([
    ["ALERT_WINDOW_LOCATION", undefined, ["top-left", "top-right", "bottom-left", "bottom-right"]],
    ["PREF_SEARCH_ENDPOINT", google, ["", "google"]],
    ["PREF_SEARCH_ENDPOINT", "", ["", "perplexity", "google", "bing", "duckduckgo", "duckai", "chatgpt", "copilot", "claude", "gemini"]],
    ["PREF_SEARCH_ENDPOINT", "{broken", [""]],
  ])("%s with site list %j", (key, siteList, values) => {
    const options = resolveOptions(DEFINITIONS_BY_KEY.get(key)!, (k) => (k === "SEARCH_ENDPOINTS" ? siteList : undefined));
    expect(options.map((o) => o.value)).toEqual(values);
  });

  it("names a site by its name and a fixed choice by nothing", () => {
    const [empty, site] = resolveOptions(DEFINITIONS_BY_KEY.get("PREF_SEARCH_ENDPOINT")!, () => google);
    expect(empty).toEqual({ value: "" });
    expect(site).toEqual({ value: "google", name: "Google" });
  });
});
