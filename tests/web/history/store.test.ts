// @vitest-environment jsdom
// The history database on fake-indexeddb: bounds, size, set-aside stores, imports that never
// replace or push out what is kept, a real analysis and site audit kept whole, and deleting one site.

import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  deleteSite, entryBytes, mergeEntries, openHistory, saveEntry, SET_ASIDE, siteEntries, TOO_LARGE, type HistoryDb,
} from '../../../web/history/store';
import type { HistoryEntry } from '../../../web/history/types';
import { exportText, parseExport } from '../../../web/history/validate';
import { analyze } from '../../../web/analysis/probe';
import { crawlSite, type FetchHow } from '../../../web/analysis/site/crawl';
import type { SiteAudit } from '../../../web/engine/site/types';
import type { AnalysisResult } from '../../../web/engine/types';
import { resetScopes, setApiOrigin, type FetchResult } from '../../../web/frame/net';
import { page, startFetchResultServer, type FetchResultServer } from '../../standins/fetch-result-server';
import { fakeSite, html, ORIGIN, startRes } from '../analysis/site/fake-site';
import { analysis, audit, chk, DAY, fix, SITE, T0 } from './fixtures';

let idb: IDBFactory;
beforeEach(() => {
  idb = new IDBFactory();
  localStorage.clear();
});

const open = async () => (await openHistory(idb))!;
const ats = (list: HistoryEntry[], kind: string) => list.filter(e => e.kind === kind).map(e => (e.at - T0) / DAY);
const OTHER = 'https://andere.de';
const other = (at: number) => analysis([], at, { url: OTHER + '/' });

function raw(name: string, version: number, upgrade: (db: IDBDatabase) => void): Promise<void> {
  return new Promise((ok, fail) => {
    const req = idb.open(name, version);
    req.onupgradeneeded = () => upgrade(req.result);
    req.onsuccess = () => { req.result.close(); ok(); };
    req.onerror = () => fail(req.error);
  });
}

/** Writes a value under a key as it is, past every check of the store. */
function putRaw(h: HistoryDb, value: unknown, key: IDBValidKey): Promise<void> {
  return new Promise((ok, fail) => {
    const tx = h.db.transaction('records', 'readwrite');
    tx.objectStore('records').put(value, key);
    tx.oncomplete = () => ok();
    tx.onerror = () => fail(tx.error);
  });
}

describe('bounds', () => {
  it.each([
    ['analysis', 50, (i: number) => analysis([chk('tech', 'a', 'ok')], T0 + i * DAY)],
    ['audit', 10, (i: number) => audit(T0 + i * DAY, [])],
    ['fix', 50, (i: number) => fix('commit', T0 + i * DAY)],
  ] as const)('keeps the newest %s entries up to %i per site, oldest first out', async (kind, limit, make) => {
    const h = await open();
    // The site's entries of the other kinds, older than all: each kind has a bound of its own.
    const before = [analysis([chk('tech', 'a', 'ok')], T0 - DAY), audit(T0 - DAY, []), fix('commit', T0 - DAY)];
    for (const e of before) if (e.kind !== kind) await saveEntry(h, e);
    for (let i = 0; i < limit + 3; i++) await saveEntry(h, make(i));
    await saveEntry(h, other(T0));
    const list = await siteEntries(h, SITE);
    expect(ats(list, kind)).toEqual(Array.from({ length: limit }, (_, i) => i + 3));
    for (const e of before) if (e.kind !== kind) expect(ats(list, e.kind)).toEqual([-1]);
    expect(await siteEntries(h, OTHER)).toHaveLength(1);
  });

  it('replaces the same analysis stored again (after its speed test)', async () => {
    const h = await open();
    await saveEntry(h, analysis([chk('tech', 'a', 'ok')], T0));
    await saveEntry(h, analysis([chk('tech', 'a', 'ok'), chk('speed', 'perf', 'bad')], T0));
    const list = await siteEntries(h, SITE);
    expect(list).toHaveLength(1);
    expect((list[0] as any).res.checks.map((c: any) => c.id)).toEqual(['a', 'perf']);
  });

  it('refuses an entry over 20 MB with a German message and keeps the rest', async () => {
    const h = await open();
    await saveEntry(h, analysis([], T0));
    const big = analysis([], T0 + DAY);
    big.res.d.text = 'ä'.repeat(10_500_000); // 10.5 million characters, 21 MB as UTF-8
    expect(entryBytes(big)).toBeGreaterThan(20 * 1024 * 1024);
    await expect(saveEntry(h, big)).rejects.toThrow(TOO_LARGE);
    expect(await mergeEntries(h, [big])).toEqual({ added: 0, known: 0, pushedOut: 0, tooLarge: 1 });
    expect(ats(await siteEntries(h, SITE), 'analysis')).toEqual([0]);
  }, 30_000);
});

describe('a store that cannot be used', () => {
  it.each<[string, () => Promise<void>]>([
    ['from a newer version', () => raw('orvix-verlauf', 7, db => { db.createObjectStore('entries'); })],
    ['without its stores', () => raw('orvix-verlauf', 1, db => { db.createObjectStore('something'); })],
    ['of another format', () => raw('orvix-verlauf', 1, db => {
      db.createObjectStore('entries', { keyPath: ['site', 'kind', 'at'] });
      db.createObjectStore('meta').put(99, 'format');
    })],
  ])('is set aside when it is %s; the app says so once and keeps working', async (_, make) => {
    await make();
    const first = (await openHistory(idb))!;
    expect(first.setAside).toBe(true);
    await saveEntry(first, analysis([], T0));
    first.db.close();
    const again = (await openHistory(idb))!;
    expect(again.setAside).toBe(false);
    expect(await siteEntries(again, SITE)).toHaveLength(1);
    // The old database is still there, untouched.
    expect((await idb.databases()).map(d => d.name)).toContain('orvix-verlauf');
    expect(SET_ASIDE).toMatch(/beiseitegelegt/);
  });

  it('leaves a damaged entry out and shows the rest', async () => {
    const h = await open();
    await saveEntry(h, analysis([], T0));
    const bad = analysis([], T0 + DAY) as any;
    bad.res.checks = 'kaputt';
    await putRaw(h, bad, [SITE, 'analysis', T0 + DAY]);
    expect(ats(await siteEntries(h, SITE), 'analysis')).toEqual([0]);
  });

  it.each<[string, unknown, IDBValidKey]>([
    ['another moment', analysis([], T0 + 2 * DAY), [SITE, 'analysis', T0 + DAY]],
    ['another kind', fix('commit', T0 + DAY), [SITE, 'analysis', T0 + DAY]],
    ['another site', other(T0 + DAY), [SITE, 'analysis', T0 + DAY]],
    ['no entry at all', 'kaputt', [SITE, 'analysis', T0 + DAY]],
  ])('leaves out an entry kept under the key of %s', async (_, value, key) => {
    const h = await open();
    await saveEntry(h, analysis([], T0));
    await putRaw(h, value, key);
    expect((await siteEntries(h, SITE)).map(e => [e.kind, (e.at - T0) / DAY])).toEqual([['analysis', 0]]);
  });
});

describe('a store of the first version', () => {
  const kept = [analysis([chk('tech', 'a', 'ok')], T0), audit(T0 + DAY, []), fix('undo', T0 + 2 * DAY), other(T0)];

  async function firstVersion(format = 1): Promise<void> {
    await raw('orvix-verlauf', 1, db => {
      const os = db.createObjectStore('entries', { keyPath: ['site', 'kind', 'at'] });
      db.createObjectStore('meta').put(format, 'format');
      for (const e of kept) os.put(e);
      const bad = analysis([], T0 + 3 * DAY) as any;
      bad.res.checks = 'kaputt';
      os.put(bad);
    });
  }

  it('is taken over with every readable entry, and saving and bounds go on from there', async () => {
    await firstVersion();
    const h = await open();
    expect(h.setAside).toBe(false);
    expect(await siteEntries(h, SITE)).toEqual(kept.slice(0, 3));
    expect(await siteEntries(h, OTHER)).toEqual(kept.slice(3));
    // The same moment again replaces the entry taken over; the entries taken over leave first.
    await saveEntry(h, analysis([chk('tech', 'a', 'bad')], T0));
    expect((await siteEntries(h, SITE) as any)[0].res.checks[0].status).toBe('bad');
    for (let i = 1; i <= 50; i++) await saveEntry(h, analysis([], T0 + (i + 10) * DAY));
    const now = ats(await siteEntries(h, SITE), 'analysis');
    expect([now.length, now[0]]).toEqual([50, 11]);
    h.db.close();
    expect((await openHistory(idb))!.setAside).toBe(false);
  });

  it('is set aside untouched when its format is unknown', async () => {
    await firstVersion(99);
    const h = await open();
    expect(h.setAside).toBe(true);
    expect(await siteEntries(h, SITE)).toEqual([]);
    h.db.close();
    const old = await new Promise<IDBDatabase>((ok, fail) => {
      const req = idb.open('orvix-verlauf');
      req.onsuccess = () => ok(req.result);
      req.onerror = () => fail(req.error);
    });
    expect([old.version, [...old.objectStoreNames]]).toEqual([1, ['entries', 'meta']]);
    old.close();
  });
});

describe('mergeEntries', () => {
  it('adds new entries, never replaces a kept one and drops the oldest beyond the bounds', async () => {
    const h = await open();
    for (let i = 0; i < 49; i++) await saveEntry(h, analysis([chk('tech', 'a', 'ok')], T0 + (i + 10) * DAY));
    const imported = [
      analysis([chk('tech', 'a', 'bad')], T0 + 10 * DAY), // same moment as a kept one
      analysis([], T0 + 1 * DAY),
      analysis([], T0 + 2 * DAY),
      fix('commit', T0 + 3 * DAY),
    ];
    const merged = await mergeEntries(h, imported);
    expect(merged).toEqual({ added: 3, known: 1, pushedOut: 1, tooLarge: 0 });
    const list = await siteEntries(h, SITE);
    expect(ats(list, 'analysis')[0]).toBe(2);
    expect(ats(list, 'analysis')).toHaveLength(50);
    expect((list.find(e => e.at === T0 + 10 * DAY) as any).res.checks[0].status).toBe('ok');
    expect(ats(list, 'fix')).toEqual([3]);
  });

  it.each([
    ['analysis', 50, (i: number) => analysis([], T0 + i * DAY)],
    ['audit', 10, (i: number) => audit(T0 + i * DAY, [])],
    ['fix', 50, (i: number) => fix('commit', T0 + i * DAY)],
  ] as const)('an import of more %s entries than the bound of %i into an empty history keeps the newest', async (_, limit, make) => {
    const h = await open();
    const merged = await mergeEntries(h, Array.from({ length: limit + 2 }, (_, i) => make(i)));
    expect(merged).toEqual({ added: limit + 2, known: 0, pushedOut: 2, tooLarge: 0 });
    expect((await siteEntries(h, SITE)).map(e => (e.at - T0) / DAY)).toEqual(Array.from({ length: limit }, (_, i) => i + 2));
  });

  it('never pushes out an entry kept before it, even for newer imported ones', async () => {
    const h = await open();
    for (let i = 0; i < 9; i++) await saveEntry(h, audit(T0 + i * DAY, []));
    const merged = await mergeEntries(h, [audit(T0 + 20 * DAY, []), audit(T0 + 21 * DAY, []), audit(T0 + 22 * DAY, [])]);
    expect(merged).toEqual({ added: 3, known: 0, pushedOut: 2, tooLarge: 0 });
    // The nine kept stay; of the imported, the newest fills the last place.
    expect(ats(await siteEntries(h, SITE), 'audit')).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 22]);
  });
});

describe('a real analysis and site audit', () => {
  let svc: FetchResultServer;
  beforeAll(async () => {
    svc = await startFetchResultServer();
  });
  afterAll(async () => {
    setApiOrigin(null);
    await svc.close();
  });

  /** An analysis of a site that answers only without TLS, with a cut page and a sitemap index. */
  async function analysed(): Promise<AnalysisResult> {
    setApiOrigin(svc.origin);
    resetScopes();
    const home = 'http://holzwerk.example/';
    svc.table.set('https://holzwerk.example/', { ok: false, reason: 'notls', error: 'Keine TLS-Verbindung.' });
    svc.table.set(home, page(home, '<html lang="de"><head><title>Holzwerk</title></head><body><h1>Möbel</h1></body></html>', { truncated: true }));
    svc.table.set(home + 'robots.txt', page(home + 'robots.txt', 'User-agent: *\nDisallow:\n'));
    svc.table.set(home + 'sitemap.xml', page(home + 'sitemap.xml', `<sitemapindex><sitemap><loc>${home}s1.xml</loc></sitemap></sitemapindex>`));
    return analyze('holzwerk.example', 'Möbel');
  }

  /** A site audit with a page the service refused, a canonical as written, a broken image and pages left at the limit. */
  async function audited(): Promise<SiteAudit> {
    // More pages than the smallest limit of 10, as plain text: the limit is the point, not the parse.
    const more = Array.from({ length: 12 }, (_, i) => `/p${i}`);
    const site = fakeSite({
      '/': { body: html('Start', ['/a', '/intern', ...more], `<link rel="canonical" href="${ORIGIN}/">`) },
      '/a': { body: html('A', ['/']).replace('</body>', '<img src="/fehlt.png" alt="x"></body>') },
      ...Object.fromEntries(more.map(p => [p, { type: 'text/plain', body: p }])),
    });
    const fetch = (u: string, how?: FetchHow): Promise<FetchResult> =>
      u.endsWith('/intern') ? Promise.resolve({ ok: false, refused: true, error: 'Nicht öffentlich.' }) : site.fetch(u, how);
    return crawlSite(startRes('', null), 10, { fetch, concurrency: 1 });
  }

  it('come back whole through the store, an export and an import, a newer version\'s field included', async () => {
    const res = await analysed();
    const audit = await audited();
    (res.d as any).lead = 'Möbel'; // a field this version does not know
    const written: HistoryEntry[] = [
      { kind: 'analysis', site: new URL(res.url).origin, at: res.at, res, after: null },
      { kind: 'audit', site: new URL(audit.start).origin, at: audit.at, audit },
    ];
    // Every field that was once dropped on the way is really there to be kept.
    expect(res.d).toMatchObject({ truncated: true, httpOnly: true, sitemap: { index: true }, lead: 'Möbel' });
    expect(audit.pages.find(p => p.refused)?.url).toBe(ORIGIN + '/intern');
    expect(audit.pages.find(p => p.url === ORIGIN + '/')?.canonicalHref).toBe(ORIGIN + '/');
    expect(audit.files?.broken.map(f => f.url)).toEqual([ORIGIN + '/fehlt.png']);
    expect(audit.unchecked).toBeGreaterThan(0);
    expect(audit.findings.find(f => f.id === 'files')?.refsLabel).toBe('geladen von');

    const h = await open();
    for (const e of written) await saveEntry(h, e);
    const other = await openHistory(new IDBFactory());
    for (const e of written) {
      const stored = await siteEntries(h, e.site);
      const parsed = parseExport(exportText(e.site, stored, T0));
      expect(parsed.refused).toEqual([]);
      await mergeEntries(other!, parsed.entries);
    }
    const back = [...await siteEntries(other!, written[0].site), ...await siteEntries(other!, written[1].site)];
    expect(back).toEqual(JSON.parse(JSON.stringify(written)));
  });
});

describe('deleteSite', () => {
  it('deletes every entry of one site and nothing of another', async () => {
    const h: HistoryDb = await open();
    await saveEntry(h, analysis([], T0));
    await saveEntry(h, audit(T0, []));
    await saveEntry(h, fix('undo', T0));
    await saveEntry(h, other(T0));
    await deleteSite(h, SITE);
    expect(await siteEntries(h, SITE)).toEqual([]);
    expect(await siteEntries(h, OTHER)).toHaveLength(1);
  });
});
