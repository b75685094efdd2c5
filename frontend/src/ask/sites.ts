// The assistant's site list as the page reads it, and which site is chosen.
import { isShippedHost } from "../settings/endpoints";
import { DEFAULT_MAX_CHARACTERS } from "./question";

export interface Site {
  id: string;
  name: string;
  status: string;
  urlTemplate: string;
  maxCharacters: number;
}

export function readSiteList(list: unknown): Site[] {
  let value = list;
  if (typeof value === "string") {
    if (value.trim() === "") return [];
    try {
      value = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (value === null || typeof value !== "object") return [];
  const entries = Array.isArray(value) ? value : (value as { endpoints?: unknown }).endpoints;
  if (!Array.isArray(entries)) return [];
  const sites: Site[] = [];
  for (const entry of entries) {
    if (entry === null || typeof entry !== "object") continue;
    const e = entry as Record<string, unknown>;
    if (typeof e.id !== "string" || e.id === "") continue;
    sites.push({
      id: e.id,
      name: typeof e.name === "string" && e.name !== "" ? e.name : e.id,
      status: typeof e.status === "string" && e.status !== "" ? e.status : "unknown",
      urlTemplate: typeof e.urlTemplate === "string" ? e.urlTemplate : "",
      maxCharacters:
        typeof e.maxCharacters === "number" && Number.isFinite(e.maxCharacters) && e.maxCharacters > 0
          ? e.maxCharacters
          : DEFAULT_MAX_CHARACTERS,
    });
  }
  return sites;
}

/** The sites the program accepts: those whose address lies on a host it ships with. */
export function acceptableSites(list: unknown): Site[] {
  return readSiteList(list).filter((site) => isShippedHost(site.urlTemplate.replace("{query}", "x")));
}

export function chooseSite(sites: readonly Site[], preferred: string | null | undefined): Site | null {
  if (sites.length === 0) return null;
  return sites.find((site) => site.id === preferred) ?? sites[0] ?? null;
}
