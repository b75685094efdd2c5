import { ATTRIBUTE_NAMES, SYNC_SET, checkValue, type AttributeName, type ThemeAttributes } from "./attributes";

export interface SyncedValue {
  at: number;
  value: unknown;
}

export interface SyncedCopy {
  sets: Record<string, Record<string, SyncedValue>>;
  version: 1;
}

/** A store of the synced copy: display sync offers reading only. */
export interface SyncStore {
  read(): Promise<SyncedCopy | null>;
  write?: (copy: SyncedCopy) => Promise<void>;
}

export const FUTURE_LIMIT_MS = 300_000;

/** Keeps the program's attributes with a finite time and an allowed value; caps times in the future. */
export function cleanSyncedSet(copy: unknown, now: number): Partial<Record<AttributeName, SyncedValue>> {
  const out: Partial<Record<AttributeName, SyncedValue>> = {};
  if (copy === null || typeof copy !== "object") return out;
  const sets = (copy as { sets?: unknown }).sets;
  if (sets === null || typeof sets !== "object") return out;
  const set = (sets as Record<string, unknown>)[SYNC_SET];
  if (set === null || typeof set !== "object") return out;
  for (const name of ATTRIBUTE_NAMES) {
    const entry = (set as Record<string, unknown>)[name];
    if (entry === null || typeof entry !== "object") continue;
    const { at, value } = entry as { at?: unknown; value?: unknown };
    if (typeof at !== "number" || !Number.isFinite(at)) continue;
    const checked = checkValue(name, value);
    if (checked === undefined) continue;
    out[name] = { at: Math.min(at, now + FUTURE_LIMIT_MS), value: checked };
  }
  return out;
}

export interface MergeResult {
  /** Attributes the copy wins, with their values and times. */
  taken: Partial<Record<AttributeName, SyncedValue>>;
  /** The merged set to write back, when the copy lacked a value or held an older one. */
  writeBack: Record<string, SyncedValue> | null;
}

/**
 * Per attribute: the local value (its time recorded here, 1 when none is) wins when
 * the copy has none or the local time is the same or later; otherwise the copy wins.
 */
export function mergeWithCopy(
  local: ThemeAttributes,
  localTimes: Partial<Record<AttributeName, number>>,
  copy: Partial<Record<AttributeName, SyncedValue>>,
): MergeResult {
  const taken: MergeResult["taken"] = {};
  const merged: Record<string, SyncedValue> = {};
  let copyBehind = false;
  for (const name of ATTRIBUTE_NAMES) {
    const localAt = localTimes[name] ?? 1;
    const remote = copy[name];
    if (!remote || localAt >= remote.at) {
      if (!remote || localAt > remote.at) copyBehind = true;
      if (local[name] !== null) merged[name] = { at: localAt, value: local[name] };
    } else {
      taken[name] = remote;
      merged[name] = remote;
    }
  }
  return { taken, writeBack: copyBehind ? merged : null };
}

export function parseSyncedAt(text: string | null): Partial<Record<AttributeName, number>> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== "object") return {};
    const out: Partial<Record<AttributeName, number>> = {};
    for (const name of ATTRIBUTE_NAMES) {
      const at = (value as Record<string, unknown>)[name];
      if (typeof at === "number" && Number.isFinite(at)) out[name] = at;
    }
    return out;
  } catch {
    return {};
  }
}
