// @vitest-environment jsdom
// Workspaces in the history's database: today's stored data taken over whole, a damaged record
// left where it is, and removing one customer removing exactly its data.

import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import { openHistory, saveEntry, siteEntries } from '../../../web/history/store';
import { allWorkspaces, currentSite, putWorkspace, removeWorkspace } from '../../../web/workspace/store';
import { newWorkspace } from '../../../web/workspace/types';
import { analysis, audit, fix, SITE, T0, DAY } from '../history/fixtures';

let idb: IDBFactory;
beforeEach(() => {
  idb = new IDBFactory();
  localStorage.clear();
});

const OTHER = 'https://andere.de';
const REC = { repo: 'holz/web', branch: 'main', before: 'a'.repeat(40), after: 'b'.repeat(40), at: T0, url: 'https://github.com/holz/web/commit/' + 'b'.repeat(40) };

/** The database as the version before workspaces left it: format 2, entries only. */
function secondVersion(entries: ReturnType<typeof analysis>[]): Promise<void> {
  return new Promise((ok, fail) => {
    const req = idb.open('orvix-verlauf', 2);
    req.onupgradeneeded = () => {
      const os = req.result.createObjectStore('records');
      req.result.createObjectStore('meta').put(2, 'format');
      for (const e of entries) os.put(e, [e.site, e.kind, e.at]);
    };
    req.onsuccess = () => { req.result.close(); ok(); };
    req.onerror = () => fail(req.error);
  });
}

describe('the store before workspaces', () => {
  it('keeps every entry and moves the Auto-Fix settings into the live address\'s workspace, unconfirmed', async () => {
    const kept = [analysis([], T0), analysis([], T0 + DAY, { url: OTHER + '/' })];
    await secondVersion(kept);
    const stored = { ghRepo: 'holz/web', ghBranch: 'live', ghBase: SITE + '/', lastCommit: REC, lastUrl: 'andere.de/leistungen', serperKey: 'sk', 'filled.ghBase': SITE };
    for (const [k, v] of Object.entries(stored)) localStorage.setItem('or.' + k, JSON.stringify(v));

    const h = (await openHistory(idb))!;
    expect(h.setAside).toBe(false);
    expect(await siteEntries(h, SITE)).toEqual([kept[0]]);
    expect(await siteEntries(h, OTHER)).toEqual([kept[1]]);
    expect(await allWorkspaces(h)).toEqual([
      { ...newWorkspace(SITE, expect.any(Number)), fix: { repo: 'holz/web', branch: 'live', base: SITE + '/', confirmed: false }, lastCommit: REC },
    ]);
    expect(await currentSite(h)).toBe(OTHER);
    // Nothing global holds the customer's repository any more; the user's own keys stay.
    expect(['ghRepo', 'ghBranch', 'ghBase', 'lastCommit', 'filled.ghBase', 'serperKey', 'lastUrl'].map(k => localStorage.getItem('or.' + k) !== null))
      .toEqual([false, false, false, false, false, true, true]);
    h.db.close();
    expect((await openHistory(idb))!.setAside).toBe(false);
  });

  it('leaves a damaged workspace where it is and shows the others', async () => {
    const h = (await openHistory(idb))!;
    await putWorkspace(h, newWorkspace(SITE, T0));
    await new Promise<void>(ok => {
      const tx = h.db.transaction('workspaces', 'readwrite');
      tx.objectStore('workspaces').put({ site: OTHER, used: 'gestern' }, OTHER);
      tx.oncomplete = () => ok();
    });
    expect((await allWorkspaces(h)).map(w => w.site)).toEqual([SITE]);
  });
});

describe('removing a customer', () => {
  it('removes its workspace and history, and nothing of another site', async () => {
    const h = (await openHistory(idb))!;
    for (const e of [analysis([], T0), audit(T0, []), fix('commit', T0), analysis([], T0, { url: OTHER + '/' })]) await saveEntry(h, e);
    await putWorkspace(h, newWorkspace(SITE, T0));
    await putWorkspace(h, newWorkspace(OTHER, T0));
    await removeWorkspace(h, SITE);
    expect(await siteEntries(h, SITE)).toEqual([]);
    expect((await siteEntries(h, OTHER)).map(e => e.site)).toEqual([OTHER]);
    expect((await allWorkspaces(h)).map(w => w.site)).toEqual([OTHER]);
  });
});
