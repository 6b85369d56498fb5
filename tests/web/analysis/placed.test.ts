// @vitest-environment jsdom
// A row of the site table is analysed through the address form, but it is no address the user
// typed: the service is told it is the user's choice only where the audited site's own origin
// was found in the user's network.

import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../../../web/frame/magic', () => ({ orvixMagic: vi.fn() }));

import { analyze } from '../../../web/analysis/probe';
import { initAnalyse } from '../../../web/analysis/view';
import { initSite, renderSite } from '../../../web/analysis/site/card';
import { resetScopes, setApiOrigin } from '../../../web/frame/net';
import { S, newState } from '../../../web/frame/state';
import type { SiteAudit } from '../../../web/engine/site/types';
import { page, startFetchResultServer, type FetchResultServer } from '../../standins/fetch-result-server';
import { loadPage } from '../frame/page';

const HOME = '<html lang="de"><head><title>Startseite</title></head><body><h1>Start</h1></body></html>';

let svc: FetchResultServer;
beforeAll(async () => {
  svc = await startFetchResultServer();
  loadPage();
  initAnalyse();
  initSite();
});
afterAll(async () => {
  setApiOrigin(null);
  await svc.close();
});
beforeEach(() => {
  Object.assign(S, newState());
  localStorage.clear();
  resetScopes();
  setApiOrigin(svc.origin);
  svc.table.clear();
});

/** Analyses `site` as typed by the user (answering from inside the user's network or not) and lists `row` in its audit. */
async function auditedWith(site: string, inside: boolean, row: string): Promise<void> {
  svc.table.set(site, { ...page(site, HOME), private: inside });
  svc.table.set(row, page(row, HOME));
  S.res = await analyze(site, '');
  const start = S.res.url;
  const at = { status: 200, note: '', checked: true, title: 'Seite', desc: null, noindex: false, canonical: null, score: 50, pts: {}, worst: null, links: [], depth: 1 };
  const audit: SiteAudit = {
    start, host: new URL(start).host, kw: '', at: 0, limit: 200, sitemap: [], blocked: [], redirects: [], requests: 2, complete: true,
    cancelled: false, notes: [], findings: [], score: 50,
    pages: [{ ...at, url: start, via: 'start' }, { ...at, url: row, via: 'link' }],
  };
  S.site = { audit, run: null, sort: 'url', asc: true, q: '' };
  renderSite();
}

/** Submits the address form and waits for the analysis of `address`; whether its page was asked for as the user's choice. */
async function analysedAsUser(address: string, submit: () => void): Promise<boolean> {
  const before = svc.paths.length;
  const overlay = document.querySelector<HTMLElement>('#loading')!;
  submit();
  expect(overlay.hidden).toBe(false);
  await vi.waitFor(() => expect(overlay.hidden).toBe(true));
  expect(S.res?.url).toBe(address);
  const asked = svc.paths.slice(before).find(p => new URLSearchParams(p.split('?')[1]).get('u') === address);
  return new URLSearchParams(asked!.split('?')[1]).get('src') === 'user';
}

const clickRow = (url: string) => () => document.querySelector<HTMLElement>(`#siteRows tr[data-url="${url}"]`)!.click();
const submitField = () => document.querySelector<HTMLFormElement>('#goForm')!.requestSubmit();

describe('a row of the site table', () => {
  test.each<[string, string, boolean, string, boolean]>([
    // The www. name is not the origin the user's analysis found public; it may resolve anywhere.
    ['a public site, its www. name', 'https://oeffentlich.example/', false, 'https://www.oeffentlich.example/intern', false],
    ['a public site, its own origin', 'https://oeffentlich.example/', false, 'https://oeffentlich.example/kontakt', false],
    ['a staging site in the user\'s network, its own origin', 'http://127.0.0.1:8080/', true, 'http://127.0.0.1:8080/kontakt', true],
    ['a staging site in the user\'s network, another port', 'http://127.0.0.1:8080/', true, 'http://127.0.0.1:9090/kontakt', false],
  ])('%s', async (_, site, inside, row, asUser) => {
    await auditedWith(site, inside, row);
    expect(await analysedAsUser(row, clickRow(row))).toBe(asUser);
    // Sent again as it stands, the row's address is still the row's.
    expect(await analysedAsUser(row, submitField)).toBe(asUser);
  });

  test('once the user edits the field, what is there is the user\'s own choice', async () => {
    const row = 'https://www.oeffentlich.example/intern';
    await auditedWith('https://oeffentlich.example/', false, row);
    expect(await analysedAsUser(row, clickRow(row))).toBe(false);
    const field = document.querySelector<HTMLInputElement>('#url')!;
    field.value = row;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    expect(await analysedAsUser(row, submitField)).toBe(true);
  });
});
