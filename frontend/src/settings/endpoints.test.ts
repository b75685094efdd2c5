import { describe, expect, it } from "vitest";
import { BUILTIN_ENDPOINTS, acceptedSites, isShippedHost } from "./endpoints";

describe("assistant sites", () => {
  it.each([
    ["https://www.google.com/search?q=x", true],
    ["https://WWW.BING.COM/search?q=x", true],
    ["http://www.google.com/search?q=x", false],
    ["https://www.google.com.evil.example/?q=x", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
  ])("%s is a shipped host: %s", (address, yes) => {
    expect(isShippedHost(address)).toBe(yes);
  });

  it("accepts every built-in site, each template holding the query marker once", () => {
    expect(acceptedSites(BUILTIN_ENDPOINTS).map((s) => s.id)).toEqual([
      "perplexity", "google", "bing", "duckduckgo", "duckai", "chatgpt", "copilot", "claude", "gemini",
    ]);
    for (const e of BUILTIN_ENDPOINTS.endpoints) {
      expect(e.urlTemplate.split("{query}")).toHaveLength(2);
      expect(new URL(e.urlTemplate.replace("{query}", "x")).searchParams.get("q")).toBe("x");
    }
  });

  it("drops sites it cannot use and reads JSON text", () => {
    const list = JSON.stringify({
      endpoints: [
        { id: "google", name: "Google", urlTemplate: "https://www.google.com/search?q={query}" },
        { id: "other", name: "Other", urlTemplate: "https://other.example/?q={query}" },
        { id: "", name: "No id", urlTemplate: "https://www.bing.com/search?q={query}" },
        { id: "bing", urlTemplate: "https://www.bing.com/search?q={query}" },
        "junk",
      ],
    });
    expect(acceptedSites(list)).toEqual([
      { id: "google", name: "Google", urlTemplate: "https://www.google.com/search?q={query}" },
      { id: "bing", name: "bing", urlTemplate: "https://www.bing.com/search?q={query}" },
    ]);
    expect(acceptedSites("{broken")).toEqual([]);
  });
});
