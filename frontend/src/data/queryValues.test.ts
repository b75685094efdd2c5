import { describe, expect, it } from "vitest";
import { compareValues, displayText, matchesFilter, parseDateTime } from "./queryValues";

describe("compareValues", () => {
  it("orders null first, numbers by value, texts by character codes, non-numbers after numbers", () => {
    expect(compareValues(null, 1)).toBeLessThan(0);
    expect(compareValues(undefined, null)).toBe(0);
    expect(compareValues(9, 10)).toBeLessThan(0);
    expect(compareValues("10", "9")).toBeLessThan(0);
    expect(compareValues(5, "abc")).toBeLessThan(0);
    expect(compareValues("abc", 5)).toBeGreaterThan(0);
    expect(compareValues(5, "10")).toBeLessThan(0);
    expect(compareValues(true, 0)).toBeGreaterThan(0);
    expect(compareValues("B", "a")).toBeLessThan(0);
    const sorted = ["b", 10, null, 9, "a", null].sort(compareValues);
    expect(sorted.slice(2)).toEqual([9, 10, "a", "b"]);
  });
});

describe("parseDateTime", () => {
  it("reads a date alone as UTC midnight and a date-time without offset as local time", () => {
    expect(parseDateTime("2026-03-25")).toBe(Date.UTC(2026, 2, 25));
    expect(parseDateTime("2026-03-25T10:00:00Z")).toBe(Date.UTC(2026, 2, 25, 10));
    expect(parseDateTime("2026-03-25T10:00:00+02:00")).toBe(Date.UTC(2026, 2, 25, 8));
    expect(parseDateTime("2026-03-25T10:00")).toBe(new Date(2026, 2, 25, 10).getTime());
    expect(parseDateTime("2026-02-31")).toBeNull();
    expect(parseDateTime("yesterday")).toBeNull();
  });
});

describe("matchesFilter", () => {
  const at = (iso: string) => iso;
  it.each([
    // text expressions
    ["Error", "=error", "text", true],
    ["Errors", "=error", "text", false],
    ["Disk full", "!disk", "text", false],
    ["Network", "!disk", "text", true],
    ["", '""', "text", true],
    ["x", '""', "text", false],
    [null, '""', "text", true],
    ["Warning", "ARN", "text", true],
    ["Warning", "   ", "text", true],
    // number expressions
    [12, ">10", "number", true],
    [10, ">10", "number", false],
    ["1,024", ">=1024", "number", true],
    [5, "<>5", "number", false],
    [5, "!=4", "number", true],
    [4630, "4624..4634", "number", true],
    [4635, "4624..4634", "number", false],
    ["abc", "5", "number", false],
    [5, "abc", "number", false],
    // the UTC date rule: a date alone covers the 24 hours from its UTC midnight
    [at("2026-03-25T00:00:00.000Z"), "2026-03-25", "date", true],
    [at("2026-03-25T23:59:59.999Z"), "2026-03-25", "date", true],
    [at("2026-03-26T00:00:00.000Z"), "2026-03-25", "date", false],
    [at("2026-03-24T23:59:59.999Z"), "2026-03-25", "date", false],
    [at("2026-10-01T00:00:00.000Z"), ">=2026-10-01", "date", true],
    [at("2026-09-30T23:59:59.999Z"), ">=2026-10-01", "date", false],
    [at("2026-03-02T00:00:00.000Z"), "2026-03-01..2026-03-02", "date", true],
    [at("2026-03-02T00:00:00.001Z"), "2026-03-01..2026-03-02", "date", false],
    ["not a time", ">=2026-10-01", "date", false],
    // lists: display texts and complete conditions
    ["Error", ["Critical", "Error"], "text", true],
    ["error", ["Critical", "Error"], "text", false],
    ["Information", [], "text", true],
    ["x", [{ op: "contains", value: "" }], "text", true],
    ["disk failure", [{ op: "contains", value: "DISK" }], "text", true],
    ["net", ["Error", { op: "startsWith", value: "ne" }], "text", true],
    [(4624).toLocaleString(), [(4624).toLocaleString()], "number", true],
    // select: anything but a list matches
    ["a", "b", "select", true],
    ["a", ["b"], "select", false],
  ] as const)("%j against %j (%s) is %s", (value, filter, kind, expected) => {
    expect(matchesFilter(value, filter, kind)).toBe(expected);
  });

  it.each([
    ["equals a day", { op: "equals", value: "2026-03-25" }, "2026-03-25T12:00:00Z", true],
    ["gt a day starts after it", { op: "gt", value: "2026-03-25" }, "2026-03-25T23:00:00Z", false],
    ["gt a day", { op: "gt", value: "2026-03-25" }, "2026-03-26T00:00:00Z", true],
    ["lt a day", { op: "lt", value: "2026-03-25" }, "2026-03-24T23:59:59Z", true],
    ["between days, bounds swapped", { op: "between", value: "2026-03-27", to: "2026-03-25" }, "2026-03-27T23:00:00Z", true],
    ["between days, after the end", { op: "between", value: "2026-03-25", to: "2026-03-27" }, "2026-03-28T00:00:00Z", false],
    ["between instants includes the upper one", { op: "between", value: "2026-03-25T00:00:00Z", to: "2026-03-26T00:00:00Z" }, "2026-03-26T00:00:00Z", true],
    ["blank value", { op: "gt", value: " " }, "junk", true],
    ["unreadable bound", { op: "gt", value: "soon" }, "2026-03-25T00:00:00Z", false],
  ])("date condition: %s", (_name, condition, value, expected) => {
    expect(matchesFilter(value, condition, "date")).toBe(expected);
  });

  it("number conditions compare instants and the text kind ignores case", () => {
    expect(matchesFilter(7, { op: "between", value: "10", to: "5" }, "number")).toBe(true);
    expect(matchesFilter(7, { op: "equals", value: "7" }, "number")).toBe(true);
    expect(matchesFilter("Kernel-Power", { op: "equals", value: "kernel-power" }, "text")).toBe(true);
    expect(matchesFilter("Kernel-Power", { op: "sounds like", value: "x" }, "text")).toBe(true);
  });
});

describe("displayText", () => {
  it("writes each kind of value", () => {
    expect(displayText(null)).toBe("");
    expect(displayText(1234567, "en-US")).toBe("1,234,567");
    expect(displayText(Number.NaN)).toBe("");
    expect(displayText(true)).toBe("Yes");
    expect(displayText([1, "a", false], "en-US")).toBe("1, a, No");
    expect(displayText(new Date(2026, 2, 25), "en-US")).toBe("Mar 25, 2026");
    expect(displayText(new Date(2026, 2, 25, 13, 5), "en-US")).toMatch(/^Mar 25, 2026.*1:05/);
  });
});
