// What the toolbox page shows: the categories, the pinned list and the visible tools in order.

import type { ToolboxItem } from "../../bridge/commands.generated";

export type { ToolboxItem };

export const TOOL_CATEGORIES = [
  "all",
  "applications",
  "configuration",
  "diagnostics",
  "network",
  "performance",
  "security",
  "advanced",
] as const;

/** The category control's list: "pinned" comes after "all" while anything is pinned. */
export function categoriesFor(pinned: readonly unknown[]): string[] {
  const list: string[] = [...TOOL_CATEGORIES];
  if (pinned.length > 0) list.splice(1, 0, "pinned");
  return list;
}

export function readPinned(text: string | null | undefined): unknown[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** The new TOOLBOX_PINNED text after a click on the pin of `id`. */
export function togglePinned(previous: string | null | undefined, id: string): string {
  const list = readPinned(previous);
  const next = list.includes(id) ? list.filter((entry) => entry !== id) : [...list, id];
  return JSON.stringify(next);
}

export function visibleTools(tools: readonly (ToolboxItem | null | undefined)[], category: string, pinned: readonly unknown[]): ToolboxItem[] {
  const shown = tools.filter((tool): tool is ToolboxItem => !!tool && !tool.hidden);
  if (category === "pinned") {
    const byId = new Map(shown.map((tool) => [tool.id, tool]));
    const seen = new Set<string>();
    const out: ToolboxItem[] = [];
    for (const id of pinned) {
      const tool = typeof id === "string" ? byId.get(id) : undefined;
      if (tool && !seen.has(tool.id)) {
        seen.add(tool.id);
        out.push(tool);
      }
    }
    return out;
  }
  const inCategory = category === "all" ? shown : shown.filter((tool) => tool.category.toLowerCase() === category);
  if (pinned.length === 0) return inCategory;
  const first: ToolboxItem[] = [];
  for (const id of pinned) {
    const tool = inCategory.find((t) => t.id === id);
    if (tool && !first.includes(tool)) first.push(tool);
  }
  return [...first, ...inCategory.filter((tool) => !first.includes(tool))];
}
