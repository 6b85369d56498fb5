// The competition tab in the real desktop host: the position search (a POST with a JSON body)
// and the comparison go through the add-on script, cw_fetch and the companion service to the
// Serper stand-in and the competitor sites.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { startCompetitionSites, type CompetitionSites } from './competition-stack';
import { startService, type RunningService } from './support/service';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTER = '\uE007';

let sites: CompetitionSites;
let service: RunningService;
let host: Host | null = null;

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}
const click = async (s: Session, css: string) => s.click(await s.find(css));

beforeAll(async () => {
  sites = await startCompetitionSites();
  service = await startService(['--allow-private', '--serper-url', sites.serper.url, '--ecb-url', sites.ecb.url]);
});
afterAll(async () => {
  await host?.stop(true);
  await service?.stop();
  await sites?.close();
});

describe('competition tab in the desktop host', () => {
  it('finds the position and compares the competitors through cw_fetch and the service', async () => {
    host = await launchHost({ serviceBase: service.base });
    const s = host.session;
    await appPage(s);
    await type(s, '#url', sites.own.origin + '/');
    await type(s, '#kw', 'Tischler Bielefeld' + ENTER);
    await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 30_000);

    await click(s, '.seg button[data-tab="settings"]');
    await type(s, '#serperKey', 'serper-test-key\t');
    await click(s, '.seg button[data-tab="konkurrenz"]');
    expect(await s.exec<string>(`return document.getElementById('kw2').value;`)).toBe('Tischler Bielefeld');

    await click(s, '#serpBtn');
    await s.until(`!document.getElementById('dlg').hidden`);
    expect(await s.exec<string>(`return document.getElementById('dlgB').textContent;`)).toContain('Kurs 1 $ = 0,92 €');
    await click(s, '#dlgYes');
    await s.until(`document.getElementById('toast').textContent === 'Du stehst auf Platz 4.'`, 20_000);
    expect(sites.serper.calls).toHaveLength(1);
    expect(JSON.parse(sites.serper.calls[0].body)).toEqual({ q: 'Tischler Bielefeld', gl: 'de', hl: 'de', num: 100 });
    expect((await s.exec<string>(`return document.getElementById('rivals').value;`)).split('\n')).toHaveLength(5);

    await click(s, '#cmpBtn');
    await s.until(`document.getElementById('cmpBtn').textContent === 'Vergleichen' && !document.getElementById('cmpCard').hidden`, 40_000);
    const seen = await s.exec<Record<string, unknown>>(`
      const all = sel => [...document.querySelectorAll(sel)].map(e => e.textContent);
      return { head: all('#cmpTbl thead th'), caption: document.querySelector('#cmpTbl caption')?.textContent,
               rows: document.querySelectorAll('#cmpTbl tbody tr').length, ins: all('#ins span').length };`);
    expect(seen).toEqual({
      head: ['', 'Du · 127.0.0.1', '127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.6'],
      caption: 'Nicht erreichbar: 127.0.0.5',
      rows: 11,
      ins: 3,
    });
    // Each reachable competitor was fetched for real, page first.
    expect(sites.sommer.hits.get('/')).toBe(1);
    expect(sites.krueger.hits.get('/')).toBe(1);
  });
});
