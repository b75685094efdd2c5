import { describe, expect, it } from "vitest";
import { BUILTIN_ENDPOINTS, BUILTIN_ENDPOINTS_TEXT } from "../settings/endpoints";
import { acceptableSites, chooseSite, readSiteList } from "./sites";

describe("readSiteList", () => {
  it("applies the defaults and drops entries without an id", () => {
    const sites = readSiteList({
      endpoints: [{ id: "a" }, { id: "" }, null, 5, { id: "b", name: "B", status: "beta", urlTemplate: "u", maxCharacters: 300 }, { id: "c", maxCharacters: -1 }],
    });
    expect(sites).toEqual([
      { id: "a", name: "a", status: "unknown", urlTemplate: "", maxCharacters: 2000 },
      { id: "b", name: "B", status: "beta", urlTemplate: "u", maxCharacters: 300 },
      { id: "c", name: "c", status: "unknown", urlTemplate: "", maxCharacters: 2000 },
    ]);
  });
  it.each([["", 0], ["  ", 0], ["{oops", 0], ["5", 0], ['{"endpoints": {}}', 0], ['[{"id":"x"}]', 1]])("reads %j as %i sites", (text, count) => {
    expect(readSiteList(text)).toHaveLength(count);
  });
});

describe("acceptableSites", () => {
  it("keeps all nine built-in sites", () => {
    expect(acceptableSites(BUILTIN_ENDPOINTS_TEXT).map((s) => s.id)).toEqual(BUILTIN_ENDPOINTS.endpoints.map((e) => e.id));
  });
  it("drops sites off the shipped hosts or not on https", () => {
    const list = {
      endpoints: [
        { id: "evil", urlTemplate: "https://search.evil.example/?q={query}" },
        { id: "plain", urlTemplate: "http://www.google.com/search?q={query}" },
        { id: "lookalike", urlTemplate: "https://www.google.com.evil.example/?q={query}" },
        { id: "g", urlTemplate: "https://www.google.com/search?q={query}" },
        { id: "nomarker", urlTemplate: "https://www.bing.com/search" },
      ],
    };
    expect(acceptableSites(list).map((s) => s.id)).toEqual(["g", "nomarker"]);
  });
  it("leaves nothing when every live site is elsewhere", () => {
    expect(acceptableSites({ endpoints: [{ id: "x", urlTemplate: "https://x.example/?q={query}" }] })).toEqual([]);
  });
  it("chooses the preferred site, else the first", () => {
    const sites = acceptableSites(BUILTIN_ENDPOINTS_TEXT);
    expect(chooseSite(sites, "claude")?.id).toBe("claude");
    expect(chooseSite(sites, "")?.id).toBe("perplexity");
    expect(chooseSite(sites, "gone")?.id).toBe("perplexity");
    expect(chooseSite([], "claude")).toBeNull();
  });
});
