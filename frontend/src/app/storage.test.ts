// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { readLocal, removeLocal, writeLocal } from "./storage";

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("local storage helper", () => {
  it("round-trips a value and removes it", () => {
    expect(writeLocal("k", "v")).toBe(true);
    expect(readLocal("k")).toBe("v");
    removeLocal("k");
    expect(readLocal("k")).toBeNull();
  });

  it("answers null and false when the storage refuses every call", () => {
    const refuse = () => {
      throw new DOMException("denied", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(refuse);
    expect(readLocal("k")).toBeNull();
    expect(writeLocal("k", "v")).toBe(false);
    expect(() => removeLocal("k")).not.toThrow();
  });

  it("answers null and false when the window has no storage at all", () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("no storage", "SecurityError");
    });
    expect(readLocal("k")).toBeNull();
    expect(writeLocal("k", "v")).toBe(false);
  });
});
