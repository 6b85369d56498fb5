// The history's database: IndexedDB in the web view's profile, which the desktop host keeps in
// the user's data directory, so it outlives a restart. One object store of entries keyed by
// [site, kind, at]; the key order is the site's history in time, kind by kind.
// The key is given with each entry, not read from it: with a key path the browser clones the
// entry a second time to read its key, which cost a large site audit more than its whole draw.
// Version 1 had the key path; opening such a database moves its entries to a store without.
// Version 3 adds the customers' workspaces (web/workspace), keyed by site, and moves the
// settings that held one customer's Auto-Fix binding into them.
// A database that cannot be opened, comes from another version or lacks its stores is set
// aside under its name and a fresh one is used; the caller is told once.

import { store as settings } from '../frame/store';
import { MOVED_SETTINGS, workspacesFromSettings } from '../workspace/migrate';
import { validEntry } from './validate';
import { LIMITS, MAX_ENTRY_BYTES, type EntryKind, type HistoryEntry } from './types';

const DB_PREFIX = 'orvix-verlauf';
const DB_VERSION = 3;
const ENTRIES = 'records';
const META = 'meta';
const WORKSPACES = 'workspaces';
const FORMAT = 3;
/** The object stores, for the workspaces kept in the same database. */
export const STORES = { entries: ENTRIES, meta: META, workspaces: WORKSPACES } as const;
/** Version 1: the same entries in a store that read the key from them. */
const V1 = { store: 'entries', format: 1 };
/** Settings name of the database in use; changes only when one is set aside. */
export const DB_NAME_KEY = 'historyDb';
const OPEN_TIMEOUT_MS = 5000;
/** Moving a large first-version store takes longer than opening one. */
const UPGRADE_TIMEOUT_MS = 120_000;

export const SET_ASIDE =
  'Der gespeicherte Verlauf war beschädigt oder stammt aus einer anderen Version. Er wurde beiseitegelegt; ab jetzt wird ein neuer Verlauf geführt.';
export const UNAVAILABLE = 'Der Verlauf ist gerade nicht verfügbar – Ergebnisse werden nicht gespeichert.';
export const TOO_LARGE = 'Dieses Ergebnis ist zu groß für den Verlauf (über 20 MB) und wurde nicht gespeichert.';

export interface HistoryDb {
  db: IDBDatabase;
  /** Set when an unusable database was set aside while opening. */
  setAside: boolean;
}

export function done<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((ok, fail) => {
    req.onsuccess = () => ok(req.result);
    req.onerror = () => fail(req.error ?? new Error('IndexedDB'));
  });
}

export function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((ok, fail) => {
    tx.oncomplete = () => ok();
    tx.onerror = () => fail(tx.error ?? new Error('IndexedDB'));
    tx.onabort = () => fail(tx.error ?? new Error('IndexedDB abgebrochen'));
  });
}

type Opened = { db: IDBDatabase } | { unusable: true } | { hung: true };

function tryOpen(idb: IDBFactory, name: string): Promise<Opened> {
  return new Promise(resolve => {
    let settled = false;
    const settle = (r: Opened) => {
      if (settled) {
        if ('db' in r) r.db.close();
        return;
      }
      settled = true;
      clearTimeout(timer);
      resolve(r);
    };
    // Another window holding an old version open would block us forever; give up for this run.
    let timer = setTimeout(() => settle({ hung: true }), OPEN_TIMEOUT_MS);
    let req: IDBOpenDBRequest;
    try {
      req = idb.open(name, DB_VERSION);
    } catch {
      settle({ unusable: true });
      return;
    }
    let upgraded = false;
    req.onupgradeneeded = e => {
      const tx = req.transaction;
      if (!tx) return;
      clearTimeout(timer);
      timer = setTimeout(() => settle({ hung: true }), UPGRADE_TIMEOUT_MS);
      const db = req.result;
      const has = (name: string) => db.objectStoreNames.contains(name);
      upgraded = true;
      if (db.objectStoreNames.length === 0) {
        db.createObjectStore(ENTRIES);
        db.createObjectStore(META);
        addWorkspaces(tx);
      } else if (e.oldVersion === 1 && has(V1.store) && has(META)) {
        moveV1(tx, () => addWorkspaces(tx));
      } else if (e.oldVersion === 2 && has(ENTRIES) && has(META) && !has(WORKSPACES)) {
        withFormat(tx, 2, () => addWorkspaces(tx));
      } else {
        // Not ours to change: it stays as it is and is set aside.
        tx.abort();
      }
    };
    req.onsuccess = () => {
      const db = req.result;
      void usable(db).then(ok => {
        // A newer version opened elsewhere takes over; holding on would block its upgrade.
        db.onversionchange = () => db.close();
        // Moved and stored: nothing global holds a customer's repository any more.
        if (ok && upgraded) for (const name of MOVED_SETTINGS) settings.remove(name);
        if (ok) settle({ db });
        else {
          db.close();
          settle({ unusable: true });
        }
      });
    };
    // A newer version (VersionError) or a damaged file.
    req.onerror = e => {
      e.preventDefault?.();
      settle({ unusable: true });
    };
  });
}

/**
 * Moves a version-1 database's entries, one at a time, to the store without key path, under the
 * same keys; what they hold is not touched. A store of another format is left as it was.
 */
function moveV1(tx: IDBTransaction, then: () => void): void {
  withFormat(tx, V1.format, () => {
    const entries = tx.db.createObjectStore(ENTRIES);
    const cursor = tx.objectStore(V1.store).openCursor();
    cursor.onsuccess = () => {
      const c = cursor.result;
      if (c) {
        entries.put(c.value, c.primaryKey);
        c.continue();
      } else {
        tx.db.deleteObjectStore(V1.store);
        then();
      }
    };
  });
}

/** Goes on when the store's format is the one expected; a store of another format is left as it was. */
function withFormat(tx: IDBTransaction, expected: number, then: () => void): void {
  const format = tx.objectStore(META).get('format');
  format.onsuccess = () => (format.result === expected ? then() : tx.abort());
}

/** Adds the workspaces with what today's settings say about them, and marks the format. */
function addWorkspaces(tx: IDBTransaction): void {
  const os = tx.db.createObjectStore(WORKSPACES);
  const meta = tx.objectStore(META);
  const { workspaces, current } = workspacesFromSettings(name => settings.get<unknown>(name, null), Date.now());
  for (const ws of workspaces) os.put(ws, ws.site);
  if (current) meta.put(current, 'current');
  meta.put(FORMAT, 'format');
}

async function usable(db: IDBDatabase): Promise<boolean> {
  if (![ENTRIES, META, WORKSPACES].every(name => db.objectStoreNames.contains(name))) return false;
  try {
    return (await done(db.transaction(META).objectStore(META).get('format'))) === FORMAT;
  } catch {
    return false;
  }
}

/**
 * Opens the history database; null when IndexedDB is missing or does not answer. An unusable
 * database stays where it is, untouched, and the next name is used from then on.
 */
export async function openHistory(idb: IDBFactory | undefined = globalThis.indexedDB): Promise<HistoryDb | null> {
  if (!idb) return null;
  const name = settings.get<unknown>(DB_NAME_KEY, DB_PREFIX);
  const current = typeof name === 'string' && name.startsWith(DB_PREFIX) ? name : DB_PREFIX;
  const first = await tryOpen(idb, current);
  if ('db' in first) return { db: first.db, setAside: false };
  if ('hung' in first) return null;
  const next = `${DB_PREFIX}-${Date.now()}`;
  const second = await tryOpen(idb, next);
  if (!('db' in second)) return null;
  settings.set(DB_NAME_KEY, next);
  return { db: second.db, setAside: true };
}

const keyOf = (e: HistoryEntry): IDBValidKey => [e.site, e.kind, e.at];
const siteRange = (site: string) => IDBKeyRange.bound([site], [site, []]);
const kindRange = (site: string, kind: EntryKind) => IDBKeyRange.bound([site, kind], [site, kind, []]);

/** An upper bound of the value's size as UTF-8 JSON, found without building the text. */
function jsonBound(v: unknown): number {
  switch (typeof v) {
    case 'string': return v.length * 3 + 2;
    case 'number': return 24;
    case 'boolean': return 5;
    case 'object': {
      if (v === null) return 4;
      let n = 2;
      if (Array.isArray(v)) for (const x of v) n += jsonBound(x) + 1;
      else for (const k in v) n += k.length * 3 + 4 + jsonBound((v as Record<string, unknown>)[k]);
      return n;
    }
    default: return 0;
  }
}

/** Size of the entry as JSON in bytes; the text is built only when the cheap bound is over the limit. */
export function entryBytes(e: HistoryEntry): number {
  const bound = jsonBound(e);
  if (bound <= MAX_ENTRY_BYTES) return bound;
  const json = JSON.stringify(e);
  // UTF-8 takes one to three bytes per UTF-16 unit; only the doubtful middle is encoded.
  if (json.length > MAX_ENTRY_BYTES || json.length * 3 <= MAX_ENTRY_BYTES) return json.length;
  return new TextEncoder().encode(json).length;
}

/** Drops the oldest entries of one kind beyond the site's bound, inside the given transaction. */
async function trim(os: IDBObjectStore, site: string, kind: EntryKind): Promise<void> {
  const keys = await done(os.getAllKeys(kindRange(site, kind)));
  for (const k of keys.slice(0, Math.max(0, keys.length - LIMITS[kind]))) os.delete(k);
}

/** Stores one entry (an entry with the same site, kind and moment is replaced); throws a German message. */
export async function saveEntry(h: HistoryDb, e: HistoryEntry): Promise<void> {
  if (entryBytes(e) > MAX_ENTRY_BYTES) throw new Error(TOO_LARGE);
  try {
    const tx = h.db.transaction(ENTRIES, 'readwrite');
    const os = tx.objectStore(ENTRIES);
    os.put(e, keyOf(e));
    await trim(os, e.site, e.kind);
    await finished(tx);
  } catch (err) {
    const quota = (err as DOMException)?.name === 'QuotaExceededError';
    throw new Error(quota ? 'Der Speicher ist voll – das Ergebnis wurde nicht im Verlauf gespeichert.' : UNAVAILABLE);
  }
}

/** Every readable entry of a site, oldest first; damaged entries are left out. */
export async function siteEntries(h: HistoryDb, site: string): Promise<HistoryEntry[]> {
  const os = h.db.transaction(ENTRIES).objectStore(ENTRIES);
  const [keys, all] = await Promise.all([done(os.getAllKeys(siteRange(site))), done(os.getAll(siteRange(site)))]);
  // Both come in key order. An entry must sit under its own key (and so under this site), or
  // bounds and imports would miss it.
  const underOwnKey = (e: HistoryEntry, k: IDBValidKey) =>
    Array.isArray(k) && k.length === 3 && k[0] === e.site && k[1] === e.kind && k[2] === e.at;
  return all
    .map(validEntry)
    .filter((e, i): e is HistoryEntry => typeof e !== 'string' && underOwnKey(e, keys[i]))
    .sort((a, b) => a.at - b.at);
}

export interface Merged {
  /** Entries not kept yet and written, those pushed out again included. */
  added: number;
  /** Entries already kept (same site, kind and moment): the kept one stays. */
  known: number;
  /** Added but removed again: the bound of their kind was full with entries kept before. */
  pushedOut: number;
  /** Refused for being over 20 MB. */
  tooLarge: number;
}

/**
 * Adds imported entries that are not kept yet. What was kept before is never replaced or pushed
 * out: beyond a bound only imported entries go, the oldest first.
 */
export async function mergeEntries(h: HistoryDb, entries: readonly HistoryEntry[]): Promise<Merged> {
  let added = 0;
  let known = 0;
  let tooLarge = 0;
  const big = new Set(entries.filter(e => entryBytes(e) > MAX_ENTRY_BYTES));
  const tx = h.db.transaction(ENTRIES, 'readwrite');
  const os = tx.objectStore(ENTRIES);
  // Per site and kind, the moments this import added.
  const fresh = new Map<string, { site: string; kind: EntryKind; ats: Set<number> }>();
  for (const e of entries) {
    if (big.has(e)) {
      tooLarge++;
      continue;
    }
    if ((await done(os.count(keyOf(e)))) > 0) {
      known++;
      continue;
    }
    os.add(e, keyOf(e));
    added++;
    const group = `${e.site} ${e.kind}`;
    if (!fresh.has(group)) fresh.set(group, { site: e.site, kind: e.kind, ats: new Set() });
    fresh.get(group)!.ats.add(e.at);
  }
  let pushedOut = 0;
  for (const { site, kind, ats } of fresh.values()) {
    const keys = await done(os.getAllKeys(kindRange(site, kind)));
    const over = Math.max(0, keys.length - LIMITS[kind]);
    const imported = keys.filter(k => ats.has((k as [string, string, number])[2]));
    for (const k of imported.slice(0, over)) os.delete(k);
    pushedOut += Math.min(over, imported.length);
  }
  await finished(tx);
  return { added, known, pushedOut, tooLarge };
}

/** Deletes every entry of a site. */
export async function deleteSite(h: HistoryDb, site: string): Promise<void> {
  const tx = h.db.transaction(ENTRIES, 'readwrite');
  tx.objectStore(ENTRIES).delete(siteRange(site));
  await finished(tx);
}
