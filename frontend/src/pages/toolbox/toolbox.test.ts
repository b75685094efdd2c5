import { describe, expect, it } from "vitest";
import { categoriesFor, readPinned, togglePinned, visibleTools, type ToolboxItem } from "./toolbox";

const tool = (id: string, category: string, hidden = 0): ToolboxItem => ({
  id,
  title: id,
  category,
  description: "",
  type_: "CMD",
  command: id,
  hidden,
});
const tools = [tool("t1", "Applications"), tool("t2", "Applications"), tool("t3", "Network"), tool("t4", "Network", 1), tool("t5", "Applications")];

describe("toolbox lists", () => {
  it("never shows a hidden tool, also when pinned", () => {
    expect(visibleTools(tools, "all", []).map((t) => t.id)).toEqual(["t1", "t2", "t3", "t5"]);
    expect(visibleTools(tools, "pinned", ["t4", "t3"]).map((t) => t.id)).toEqual(["t3"]);
    expect(visibleTools([tool("x", "Network", true as unknown as number), null], "all", [])).toEqual([]);
  });
  it("puts pinned tools first in pin order, then catalogue order", () => {
    expect(visibleTools(tools, "all", ["t5", "t2"]).map((t) => t.id)).toEqual(["t5", "t2", "t1", "t3"]);
    expect(visibleTools(tools, "applications", ["t5", "t2", "t3"]).map((t) => t.id)).toEqual(["t5", "t2", "t1"]);
    expect(visibleTools(tools, "network", []).map((t) => t.id)).toEqual(["t3"]);
  });
  it("offers Pinned only while something is pinned, even an unknown id", () => {
    expect(categoriesFor([])).not.toContain("pinned");
    expect(categoriesFor(["gone"]).slice(0, 2)).toEqual(["all", "pinned"]);
    expect(visibleTools(tools, "pinned", ["gone"])).toEqual([]);
  });
  it("reads and rewrites the pin list", () => {
    expect(readPinned("{broken")).toEqual([]);
    expect(readPinned('{"a":1}')).toEqual([]);
    expect(togglePinned("{broken", "t1")).toBe('["t1"]');
    expect(togglePinned('["t1","t2","t1"]', "t1")).toBe('["t2"]');
    expect(togglePinned('["t1"]', "t2")).toBe('["t1","t2"]');
    expect(togglePinned("", "t2")).toBe('["t2"]');
  });
});
