// The site audit in the real desktop host: every page request goes through the add-on script,
// cw_fetch and the companion service to the generated site; the card shows the same result as
// in Chromium, and the window answers while the crawl runs.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { startCrawlSite, type CrawlSite } from '../standins/crawl-site';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let service: { base: string; stop(): Promise<void> };
let site: CrawlSite;
let host: Host | null = null;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

async function click(s: Session, css: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/click`, {});
}

beforeAll(async () => {
  const running = process.env.ORVIX_E2E_SERVICE;
  service = running
    ? { base: running, stop: async () => {} }
    : await (await import('./support/service')).startService(['--allow-private']);
  // A little latency, so the crawl runs long enough to see the window answer meanwhile.
  site = await startCrawlSite({ count: 46, latency: 20 });
});
afterAll(async () => {
  await host?.stop(true);
  await site?.close();
  await service?.stop();
});

describe('site audit in the desktop host', () => {
  it('crawls the generated site through cw_fetch and shows counts and findings', async () => {
    host = await launchHost({ serviceBase: service.base });
    const s = host.session;
    await appPage(s);
    await type(s, '#url', site.origin + '/\uE007');
    await s.until(`!!document.getElementById('siteGo') && document.getElementById('loading').hidden`, 30_000);
    await click(s, '#siteGo');
    await s.until(`!!document.getElementById('siteStop')`, 10_000);
    // The window stays usable: a tab switch while the crawl runs.
    await click(s, '.seg button[data-tab="settings"]');
    expect(await s.exec<boolean>(`return !document.getElementById('v-settings').hidden && !!document.getElementById('siteStop');`)).toBe(true);
    await click(s, '.seg button[data-tab="analyse"]');
    await s.until(`!!document.getElementById('siteCsv')`, 60_000);

    const seen = await s.exec<Record<string, unknown>>(`
      const all = sel => [...document.querySelectorAll(sel)].map(e => e.textContent.trim());
      const f = id => document.querySelector('[data-finding="' + id + '"] .fo').textContent;
      return { sums: all('.site-sum b').slice(1), rows: document.querySelectorAll('#siteRows tr').length,
               broken: f('broken'), chains: f('chains'), titles: f('dupTitle'), orphans: f('orphans') };`);
    expect(seen).toEqual({
      sums: ['55', '52', '9'], rows: 55,
      broken: '2 kaputte Ziele, 3 Links darauf', chains: '1 Adresse mit 2 oder mehr Weiterleitungen',
      titles: '1 Titel auf 2 Seiten', orphans: '1 Seite aus der Sitemap, auf die nichts verlinkt',
    });
    expect(site.hits.some(h => h.startsWith('/intern/'))).toBe(false);
  });
});
