// The companion service inside the desktop app. With no service running, an analysis of a
// site on this machine completes through it; only the app may use it; a public site cannot
// lead it into the user's network; two windows each have their own; closing the window
// closes its port and the app exits with 0.

import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appPage, launchHost, type ElementRef, type Host, type Session } from './support/host';
import { SITE_DIR } from './analysis-stack';
import { startWebsite, type Website } from '../standins/website';
import { startCrawlSite } from '../standins/crawl-site';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTER = '\uE007';
// Loopback addresses the service inside the test build counts as public.
const PUBLIC = '127.0.0.2';

let local: Website;        // the user's staging server on this machine (private)
let publicSite: Website;   // a public site whose robots.txt the tests rewrite
let otherPublic: Website;  // another public site, with a sitemap
let publicDir: string;
const hosts: Host[] = [];

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

async function start(): Promise<Host> {
  const host = await launchHost({ env: { ORVIX_TEST_PUBLIC_ADDRESSES: PUBLIC } });
  hosts.push(host);
  await appPage(host.session);
  return host;
}

/** Analyses an address in the window and returns the score card's number. */
async function analyse(s: Session, url: string): Promise<string> {
  // Hidden here, shown again by the view once this analysis is rendered.
  await s.exec(`document.getElementById('aRes').hidden = true;`);
  await type(s, '#url', url);
  await type(s, '#kw', 'Tischler Bielefeld' + ENTER);
  await s.until(`!document.getElementById('aRes').hidden && document.getElementById('loading').hidden`, 60_000);
  return s.exec<string>(`return document.querySelector('#scoreCard .ring .n').textContent`);
}

function get(base: string, path: string, headers: Record<string, string> = {}): Promise<{ status: number; body: string }> {
  const u = new URL(path, base);
  return new Promise((resolve, reject) => {
    const req = request({ host: u.hostname, port: u.port, path: u.pathname + u.search, headers }, res => {
      let body = '';
      res.on('data', d => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

function portOpen(base: string): Promise<boolean> {
  const u = new URL(base);
  return new Promise(resolve => {
    const s = connect(Number(u.port), u.hostname);
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

beforeAll(async () => {
  local = await startWebsite(SITE_DIR);
  otherPublic = await startWebsite(SITE_DIR, { host: PUBLIC });
  publicDir = await mkdtemp(join(tmpdir(), 'orvix-public-site-'));
  await writeFile(join(publicDir, 'index.html'),
    '<!doctype html><html lang="de"><head><title>Öffentliche Seite</title></head><body><h1>Hallo</h1></body></html>');
  publicSite = await startWebsite(publicDir, { host: PUBLIC });
});
afterAll(async () => {
  for (const h of hosts) await h.stop(true);
  await local?.close();
  await publicSite?.close();
  await otherPublic?.close();
  if (publicDir) await rm(publicDir, { recursive: true, force: true });
});

describe('the companion service inside the desktop app', () => {
  it('analyses a site on this machine with no service running, answers only the app, and closes with the window', async () => {
    const host = await start();
    const base = await host.embeddedService();
    expect(base).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/$/);
    expect(await get(base!, '/healthz')).toEqual({ status: 200, body: '{"ok":true}' });

    local.reset();
    expect(await analyse(host.session, local.origin + '/')).toBe('78von 100');
    expect(Object.fromEntries(local.hits)).toEqual({ '/': 1, '/robots.txt': 1, '/sitemap.xml': 1 });

    // What a web page in the user's browser could send: no secret, a guessed one, or a
    // rebound name as Host. None of it fetches anything.
    local.reset();
    const port = new URL(base!).port;
    const ask = `/api/ranking?a=fetch&u=${encodeURIComponent(local.origin + '/')}&src=user`;
    const forged: Record<string, string>[] = [{}, { 'x-orvix-key': 'geraten' }, { host: `rebound.example:${port}` },
      { host: `localhost:${port}`, 'x-orvix-key': '0'.repeat(64) }];
    for (const headers of forged) {
      const r = await get(base!, ask, headers);
      expect(r.status, JSON.stringify(headers)).toBe(403);
      expect(JSON.parse(r.body)).toEqual({ ok: false, error: 'Nicht erlaubt.' });
    }
    expect((await get(base!, '/healthz', { host: `rebound.example:${port}` })).status).toBe(403);
    expect(local.hits.size).toBe(0);

    // Closing the window stops the service: exit status 0, the port is closed.
    await host.session.closeWindow().catch(() => undefined);
    for (let i = 0; i < 100 && (await host.exitCode()) === null; i++) await new Promise(r => setTimeout(r, 100));
    expect(await host.exitCode()).toBe(0);
    expect(await portOpen(base!)).toBe(false);
  });

  it('never fetches a private address that a public site names, but does fetch a public one', async () => {
    const host = await start();
    const robots = join(publicDir, 'robots.txt');

    await writeFile(robots, `User-agent: *\nDisallow:\nSitemap: ${local.origin}/sitemap.xml\n`);
    local.reset();
    publicSite.reset();
    await analyse(host.session, publicSite.origin + '/');
    // robots.txt and /sitemap.xml are asked for while the page loads.
    expect(Object.fromEntries(publicSite.hits)).toEqual({ '/': 1, '/robots.txt': 1, '/sitemap.xml': 1 });
    expect(local.hits.size, 'the private address received no request').toBe(0);

    await writeFile(robots, `Sitemap: ${otherPublic.origin}/sitemap.xml\n`);
    otherPublic.reset();
    await analyse(host.session, publicSite.origin + '/');
    expect(Object.fromEntries(otherPublic.hits)).toEqual({ '/sitemap.xml': 1 });
  });

  it('audits a whole staging site on this machine: every page assessed, the planted faults found', async () => {
    const staging = await startCrawlSite({ count: 20 });
    try {
      const host = await start();
      const s = host.session;
      await analyse(s, staging.origin + '/');
      await s.until(`!!document.getElementById('siteGo')`, 10_000);
      await s.exec(`document.getElementById('siteGo').click();`);
      await s.until(`!!document.getElementById('siteCsv')`, 90_000);
      const card = await s.exec<{ sums: string[]; findings: Record<string, { status: string; found: string }>; refused: number }>(`
        const card = document.getElementById('siteCard');
        const findings = {};
        for (const el of card.querySelectorAll('[data-finding]'))
          findings[el.dataset.finding] = { status: el.querySelector('.dot').className.replace('dot ', ''), found: el.querySelector('.fo').textContent };
        return {
          sums: Array.from(card.querySelectorAll('.site-sum b'), b => b.textContent),
          findings,
          refused: (card.textContent.match(/nicht öffentlich erreichbar/g) || []).length,
        };`);
      expect(card.refused, 'no page of the chosen site was refused').toBe(0);
      // Every HTML page that answers 200 is assessed but the one robots.txt shuts out; the 404,
      // the 500 and the PDF are found, not assessed.
      expect(card.sums.slice(1, 3)).toEqual(['29', String(staging.pages - 1)]);
      expect(Number(card.sums[0])).toBeGreaterThan(0);
      expect(card.findings.broken).toEqual({ status: 'bad', found: '2 kaputte Ziele, 3 Links darauf' });
      expect(card.findings.sitemapBad.status).toBe('bad');
      expect(card.findings.missing.status).toBe('bad');
      expect(Object.values(card.findings).filter(f => f.status === 'ok').length).toBeLessThan(9);
    } finally {
      await staging.close();
    }
  });

  it('two windows at once each analyse through a service of their own', async () => {
    const [a, b] = await Promise.all([start(), start()]);
    const [baseA, baseB] = await Promise.all([a.embeddedService(), b.embeddedService()]);
    expect(baseA).not.toBe(baseB);
    local.reset();
    const scores = await Promise.all([analyse(a.session, local.origin + '/'), analyse(b.session, local.origin + '/')]);
    expect(scores).toEqual(['78von 100', '78von 100']);
    expect(local.hits.get('/')).toBe(2);
  });
});
