// The history in the real desktop host: an analysis is kept in the web view's profile across a
// restart, the next analysis after a change to the site shows the progress in the card "Verlauf"
// and in the printed report, a store left by a newer version or damaged on disk is set aside
// with one message while the app goes on working, and one of the first version is taken over.

import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { pageTexts, pdfWritten } from './support/pdf';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';

const SCREENS = fileURLToPath(new URL('./screens/', import.meta.url));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTER = '\uE007';
const SET_ASIDE = 'Der gespeicherte Verlauf war beschädigt oder stammt aus einer anderen Version.';

let service: { base: string; stop(): Promise<void> };
let site: Website;
let host: Host | null = null;
let dir: string;
let siteDir: string;
let pdf: string;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

async function analyse(s: Session): Promise<void> {
  await type(s, '#url', site.origin + '/');
  await type(s, '#kw', 'Tischler Bielefeld' + ENTER);
  await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 30_000);
  await s.until(`!document.getElementById('histCard').hidden && document.querySelector('#histCard .hist-list')`, 15_000);
}

async function relaunch(): Promise<Session> {
  const home = host?.home;
  await host?.stop();
  host = await launchHost({ serviceBase: service.base, home, env: { ORVIX_PRINT_PDF: pdf } });
  await appPage(host.session);
  return host.session;
}

const files = (root: string): string[] =>
  readdirSync(root, { withFileTypes: true }).flatMap(d => (d.isDirectory() ? files(join(root, d.name)) : [join(root, d.name)]));

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'orvix-history-'));
  pdf = join(dir, 'bericht.pdf');
  // A copy of the fixture site that the test changes between two analyses.
  siteDir = join(dir, 'site');
  cpSync(SITE_DIR, siteDir, { recursive: true });
  const running = process.env.ORVIX_E2E_SERVICE;
  service = running
    ? { base: running, stop: async () => {} }
    : await (await import('./support/service')).startService(['--allow-private']);
  site = await startWebsite(siteDir);
});
afterAll(async () => {
  await host?.stop(true);
  await site?.close();
  await service?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('history in the desktop host', () => {
  it('keeps the analysis across a restart and shows the progress after a change to the site, in the card and the report', async () => {
    let s = await relaunch();
    await analyse(s);
    const first = await s.exec<string>(`return document.querySelector('#scoreCard .ring .n b').textContent;`);
    expect(await s.exec<string>(`return document.getElementById('histCard').textContent;`)).toContain('Erste Prüfung dieser Website');

    // The owner fixes the description; the app is closed and opened again meanwhile.
    const index = join(siteDir, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('content="Möbel und Küchen vom Meister."',
      'content="Tischler Bielefeld: Möbel, Küchen und Treppen nach Maß aus eigener Werkstatt – geplant, gebaut und montiert vom Meisterbetrieb."'));
    s = await relaunch();
    await analyse(s);
    const seen = await s.exec<{ delta: string; since: string; dots: number; rows: number; now: string }>(`
      const card = document.getElementById('histCard');
      return { delta: card.querySelector('#histDelta').textContent, since: card.querySelector('.hist-since').textContent,
               dots: card.querySelectorAll('svg.hist-chart circle').length, rows: card.querySelectorAll('.hist-list > li').length,
               now: document.querySelector('#scoreCard .ring .n b').textContent };`);
    expect(Number(seen.now)).toBeGreaterThan(Number(first));
    expect(seen.delta).toBe(`${first} → ${seen.now}`);
    expect(seen.since).toContain('Seit der letzten Prüfung am');
    expect(seen.since).toContain('Besser geworden');
    expect(seen.since).toContain('Meta-Beschreibung');
    expect(seen.since).not.toContain('Suchbegriff hat sich geändert');
    expect({ dots: seen.dots, rows: seen.rows }).toEqual({ dots: 2, rows: 2 });
    // A finished site audit is kept beside the analyses.
    await s.click(await s.find('#siteGo'));
    await s.until(`document.getElementById('siteScore') && [...document.querySelectorAll('#histCard .hist-list > li')].some(li => li.textContent.includes('Ganze Website'))`, 30_000);

    // A picture of the card for a look by eye (tests/e2e/screens/, not committed).
    await s.setWindowRect({ width: 1400, height: 1000 });
    await s.exec(`document.getElementById('histCard').scrollIntoView();`);
    mkdirSync(SCREENS, { recursive: true });
    writeFileSync(join(SCREENS, 'history-host.png'), await s.screenshot());
    // The first analysis, opened read-only from the list.
    await s.click(await s.find('#histCard .hist-list li:last-child button'));
    expect(await s.exec<string>(`return document.getElementById('histPast').textContent;`)).toMatch(new RegExp(`nur ansehen.*${first} von 100`));
    await s.exec(`document.getElementById('histPast').scrollIntoView();`);
    writeFileSync(join(SCREENS, 'history-host-past.png'), await s.screenshot());

    rmSync(pdf, { force: true });
    await s.click(await s.find('#pdfBtn'));
    await pdfWritten(pdf);
    const text = pageTexts(pdf).join(' ');
    expect(text).toContain('Fortschritt');
    expect(text).toMatch(new RegExp(`Erste Prüfung am .*: ${first} Punkte`));
    expect(text).toMatch(new RegExp(`Letzte Prüfung am .*: ${seen.now} Punkte`));
    expect(text).toContain('Meta-Beschreibung');
  });

  it('sets a store from a newer version aside once, says so, and keeps the new one', async () => {
    let s = host!.session;
    // A newer Orvix Ranking on the same profile upgrades the database.
    const upgraded = await s.execAsync<string>(`
      const done = arguments[arguments.length - 1];
      const req = indexedDB.open('orvix-verlauf', 9);
      req.onupgradeneeded = () => req.result.createObjectStore('neu');
      req.onsuccess = () => { req.result.close(); done('ok'); };
      req.onerror = () => done(String(req.error));
      req.onblocked = () => done('blocked');`);
    expect(upgraded).toBe('ok');
    s = await relaunch();
    await s.until(`document.getElementById('toast').textContent.startsWith(${JSON.stringify(SET_ASIDE)})`, 10_000);
    await analyse(s);
    expect(await s.exec<string>(`return document.getElementById('histCard').textContent;`)).toContain(SET_ASIDE);
    expect(await s.exec<number>(`return document.querySelectorAll('#histCard .hist-list > li').length;`)).toBe(1);

    // Once: the next start uses the new store without a word.
    s = await relaunch();
    await analyse(s);
    const card = await s.exec<string>(`return document.getElementById('histCard').textContent;`);
    expect(card).not.toContain(SET_ASIDE);
    expect(await s.exec<number>(`return document.querySelectorAll('#histCard .hist-list > li').length;`)).toBe(2);
  });

  it('sets a store damaged on disk aside and goes on working', async () => {
    await host!.stop();
    // WebKit keeps each IndexedDB database as an SQLite file in the profile's data directory.
    const dbs = files(join(host!.home, 'data')).filter(f => /IndexedDB\.sqlite3$/.test(f));
    expect(dbs.length).toBeGreaterThan(0);
    for (const f of dbs) writeFileSync(f, Buffer.alloc(statSync(f).size, 0x5a));
    for (const f of files(join(host!.home, 'data')).filter(f => /IndexedDB\.sqlite3-(wal|shm)$/.test(f))) rmSync(f);
    const s = await relaunch();
    await analyse(s);
    const card = await s.exec<string>(`return document.getElementById('histCard').textContent;`);
    expect(card).toContain(SET_ASIDE);
    expect(await s.exec<number>(`return document.querySelectorAll('#histCard .hist-list > li').length;`)).toBe(1);
  });

  it('takes over a store of the first version with its entries, without a word', async () => {
    let s = host!.session;
    // The first version kept each entry as it is, its key read from it: the kept entries are
    // written that way into a database of version 1, which the app is then pointed at.
    const kept = await s.execAsync<number | string>(`
      const done = arguments[arguments.length - 1];
      const open = (name, version, upgrade) => new Promise((ok, fail) => {
        const req = version ? indexedDB.open(name, version) : indexedDB.open(name);
        if (upgrade) req.onupgradeneeded = () => upgrade(req.result);
        req.onsuccess = () => ok(req.result);
        req.onerror = () => fail(req.error);
      });
      (async () => {
        const now = await open(JSON.parse(localStorage.getItem('or.historyDb') || '"orvix-verlauf"'));
        const entries = await new Promise((ok, fail) => {
          const req = now.transaction('records').objectStore('records').getAll();
          req.onsuccess = () => ok(req.result);
          req.onerror = () => fail(req.error);
        });
        now.close();
        const first = await open('orvix-verlauf-erste', 1, db => {
          db.createObjectStore('entries', { keyPath: ['site', 'kind', 'at'] });
          db.createObjectStore('meta').put(1, 'format');
        });
        await new Promise((ok, fail) => {
          const tx = first.transaction('entries', 'readwrite');
          for (const e of entries) tx.objectStore('entries').put(e);
          tx.oncomplete = ok;
          tx.onerror = () => fail(tx.error);
        });
        first.close();
        localStorage.setItem('or.historyDb', JSON.stringify('orvix-verlauf-erste'));
        return entries.length;
      })().then(done, e => done(String(e)));`);
    expect(kept).toBe(1);
    s = await relaunch();
    await analyse(s);
    const card = await s.exec<string>(`return document.getElementById('histCard').textContent;`);
    expect(card).not.toContain(SET_ASIDE);
    expect(card).toContain('Seit der letzten Prüfung am');
    expect(await s.exec<number>(`return document.querySelectorAll('#histCard .hist-list > li').length;`)).toBe(2);
    expect(await s.exec<string>(`return localStorage.getItem('or.historyDb');`)).toBe('"orvix-verlauf-erste"');
  });
});
