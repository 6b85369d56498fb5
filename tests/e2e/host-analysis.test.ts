// One analysis in the real desktop host: the page's request goes through the add-on script,
// cw_fetch and the companion service to the local fixture site, and the result is rendered
// by the real web engine. After a restart the last address and search term are back.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTER = '\uE007';

let service: { base: string; stop(): Promise<void> };
let site: Website;
let host: Host | null = null;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

beforeAll(async () => {
  const running = process.env.ORVIX_E2E_SERVICE;
  service = running
    ? { base: running, stop: async () => {} }
    : await (await import('./support/service')).startService(['--allow-private']);
  site = await startWebsite(SITE_DIR);
});
afterAll(async () => {
  await host?.stop(true);
  await site?.close();
  await service?.stop();
});

describe('analysis in the desktop host', () => {
  it('analyses the fixture site through cw_fetch and the service and renders the result', async () => {
    host = await launchHost({ serviceBase: service.base });
    const s = host.session;
    await appPage(s);
    await type(s, '#url', site.origin + '/');
    await type(s, '#kw', 'Tischler Bielefeld' + ENTER);
    await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 30_000);

    const seen = await s.exec<Record<string, unknown>>(`
      const t = sel => document.querySelector(sel).textContent;
      const all = sel => [...document.querySelectorAll(sel)].map(e => e.textContent);
      return { score: t('#scoreCard .ring .n'), counts: all('#scoreCard .cnt > div'), steps: all('#todo > li b').length,
               chips: all('#filters .chip'), title: t('#serpPrev .t'), speed: t('#speedBtn'),
               storedUrl: localStorage.getItem('or.lastUrl'), storedKw: localStorage.getItem('or.lastKw') };`);
    expect(seen).toEqual({
      score: '78von 100', counts: ['2Kritisch', '11Verbessern', '22Gut'], steps: 8,
      chips: ['Zu tun13', 'Kritisch2', 'Gut22', 'Alle35'],
      title: 'Tischlerei Holzmann – Möbel nach Maß in Bielefeld', speed: 'Tempo testen',
      storedUrl: JSON.stringify(site.origin + '/'), storedKw: '"Tischler Bielefeld"',
    });
    // Page, robots.txt and sitemap were fetched for real, by the service.
    expect(Object.fromEntries(site.hits)).toEqual({ '/': 1, '/robots.txt': 1, '/sitemap.xml': 1 });
  });

  it('restores the last address and search term, and the last results, after a restart', async () => {
    const home = host!.home;
    await host!.stop();
    host = await launchHost({ serviceBase: service.base, home });
    const s = host.session;
    await appPage(s);
    const fields = await s.exec<string[]>(`return [document.getElementById('url').value, document.getElementById('kw').value,
      String(document.getElementById('aEmpty').hidden)];`);
    expect(fields).toEqual([site.origin + '/', 'Tischler Bielefeld', 'true']);
    await s.until(`!document.getElementById('aRes').hidden`);
  });
});
