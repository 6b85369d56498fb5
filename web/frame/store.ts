// Settings in the web view's local storage: one JSON value per name under "or.".
// Storage may be full, disabled or hold foreign text; neither call ever throws.

const PREFIX = 'or.';

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // some engines throw on mere access when storage is disabled
  }
}

export const store = {
  /** The stored value, or `def` when the entry is missing or unreadable; a stored null stays null. */
  get<T>(name: string, def: T): T {
    try {
      const raw = storage()?.getItem(PREFIX + name);
      if (raw === null || raw === undefined) return def;
      return JSON.parse(raw) as T;
    } catch {
      return def;
    }
  },
  /** Stores the value's JSON text; a failing write is dropped. */
  set(name: string, value: unknown): void {
    try {
      const json = JSON.stringify(value);
      if (json === undefined) return; // nothing JSON can say; keep what is there
      storage()?.setItem(PREFIX + name, json);
    } catch {
      /* storage full or unavailable */
    }
  },
  /** Removes the entry; a failing removal is dropped. */
  remove(name: string): void {
    try {
      storage()?.removeItem(PREFIX + name);
    } catch {
      /* storage unavailable */
    }
  },
};
