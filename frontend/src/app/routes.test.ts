import { describe, expect, it } from "vitest";
import { toCommandError } from "./errors";
import { isAcceptedRoute, isSectionSubPage, routeSections, sectionRedirect, settingsRoute } from "./routes";

const [toolbox, settings, data] = routeSections as [typeof routeSections[0], typeof routeSections[0], typeof routeSections[0]];

describe("section sub-pages", () => {
  it.each([
    ["/data/EVENT_LOGS", true],
    ["/data/event_logs", false],
    ["/data", false],
    ["/data/", false],
    ["/data/EVENT_LOGS/extra", false],
    ["/toolbox/pinned", true],
    ["/toolbox/security", true],
    ["/settings/devtools", true],
    ["/settings/account", false],
    ["/settingsx/appearance", false],
    ["/dashboard", false],
  ])("%s is a sub-page: %s", (path, yes) => {
    expect(isSectionSubPage(path)).toBe(yes);
  });

  it("redirects a bare base to a remembered sub-page of its own section only", () => {
    expect(sectionRedirect(settings, "/settings/devtools")).toBe("/settings/devtools");
    expect(sectionRedirect(settings, "/data/EVENT_LOGS")).toBe("/settings/appearance");
    expect(sectionRedirect(settings, "/settings/nope")).toBe("/settings/appearance");
    expect(sectionRedirect(toolbox, null)).toBe("/toolbox/applications");
    expect(sectionRedirect(data, "/data/TASK_INFO")).toBe("/data/TASK_INFO");
  });
});

describe("routes from outside", () => {
  it.each([
    ["/flagged?x=1#y", true],
    ["/dashboard", true],
    ["/settings/appearance?q=alert", true],
    ["/toolbox", false],
    ["/", false],
    ["https://example.com/dashboard", false],
    ["/data/event_logs", false],
    [42, false],
  ])("%j accepted: %s", (route, yes) => {
    expect(isAcceptedRoute(route)).toBe(yes);
  });

  it("builds the settings route with the query encoded", () => {
    expect(settingsRoute({ page: "appearance", query: "alert" })).toBe("/settings/appearance?q=alert");
    expect(settingsRoute({ page: "appearance", query: "a b&c" })).toBe("/settings/appearance?q=a%20b%26c");
    expect(settingsRoute({ page: "prompts", query: "" })).toBe("/settings/prompts");
    expect(settingsRoute({ page: "../x" })).toBeNull();
    expect(settingsRoute("appearance")).toBeNull();
  });
});

describe("command errors", () => {
  it.each([
    ["plain text", { kind: "unknown", message: "plain text" }],
    [new Error("boom"), { kind: "unknown", message: "boom" }],
    [{ kind: "io", message: "Could not read." }, { kind: "io", message: "Could not read." }],
    [{ kind: "weird", message: "m" }, { kind: "unknown", message: "m" }],
    [{ kind: "io" }, { kind: "unknown", message: "unknown error" }],
    [null, { kind: "unknown", message: "unknown error" }],
    [42, { kind: "unknown", message: "unknown error" }],
  ])("%j", (input, expected) => {
    expect(toCommandError(input)).toEqual(expected);
  });
});
