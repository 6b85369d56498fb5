// The site audit in the real desktop host: every page request goes through the add-on script,
// cw_fetch and the companion service to the generated site; the card shows the same result as
// in Chromium, and the window answers while the crawl runs.

import { mkdir, mkdtemp, readFile, readdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { startCrawlSite, type CrawlSite } from '../standins/crawl-site';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let service: { base: string; stop(): Promise<void> };
let site: CrawlSite;
let host: Host | null = null;
let downloads = '';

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
    // The user's download folder, as the desktop names it; the save dialog is answered by the test
    // build: cancelled first, then saved as suggested.
    const home = await mkdtemp(join(tmpdir(), 'orvix-host-'));
    downloads = join(home, 'Heruntergeladen');
    await mkdir(downloads);
    await mkdir(join(home, 'config'), { recursive: true });
    await writeFile(join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    host = await launchHost({ serviceBase: service.base, home, env: { ORVIX_TEST_SAVE_ANSWER: 'cancel,accept' } });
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

  it('„Als CSV speichern“ asks with the desktop\'s save dialog in the download folder; a cancel saves and says nothing', async () => {
    const s = host!.session;
    const toast = () => s.exec<string>(`const t = document.getElementById('toast'); return t.hidden ? '' : t.textContent;`);
    const offered = async (n: number) => {
      for (let i = 0; i < 100; i++) {
        const said = (await readFile(join(host!.home, 'host.out'), 'utf8')).split('\n').filter(l => l.startsWith('save-dialog '));
        if (said.length >= n) return said[n - 1].slice('save-dialog '.length).split('\t');
        await new Promise(r => setTimeout(r, 100));
      }
      throw new Error('no save dialog');
    };
    const name = await s.exec<string>(`return 'website-' + new URL(${JSON.stringify(site.origin)}).host.replace(/[^a-z0-9.-]/gi, '_') + '-' +
      new Date().toISOString().slice(0, 10) + '.csv';`);

    await s.exec(`document.getElementById('toast').hidden = true;`);
    await click(s, '#siteCsv');
    expect(await offered(1)).toEqual([downloads, name]);
    await new Promise(r => setTimeout(r, 700));
    expect([await toast(), await readdir(downloads), await readdir(host!.home).then(f => f.filter(n => n.endsWith('.csv')))]).toEqual(['', [], []]);

    await click(s, '#siteCsv');
    expect(await offered(2)).toEqual([downloads, name]);
    const where = join(downloads, name);
    await s.until(`document.getElementById('toast').textContent === ${JSON.stringify('CSV-Datei gespeichert: ' + where)}`, 10_000);
    const csv = await readFile(where, 'utf8');
    expect(csv.startsWith('\uFEFFAdresse;Status;Punkte;')).toBe(true);
    // The head, 55 pages, the chain and the blocked sitemap entry the card names, and the last line break.
    expect(csv.split('\r\n').length).toBe(1 + 55 + 2 + 1);
  });
});
