// @vitest-environment jsdom
// „Kunden“ over a database two customers left behind: both listed with their scores and days,
// the search narrows by host, „Öffnen“ shows a site's kept results without fetching, and
// „Entfernen“ removes exactly that site once confirmed.

import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/analysis/probe', () => ({ analyze: vi.fn() }));

import { openHistory, saveEntry, siteEntries } from '../../../web/history/store';
import { allWorkspaces, putWorkspace, setCurrentSite } from '../../../web/workspace/store';
import { newWorkspace } from '../../../web/workspace/types';
import { loadPage } from '../frame/page';
import { analysis, audit, chk, DAY, SITE, T0 } from '../history/fixtures';

const OTHER = 'https://steuerbuero-lind.de';
const HOST = 'holzmann-tischlerei.de';

/** Two customers: the first with three analyses of its home page, one of a sub-page and a site audit. */
async function twoCustomers(): Promise<void> {
  const h = (await openHistory())!;
  await saveEntry(h, analysis([chk('tech', 'https', 'bad'), chk('tech', 'title', 'bad')], T0, { url: SITE + '/' }));
  await saveEntry(h, analysis([chk('tech', 'https', 'warn'), chk('tech', 'title', 'ok')], T0 + DAY, { url: SITE + '/' }));
  await saveEntry(h, analysis([chk('tech', 'https', 'ok'), chk('tech', 'title', 'ok')], T0 + 2 * DAY, { url: SITE + '/' }));
  await saveEntry(h, analysis([chk('tech', 'https', 'ok'), chk('tech', 'title', 'warn')], T0 + 3 * DAY, { url: SITE + '/kuechen' }));
  await saveEntry(h, audit(T0 + 4 * DAY, []));
  await saveEntry(h, analysis([chk('tech', 'https', 'bad'), chk('tech', 'title', 'warn')], T0 + 5 * DAY, { url: OTHER + '/' }));
  await putWorkspace(h, { ...newWorkspace(SITE, T0), page: SITE + '/' });
  await putWorkspace(h, { ...newWorkspace(OTHER, T0 + 5 * DAY), page: OTHER + '/' });
  await setCurrentSite(h, OTHER);
  h.db.close();
}

let fetched: ReturnType<typeof vi.fn>;

/** The page as a start loads it, with „Kunden“ shown. */
async function start() {
  vi.resetModules();
  const { S } = await import('../../../web/frame/state');
  const { analyze } = await import('../../../web/analysis/probe');
  const { initWorkspace } = await import('../../../web/workspace/workspace');
  const { initAnalyse } = await import('../../../web/analysis/view');
  const { initRestore } = await import('../../../web/analysis/restore');
  const { initCustomers, loadCustomers } = await import('../../../web/workspace/customers');
  const { wire } = await import('../../../web/frame/wiring');
  HTMLCanvasElement.prototype.getContext = () => null;
  loadPage();
  void wire();
  for (const init of [initWorkspace, initAnalyse, initRestore, initCustomers]) init();
  document.querySelector<HTMLButtonElement>('.seg [data-tab="kunden"]')!.click();
  await loadCustomers();
  return { S, analyze: vi.mocked(analyze) };
}

const rows = () => [...document.querySelectorAll('#custList tbody tr')].map(tr => ({
  host: tr.querySelector('th')!.textContent,
  score: tr.querySelector('.cust-score b')?.textContent ?? null,
  trend: tr.querySelectorAll('polyline').length,
  analysed: tr.querySelector('.cust-an')!.textContent,
  audited: tr.querySelector('.cust-au')!.textContent,
  open: tr.querySelector('.cust-open')!.textContent,
}));
const button = (text: string, host: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('#custList tbody tr')].find(tr => tr.querySelector('th')!.textContent === host)!
    .querySelector<HTMLButtonElement>(`[data-cust-${text === 'Öffnen' ? 'open' : 'drop'}]`)!;
const day = (at: number) => { const d = new Date(at); return `${d.getDate()}.${d.getMonth() + 1}.${d.getFullYear()}`; };

async function kept() {
  const h = (await openHistory())!;
  const out = { sites: (await allWorkspaces(h)).map(w => w.site).sort(), site: (await siteEntries(h, SITE)).length, other: (await siteEntries(h, OTHER)).length };
  h.db.close();
  return out;
}

beforeEach(async () => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  fetched = vi.fn(() => Promise.reject(new Error('kein Netz im Test')));
  vi.stubGlobal('fetch', fetched);
  await twoCustomers();
});
afterEach(() => vi.unstubAllGlobals());

describe('Kunden', () => {
  it('lists both sites with their latest score, trend, days and open to-dos', async () => {
    const { S } = await start();
    expect(S.tab).toBe('kunden');
    expect(document.getElementById('v-kunden')!.hidden).toBe(false);
    const { result } = await import('../analysis/view-fixtures');
    const score = (url: string, checks: Parameters<typeof result>[0]) => String(result(checks, { url }).score);
    expect(rows()).toEqual([
      // Newest used first.
      { host: 'steuerbuero-lind.de', score: score(OTHER + '/', [chk('tech', 'https', 'bad'), chk('tech', 'title', 'warn')]), trend: 0, analysed: day(T0 + 5 * DAY), audited: '–', open: '2' },
      // The latest analysis (the sub-page) gives score and to-dos; the trend is the home page's three.
      { host: HOST, score: score(SITE + '/kuechen', [chk('tech', 'https', 'ok'), chk('tech', 'title', 'warn')]), trend: 1, analysed: day(T0 + 3 * DAY), audited: day(T0 + 4 * DAY), open: '1' },
    ]);
    expect(document.querySelector('#custList tbody tr:nth-child(2) polyline')!.getAttribute('points')!.split(' ')).toHaveLength(3);
  });

  it.each([
    ['holz', [HOST]],
    ['STEUER', ['steuerbuero-lind.de']],
    ['.de', ['steuerbuero-lind.de', HOST]],
    ['bäckerei', []],
  ])('the search „%s“ shows %j', async (q, hosts) => {
    await start();
    const input = document.getElementById('custQ') as HTMLInputElement;
    input.value = q;
    input.dispatchEvent(new Event('input'));
    expect(rows().map(r => r.host)).toEqual(hosts);
    expect(document.querySelector('#custList .muted') !== null).toBe(hosts.length === 0);
  });

  it('„Öffnen“ shows the site\'s kept analysis of its page and fetches nothing', async () => {
    const { S, analyze } = await start();
    button('Öffnen', HOST).click();
    await vi.waitFor(() => expect(S.tab).toBe('analyse'));
    expect(S.ws?.site).toBe(SITE);
    expect([S.res?.url, S.res?.at]).toEqual([SITE + '/', T0 + 2 * DAY]);
    expect(document.getElementById('aRes')!.hidden).toBe(false);
    expect(document.getElementById('v-analyse')!.hidden).toBe(false);
    expect(analyze).not.toHaveBeenCalled();
    expect(fetched).not.toHaveBeenCalled();
  });

  it('„Entfernen“ confirmed removes that site\'s workspace and history only', async () => {
    await start();
    button('Entfernen', HOST).click();
    await vi.waitFor(() => expect(document.getElementById('dlg')!.hidden).toBe(false));
    expect(document.getElementById('dlgT')!.textContent).toBe(`${HOST} entfernen?`);
    document.getElementById('dlgYes')!.click();
    await vi.waitFor(() => expect(rows().map(r => r.host)).toEqual(['steuerbuero-lind.de']));
    expect(await kept()).toEqual({ sites: [OTHER], site: 0, other: 1 });
  });

  it('„Entfernen“ declined removes nothing', async () => {
    await start();
    button('Entfernen', HOST).click();
    await vi.waitFor(() => expect(document.getElementById('dlg')!.hidden).toBe(false));
    document.getElementById('dlgNo')!.click();
    await vi.waitFor(() => expect(document.getElementById('dlg')!.hidden).toBe(true));
    expect(rows()).toHaveLength(2);
    expect(await kept()).toEqual({ sites: [OTHER, SITE].sort(), site: 5, other: 1 });
  });

  it('removing the customer on screen closes its workspace and its results', async () => {
    const { S } = await start();
    button('Öffnen', HOST).click();
    await vi.waitFor(() => expect(S.ws?.site).toBe(SITE));
    document.querySelector<HTMLButtonElement>('.seg [data-tab="kunden"]')!.click();
    await vi.waitFor(() => expect(rows()).toHaveLength(2));
    button('Entfernen', HOST).click();
    await vi.waitFor(() => expect(document.getElementById('dlg')!.hidden).toBe(false));
    document.getElementById('dlgYes')!.click();
    await vi.waitFor(() => expect(rows()).toHaveLength(1));
    expect([S.ws, S.res]).toEqual([null, null]);
    expect(document.getElementById('aRes')!.hidden).toBe(true);
  });
});
