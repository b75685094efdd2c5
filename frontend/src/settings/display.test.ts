import { describe, expect, it } from "vitest";
import {
  formatBucket,
  formatDate,
  formatTime,
  formatTimestamp,
  hasTimeOfDay,
  parseTimestamp,
  toDisplayFormat,
  truncateTo,
} from "./display";

// Local-time rules only show their faults away from UTC (each test file runs in its own worker).
process.env.TZ = "Asia/Kolkata";

describe("display format", () => {
  it.each([
    [{}, "YYYY-MM-DD", "HH:mm", "minute"],
    [{ DATE_FORMAT: "DD/MM/YYYY", TIME_FORMAT: "hh:mm A", TIME_GRANULARITY: "hour" }, "DD/MM/YYYY", "hh:mm A", "hour"],
    [{ TIME_FORMAT: "HH:mm:ss", TIME_GRANULARITY: "day" }, "YYYY-MM-DD", "HH:mm:ss", "second"],
    [{ DATE_FORMAT: "nonsense", TIME_FORMAT: "H", TIME_GRANULARITY: "week" }, "YYYY-MM-DD", "HH:mm", "minute"],
  ] as const)("%j", (settings, date, time, granularity) => {
    expect(toDisplayFormat(settings, "de")).toEqual({ dateFormat: date, locale: "de", timeFormat: time, timeGranularity: granularity });
  });
});

describe("parseTimestamp and hasTimeOfDay", () => {
  const cases: Array<[unknown, string | null, boolean]> = [
    ["2026-03-25", "2026-03-25 00:00:00.000", false],
    [" 2026-03-25T13:45 ", "2026-03-25 13:45:00.000", true],
    ["2026-03-25 13:45:30.5", "2026-03-25 13:45:30.500", true],
    ["2026-03-25T13:45:30.123", "2026-03-25 13:45:30.123", true],
    ["2026-03-25T08:15:30.123Z", "2026-03-25 13:45:30.123", true],
    ["2026-03-25T13:45:30+05:30", "2026-03-25 13:45:30.000", true],
    ["2026-02-31", null, false],
    ["25/03/2026", null, false],
    ["yesterday", null, false],
    [null, null, false],
  ];
  const local = (d: Date) =>
    `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")} ` +
    `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}:${String(d.getSeconds()).padStart(2, "0")}.${String(d.getMilliseconds()).padStart(3, "0")}`;

  it.each(cases)("%j", (value, expected, timeOfDay) => {
    const time = parseTimestamp(value);
    expect(time ? local(time) : null).toBe(expected);
    expect(hasTimeOfDay(value)).toBe(timeOfDay);
  });

  it("reads a number as milliseconds since 1970", () => {
    expect(parseTimestamp(0)?.toISOString()).toBe("1970-01-01T00:00:00.000Z");
    expect(hasTimeOfDay(0)).toBe(true); // 05:30 in Kolkata
  });
});

describe("formatting", () => {
  const t = new Date(2026, 2, 25, 13, 45, 30, 500);

  it.each([
    ["YYYY-MM-DD", "2026-03-25"],
    ["MM-DD-YYYY", "03-25-2026"],
    ["DD-MM-YYYY", "25-03-2026"],
    ["MM/DD/YYYY", "03/25/2026"],
    ["DD/MM/YYYY", "25/03/2026"],
    ["MMM DD, YYYY", "Mar 25, 2026"],
    ["unknown", "2026-03-25"],
  ])("date %s", (format, text) => {
    expect(formatDate(t, format, "en")).toBe(text);
  });

  it.each([
    ["HH:mm", t, "13:45"],
    ["HH:mm:ss", t, "13:45:30"],
    ["hh:mm A", t, "01:45 PM"],
    ["hh:mm:ss A", t, "01:45:30 PM"],
    ["hh:mm A", new Date(2026, 0, 1, 0, 5), "12:05 AM"],
    ["hh:mm A", new Date(2026, 0, 1, 12, 5), "12:05 PM"],
    ["bogus", t, "13:45"],
  ] as const)("time %s of %s", (format, time, text) => {
    expect(formatTime(time, format)).toBe(text);
  });

  it("truncates in local time", () => {
    expect(truncateTo(t, "year").getTime()).toBe(new Date(2026, 0, 1).getTime());
    expect(truncateTo(t, "month").getTime()).toBe(new Date(2026, 2, 1).getTime());
    expect(truncateTo(t, "day").getTime()).toBe(new Date(2026, 2, 25).getTime());
    expect(truncateTo(t, "hour").getTime()).toBe(new Date(2026, 2, 25, 13).getTime());
    expect(truncateTo(t, "second").getMilliseconds()).toBe(0);
    expect(truncateTo(t, "millisecond").getTime()).toBe(t.getTime());
  });

  it("buckets keep the month form fixed and use the date format for days", () => {
    const f = toDisplayFormat({ DATE_FORMAT: "DD/MM/YYYY" }, "en");
    expect(formatBucket(t, f, "year")).toBe("2026");
    expect(formatBucket(t, f, "month")).toBe("2026-03");
    expect(formatBucket(t, f, "day")).toBe("25/03/2026");
    expect(formatBucket(t, f, "minute")).toBe("25/03/2026 13:45");
  });

  it("formats a timestamp at its granularity", () => {
    const hour = toDisplayFormat({ TIME_GRANULARITY: "hour", TIME_FORMAT: "HH:mm", DATE_FORMAT: "YYYY-MM-DD" }, "en");
    expect(formatTimestamp("2026-03-25T13:45:30.5", hour)).toBe("2026-03-25 13:00");
    const minute = toDisplayFormat({}, "en");
    expect(formatTimestamp("2026-03-25", minute)).toBe("2026-03-25");
    expect(formatTimestamp("2026-03-25T08:15:30Z", minute)).toBe("2026-03-25 13:45");
    expect(formatTimestamp("not a time", minute)).toBeNull();
  });
});
