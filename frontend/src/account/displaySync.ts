import { TESSARY_URL } from "../app/links";
import type { SyncStore, SyncedCopy, SyncedValue } from "../theme/sync";

export interface DisplaySyncStatus {
  standing: string;
  outcome: string | null;
}

export interface TeamSiteStatus {
  confirmed: boolean;
  standing: string;
}

/** The maker's Tessary page where the person changes the display settings that sync here. */
export const TESSARY_HREF = `${TESSARY_URL}/tessary-settings/appearance`;

export const READ_FAILED = "Display settings could not be read.";
export const NEWER_FORMAT = "The saved display settings use a newer format than this version reads.";

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function toDisplaySyncStatus(answer: unknown): DisplaySyncStatus | null {
  if (!isObject(answer) || typeof answer.standing !== "string") return null;
  const outcome = answer.outcome;
  return { standing: answer.standing, outcome: typeof outcome === "string" ? outcome : null };
}

export function toTeamSiteStatus(answer: unknown): TeamSiteStatus | null {
  if (!isObject(answer) || typeof answer.standing !== "string") return null;
  return { confirmed: answer.confirmed === true, standing: answer.standing };
}

/** The stored display-settings document, or null when the text is not one; throws for a newer format. */
export function parseDisplaySettings(text: string): Record<string, unknown> | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(parsed) || !isObject(parsed.sets)) return null;
  if ("version" in parsed && parsed.version !== 1) throw new Error(NEWER_FORMAT);
  return parsed;
}

let lastStamp = 0;

/**
 * Stamps every remote entry later than anything before it, so the theme's merge
 * takes Tessary's values over the ones saved on this PC on every read.
 */
export function restampDisplaySettings(document: Record<string, unknown>, now: number = Date.now()): SyncedCopy {
  const stamp = Math.max(now + 1, lastStamp + 1);
  lastStamp = stamp;
  const sets: SyncedCopy["sets"] = {};
  const source = isObject(document.sets) ? document.sets : {};
  for (const [name, set] of Object.entries(source)) {
    if (!isObject(set)) continue;
    const entries: Record<string, SyncedValue> = {};
    for (const [key, entry] of Object.entries(set)) {
      if (!isObject(entry) || typeof entry.at !== "number") continue;
      entries[key] = { ...(entry as unknown as SyncedValue), at: stamp };
    }
    sets[name] = entries;
  }
  return { sets, version: 1 };
}

/** A read-only store over `read_display_settings`: nothing is ever written back to Tessary. */
export function displaySettingsSyncStore(
  readSettings: () => Promise<unknown>,
  setReadState: (state: string) => void,
): SyncStore {
  return {
    async read() {
      let answer: unknown;
      try {
        answer = await readSettings();
      } catch {
        setReadState("error");
        throw new Error(READ_FAILED);
      }
      const state = isObject(answer) && typeof answer.state === "string" ? answer.state : "error";
      setReadState(state);
      if (state === "noMap" || state === "off") return null;
      if (state !== "ready") throw new Error(READ_FAILED);
      const values = isObject(answer) ? answer.values : undefined;
      if (typeof values !== "string") return null;
      const document = parseDisplaySettings(values);
      return document ? restampDisplaySettings(document) : null;
    },
  };
}
