import { describe, expect, it } from "vitest";
import { defaultValues } from "../settings/document";
import { toDisplayFormat } from "../settings/display";
import { buildPrompt, buildPromptDetailed, formatRowForPrompt, pickPrompt, plainJson, promptsFromSettings } from "./prompt";
import { encodeQuestion } from "./question";

const texts = { analyzeFallback: "Analyze this data:", noData: "No data provided" };
const prompts = promptsFromSettings(Object.fromEntries(defaultValues()));
const format = toDisplayFormat({ DATE_FORMAT: "YYYY-MM-DD", TIME_FORMAT: "HH:mm" });
const formatData = (data: object) => formatRowForPrompt(data, format);

describe("prompts per context", () => {
  it("names every template by its context", () => {
    expect(Object.keys(prompts).sort()).toEqual([
      "ALERT_PAGE",
      "DATA_DEVICE_DRIVERS",
      "DATA_EVENT_LOGS",
      "DATA_INSTALLED_SOFTWARE",
      "DATA_SERVICE_INFO",
      "DATA_STARTUP_APPS",
      "DATA_TASK_INFO",
      "TOOLBOX",
    ]);
  });

  it("asks about a toolbox item with its template, a blank line and the two lines, not redacted", () => {
    const data = "Title: Show computer name\nCommand: hostname C:\\Users\\jdoe";
    const prompt = buildPrompt({ contextKey: "TOOLBOX", data }, prompts, formatData, texts);
    expect(prompt).toBe(`${prompts.TOOLBOX}\n\n${data}`);
    expect(encodeQuestion(prompt)).toContain("it%20safely.%20Title%3A%20Show%20computer%20name%20Command%3A%20hostname");
  });

  const rows: Array<[string, string, Record<string, unknown>, string[], string[]]> = [
    ["data_SERVICE_INFO", "DATA_SERVICE_INFO", { name: "Spooler", account: ".\\printer", binary_path: "C:\\Users\\bob\\spool.exe" }, ['"account": "REDACTED"', "C:\\\\Users\\\\REDACTED\\\\spool.exe"], ["bob", "printer"]],
    ["data_EVENT_LOGS", "DATA_EVENT_LOGS", { message: "An account failed to log on.\r\nAccount Name:\tjdoe\r\nSource Network Address:\t10.0.0.7", event_id: 4625 }, ["Account Name:\\tREDACTED", '"event_id": 4625'], ["jdoe", "10.0.0.7"]],
    ["data_STARTUP_APPS", "DATA_STARTUP_APPS", { user_context: "CONTOSO\\alice", command: "https://u:p@h.example/x" }, ['"user_context": "REDACTED"', "//REDACTED@"], ["alice", "u:p"]],
    ["data_INSTALLED_SOFTWARE", "DATA_INSTALLED_SOFTWARE", { display_name: "Contoso Tool", version: "1.2.3", install_location: "D:\\Users\\eve\\Tool" }, ['"version": "1.2.3"', "Users\\\\REDACTED"], ["eve"]],
    ["data_DEVICE_DRIVERS", "DATA_DEVICE_DRIVERS", { device_id: "USB\\VID_1234", status: "OK" }, ['"status": "OK"'], []],
    ["data_TASK_INFO", "DATA_TASK_INFO", { path: "\\Vendor\\Task", last_run_time: "2026-03-01T10:15:00Z" }, ['"last_run_time": "YYYY-MM-DD HH:mm"', '"dateSummaryByColumn"'], []],
    ["ALERT_PAGE", "ALERT_PAGE", { event_id: "7031", message: "mail ops@contoso.com", log_name: "System" }, ["REDACTED@REDACTED"], ["ops@"]],
  ];
  it.each(rows)("asks about a %s row with the template of %s and the redacted row", (contextKey, name, row, present, absent) => {
    const prompt = buildPrompt({ contextKey, data: { row, columnDateFormatTags: {}, dateTimePreferences: format } }, prompts, formatData, texts);
    expect(prompt.startsWith(`${prompts[name]}\n\n{`)).toBe(true);
    for (const text of present) expect(prompt).toContain(text);
    for (const text of absent) expect(prompt).not.toContain(text);
  });

  it("finds a template ignoring case only when no exact one is there, else falls back", () => {
    expect(pickPrompt({ toolbox: "lower", TOOLBOX: "" }, "TOOLBOX", "fb")).toBe("lower");
    expect(pickPrompt({ X: "x" }, "nope", "fb")).toBe("fb");
    expect(buildPrompt({ contextKey: "nope" }, {}, formatData, texts)).toBe("Analyze this data:\n\nNo data provided");
  });

  it("sends the plain JSON of the data, redacted, when formatting fails and says so", () => {
    const data: Record<string, unknown> = { n: 10n, account: "CONTOSO\\jdoe", ip: "10.1.2.3" };
    data.self = data;
    const built = buildPromptDetailed({ contextKey: "TOOLBOX", data }, prompts, () => {
      throw new Error("boom");
    }, texts);
    expect(built.formatFailed).toBe(true);
    expect(built.text).toContain('"n": "10"');
    expect(built.text).toContain('"self": "[Circular]"');
    expect(built.text).not.toContain("jdoe");
    expect(built.text).not.toContain("10.1.2.3");
    expect(buildPromptDetailed({ contextKey: "TOOLBOX", data: { a: 1 } }, prompts, formatData, texts).formatFailed).toBe(false);
  });

  it("keeps shared, non-circular objects in plain JSON", () => {
    const shared = { a: 1 };
    expect(JSON.parse(plainJson({ x: shared, y: shared }))).toEqual({ x: { a: 1 }, y: { a: 1 } });
  });
});

describe("formatRowForPrompt", () => {
  it("writes dates in the display format, tags them and counts them per period", () => {
    const text = formatRowForPrompt(
      { row: { a: "2026-03-01 10:15", b: "2026-03-01", c: "not a date", d: 5 }, columnDateFormatTags: { z: "kept" } },
      format,
    );
    const parsed = JSON.parse(text);
    expect(Object.keys(parsed)).toEqual(["columnDateFormatTags", "data", "dateSummaryByColumn", "summaryGranularity"]);
    expect(parsed.data).toEqual({ a: "2026-03-01 10:15", b: "2026-03-01", c: "not a date", d: 5 });
    expect(parsed.columnDateFormatTags).toEqual({ z: "kept", a: "YYYY-MM-DD HH:mm", b: "YYYY-MM-DD HH:mm" });
    expect(parsed.dateSummaryByColumn).toEqual({ a: { "2026-03-01 10:15": 1 }, b: { "2026-03-01": 1 } });
    expect(parsed.summaryGranularity).toBe("minute");
    expect(text).toContain('\n  "data": {');
  });
});
