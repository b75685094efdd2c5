import { describe, expect, it } from "vitest";
import { buildSiteAddress, checkDestination, cutEncoded, encodeQuestion, usageOf } from "./question";

describe("encodeQuestion", () => {
  it("folds white space, trims and encodes as a URI component", () => {
    expect(encodeQuestion("  Why\n\nTitle: a\u00A0b\tc  ")).toBe("Why%20Title%3A%20a%20b%20c");
    expect(encodeQuestion("-_.!~*'()")).toBe("-_.!~*'()");
  });
  it("turns unpaired surrogates into the replacement character", () => {
    expect(encodeQuestion("a\uD800b\uDC00c\uD83D\uDE00")).toBe(encodeURIComponent("a\uFFFDb\uFFFDc\uD83D\uDE00"));
  });
});

describe("cutEncoded", () => {
  it("sends a text within the limit whole", () => {
    expect(cutEncoded("abc", 3)).toEqual({ sent: "abc", cut: "" });
  });
  it("never splits an escape or a multi-byte character", () => {
    const encoded = encodeQuestion("x".repeat(2040) + "é😀".repeat(10));
    expect(encoded.length).toBeGreaterThan(2048);
    for (let limit = 2040; limit < 2100; limit++) {
      const { sent, cut } = cutEncoded(encoded, limit);
      expect(sent + cut).toBe(encoded);
      expect(sent.length).toBeLessThanOrEqual(limit);
      expect(sent.length).toBeGreaterThan(limit - 12);
      expect(() => decodeURIComponent(sent)).not.toThrow();
    }
  });
  it("cuts a 2100-character question for a 2048 limit at 2048", () => {
    const encoded = "a".repeat(2100);
    expect(cutEncoded(encoded, 2048).sent.length).toBe(2048);
  });
  it("uses 2000 for a limit that is not a positive number", () => {
    expect(cutEncoded("a".repeat(2100), Number.NaN).sent.length).toBe(2000);
    expect(cutEncoded("a".repeat(2100), 0).sent.length).toBe(2000);
  });
});

describe("usage, address and destination", () => {
  it("measures the encoded length against the limit", () => {
    expect(usageOf("a".repeat(1024), 2048)).toEqual({ limit: 2048, over: false, percent: 50 });
    expect(usageOf("a".repeat(3000), 2048)).toEqual({ limit: 2048, over: true, percent: 100 });
    expect(usageOf("a".repeat(10), undefined).limit).toBe(2000);
  });
  it("fills the first marker only and needs one", () => {
    expect(buildSiteAddress({ urlTemplate: "https://www.google.com/search?q={query}&x={query}" }, "a%20b")).toBe(
      "https://www.google.com/search?q=a%20b&x={query}",
    );
    expect(buildSiteAddress({ urlTemplate: "https://www.google.com/" }, "a")).toBeNull();
    expect(buildSiteAddress(null, "a")).toBeNull();
    expect(buildSiteAddress({ urlTemplate: "https://www.google.com/search?q={query}" }, "$&")).toBe("https://www.google.com/search?q=$&");
  });
  it("accepts only https addresses on shipped hosts", () => {
    expect(checkDestination(null)).toBeNull();
    expect(checkDestination("https://www.google.com/search?q=x")).toEqual({ accepted: true });
    expect(checkDestination("http://www.google.com/search?q=x")).toEqual({ accepted: false, reason: "not-web-address" });
    expect(checkDestination("javascript:alert(1)")).toEqual({ accepted: false, reason: "not-web-address" });
    expect(checkDestination("not an address")).toEqual({ accepted: false, reason: "not-web-address" });
    expect(checkDestination("https://evil.example/?q=x")).toEqual({ accepted: false, reason: "host-guard" });
    expect(checkDestination("https://www.google.com.evil.example/?q=x")).toEqual({ accepted: false, reason: "host-guard" });
    expect(checkDestination("https://www.google.com/", () => { throw new Error("guard failed"); })).toEqual({ accepted: false, reason: "host-guard" });
  });
});
