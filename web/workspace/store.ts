// The workspaces in the history's database: one record per site in their own object store, and
// the site opened last under "current" in the meta store. A site's analyses and site audits
// stay where the history keeps them; removing a customer removes both, in one transaction.

import { done, finished, STORES, type HistoryDb } from '../history/store';
import type { AnalysisEntry, AuditEntry } from '../history/types';
import { validEntry } from '../history/validate';
import { validWorkspace, type Workspace } from './types';

/** Every readable workspace; a damaged record is left where it is and not shown. */
export async function allWorkspaces(h: HistoryDb): Promise<Workspace[]> {
  const os = h.db.transaction(STORES.workspaces).objectStore(STORES.workspaces);
  const [keys, all] = await Promise.all([done(os.getAllKeys()), done(os.getAll())]);
  return all.map(validWorkspace).filter((w, i): w is Workspace => w !== null && w.site === keys[i]);
}

/** Stores the workspace under its site (replacing the one kept). */
export async function putWorkspace(h: HistoryDb, ws: Workspace): Promise<void> {
  const tx = h.db.transaction(STORES.workspaces, 'readwrite');
  tx.objectStore(STORES.workspaces).put(ws, ws.site);
  await finished(tx);
}

/** The site opened last, or null. */
export async function currentSite(h: HistoryDb): Promise<string | null> {
  const v = await done(h.db.transaction(STORES.meta).objectStore(STORES.meta).get('current'));
  return typeof v === 'string' ? v : null;
}

export async function setCurrentSite(h: HistoryDb, site: string): Promise<void> {
  const tx = h.db.transaction(STORES.meta, 'readwrite');
  tx.objectStore(STORES.meta).put(site, 'current');
  await finished(tx);
}

/** Removes everything of one site – its workspace and its history – and nothing of another. */
export async function removeWorkspace(h: HistoryDb, site: string): Promise<void> {
  const tx = h.db.transaction([STORES.workspaces, STORES.entries, STORES.meta], 'readwrite');
  tx.objectStore(STORES.workspaces).delete(site);
  tx.objectStore(STORES.entries).delete(IDBKeyRange.bound([site], [site, []]));
  const meta = tx.objectStore(STORES.meta);
  const cur = meta.get('current');
  cur.onsuccess = () => {
    if (cur.result === site) meta.delete('current');
  };
  await finished(tx);
}

/** The newest readable entry of a kind that passes `take`, read backwards so a long history is not loaded whole. */
function newest<E>(h: HistoryDb, site: string, kind: 'analysis' | 'audit', take: (e: unknown) => E | null): Promise<E | null> {
  return new Promise((ok, fail) => {
    const req = h.db.transaction(STORES.entries).objectStore(STORES.entries)
      .openCursor(IDBKeyRange.bound([site, kind], [site, kind, []]), 'prev');
    req.onerror = () => fail(req.error ?? new Error('IndexedDB'));
    req.onsuccess = () => {
      const c = req.result;
      if (!c) return ok(null);
      const e = take(c.value);
      if (e) ok(e);
      else c.continue();
    };
  });
}

const entryOf = <K extends 'analysis' | 'audit'>(kind: K, site: string) => (v: unknown) => {
  const e = validEntry(v);
  return typeof e !== 'string' && e.kind === kind && e.site === site ? (e as K extends 'analysis' ? AnalysisEntry : AuditEntry) : null;
};

/** The site's newest analysis, of the given page when one is named and analysed. */
export async function lastAnalysis(h: HistoryDb, site: string, page: string | null): Promise<AnalysisEntry | null> {
  const any = entryOf('analysis', site);
  const ofPage = page ? await newest(h, site, 'analysis', v => { const e = any(v); return e && e.res.url === page ? e : null; }) : null;
  return ofPage ?? newest(h, site, 'analysis', any);
}

/** The site's newest site audit. */
export function lastAudit(h: HistoryDb, site: string): Promise<AuditEntry | null> {
  return newest(h, site, 'audit', entryOf('audit', site));
}
