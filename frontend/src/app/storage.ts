// The one way the pages reach local storage. A page whose storage is missing, full or
// refused still works: reads answer null and writes are dropped for this run.

function store(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Answers whether the value was stored. */
export function writeLocal(key: string, value: string): boolean {
  const storage = store();
  if (!storage) return false;
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to undo: the key simply stays.
  }
}
