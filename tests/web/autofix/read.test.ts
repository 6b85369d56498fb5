// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { readRepo } from '../../../web/autofix/read';
import { buildFixes } from '../../../web/engine/autofix/plan';
import { store } from '../../../web/frame/store';
import { type GitHubStandin } from '../../standins/github/server';
import { listTree } from '../../standins/github/git';
import { useGitHubStandin } from './standin';
import { bakery, classic, junk, many } from '../../fixtures/repos/sites';

let s: GitHubStandin;
const heads: Record<string, string> = {};

useGitHubStandin(async started => {
  s = started;
  heads.classic = await s.addRepo('holzwerk/web', classic());
  heads.junk = await s.addRepo('junk/web', junk(), 'feature/neu');
  heads.many = await s.addRepo('viel/web', many(200));
  await s.addRepo('korn/web', bakery());
  await s.addRepo('leer/web', { 'README.md': '# nichts', '404.html': '<html><head></head></html>' });
  await s.addRepo('ohne/web', { 'index.html': '<html lang="de"><head><title>Start</title></head><body></body></html>', 'kontakt.html': '<html><head></head></html>' });
});

const blobCalls = () => s.calls.filter(c => c.path.includes('/git/blobs/'));

describe('readRepo', { timeout: 30_000 }, () => {
  it('reads head, tree, every page in tree order, then sitemap.xml and robots.txt', async () => {
    const r = await readRepo('holzwerk/web', 'main');
    const site = classic();
    expect(r.head).toBe(heads.classic);
    expect(r.pages.map(p => p.path)).toEqual([
      'alt/weiterleitung.html', 'blog/erster-beitrag.html', 'blog/index.html', 'index.html', 'kontakt.html',
      'leistungen/index.html', 'leistungen/webdesign.html', 'teil.html', 'über uns.html',
    ]);
    for (const p of r.pages) expect(p.html).toBe(site[p.path]);
    expect(r.sitemapTxt).toBe(site['sitemap.xml']);
    expect(r.robotsTxt).toBe(site['robots.txt']);
    expect(r.pretty).toBe(true);
    const paths = s.calls.map(c => c.path);
    expect(paths.slice(0, 4)).toEqual([
      '/repos/holzwerk/web', '/repos/holzwerk/web/git/ref/heads/main', `/repos/holzwerk/web/git/commits/${r.head}`,
      `/repos/holzwerk/web/git/trees/${r.treeSha}?recursive=1`,
    ]);
    const blobs = blobCalls().map(c => c.path.split('/').pop());
    const shaOf = (p: string) => s.repos.get('holzwerk/web')!.git(['rev-parse', `main:${p}`]).then(b => b.toString().trim());
    expect(blobs.slice(-2)).toEqual([await shaOf('sitemap.xml'), await shaOf('robots.txt')]);
    expect(blobs).toHaveLength(11);
  });

  it('feeds buildFixes with real object ids, the same plan with pages parsed during the reads', async () => {
    const base = 'https://www.holzwerk-bielefeld.de/';
    const early = await readRepo('holzwerk/web', 'main', { base });
    // Parses run in free moments; those still waiting at the end are left to buildFixes.
    const complete = early.pages.map(p => p.path).filter(p => p !== 'teil.html');
    expect(early.prepared!.size).toBeGreaterThan(0);
    expect(complete).toEqual(expect.arrayContaining([...early.prepared!.keys()]));
    const r = await readRepo('holzwerk/web', 'main');
    expect(r.prepared).toBeUndefined();
    expect(buildFixes({ repo: 'holzwerk/web', branch: 'main', base, ...early })).toEqual(buildFixes({ repo: 'holzwerk/web', branch: 'main', base, ...r }));
    const plan = buildFixes({ repo: 'holzwerk/web', branch: 'main', base: 'https://www.holzwerk-bielefeld.de/', ...r });
    expect(plan.files.map(f => f.path)).toEqual(['blog/index.html', 'kontakt.html', 'leistungen/index.html', 'leistungen/webdesign.html', 'über uns.html']);
    expect(plan.files.every(f => /^[0-9a-f]{40}$/.test(f.sha))).toBe(true);
    expect(plan.treeSha).toBe(r.treeSha);
  });

  it('a live address that is no address prepares nothing and throws nowhere during the reads', async () => {
    s.latency = 5; // leaves free moments between the reads, so the early parses run
    const r = await readRepo('holzwerk/web', 'main', { base: 'keine Adresse' });
    expect(r.pages).toHaveLength(9);
    expect(r.prepared?.size).toBe(0);
  });

  it('never reads files in tooling folders, error or verification pages; a "/" in the branch stays a path separator', async () => {
    const r = await readRepo('junk/web', 'feature/neu');
    expect(r.pages.map(p => p.path).sort()).toEqual(['Vendor/seite.html', 'dist/seite.html', 'google-maps.html', 'index.html', 'kontakt.htm']);
    expect(blobCalls()).toHaveLength(5);
    // GitHub reads branch names as ref paths: feature/neu is the segments feature and neu.
    expect(s.calls[1].path).toBe('/repos/junk/web/git/ref/heads/feature/neu');
    expect(r.sitemapTxt).toBeUndefined();
    expect(r.robotsTxt).toBeUndefined();
    expect(r.pretty).toBe(true);
  });

  it('reads only the first 150 of 200 pages, at most 6 at once, reporting every fifth', async () => {
    s.latency = 5;
    const seen: string[] = [];
    const r = await readRepo('viel/web', 'main', { files: n => seen.push(`files ${n}`), read: (d, n) => seen.push(`${d}/${n}`) });
    expect(r.pages).toHaveLength(150);
    expect(blobCalls()).toHaveLength(150);
    expect(s.maxInFlight).toBeLessThanOrEqual(6);
    expect(seen[0]).toBe('files 150');
    expect(seen.slice(1)).toEqual(Array.from({ length: 30 }, (_, i) => `${(i + 1) * 5}/150`));
  });

  it('keeps each page\'s mode and byte-order mark, marks a page that is not UTF-8, and never reads a link', async () => {
    s.truncateTrees = true;
    const r = await readRepo('korn/web', 'main');
    const seen = r.pages.map(p => [p.path, p.mode, p.bom ?? false, p.why ?? '']);
    expect(seen).toEqual([
      ['impressum.html', '100644', false, ''], ['index.html', '100644', false, ''], ['kontakt.html', '100644', true, ''],
      ['preise.html', '100644', false, 'nicht UTF-8-kodiert'], ['rezepte.html', '100755', false, ''], ['start.html', '120000', false, 'symbolischer Link'],
    ]);
    expect(r.pages.find(p => p.path === 'kontakt.html')!.html.startsWith('<!DOCTYPE html>\r\n')).toBe(true);
    expect(blobCalls()).toHaveLength(6); // five pages and robots.txt
    expect(r.robotsFile).toEqual({ mode: '100644', bom: false });
    expect(r.truncated).toBe(true);
  });

  // GitHub cuts the listing of a very large tree; what the cut hides may still exist.
  async function cutBefore(repo: string, path: string): Promise<void> {
    const items = await listTree(s.repos.get(repo)!, 'main^{tree}', true);
    s.truncateTrees = items.findIndex(i => i.path === path);
  }
  const BASE = 'https://www.holzwerk-bielefeld.de';

  it('a cut tree that hides robots.txt and sitemap.xml: both read by path and treated as existing', async () => {
    await cutBefore('holzwerk/web', 'robots.txt');
    const r = await readRepo('holzwerk/web', 'main');
    expect(r.truncated).toBe(true);
    expect(r.pages.map(p => p.path)).not.toContain('teil.html');
    expect(r.robotsTxt).toBe(classic()['robots.txt']);
    expect(r.sitemapTxt).toBe(classic()['sitemap.xml']);
    expect(s.calls.filter(c => c.path.includes('/contents/')).map(c => c.path)).toEqual([
      `/repos/holzwerk/web/contents/sitemap.xml?ref=${r.head}`, `/repos/holzwerk/web/contents/robots.txt?ref=${r.head}`,
    ]);
    const plan = buildFixes({ repo: 'holzwerk/web', branch: 'main', base: BASE, ...r });
    expect(plan.site.map(p => p.label)).not.toContain('robots.txt anlegen');
    expect(plan.site.map(p => p.label)).not.toContain('Sitemap anlegen (sitemap.xml)');
  });

  it('a cut tree and files that do not exist: GitHub says so, and they may be created', async () => {
    s.truncateTrees = 1;
    const r = await readRepo('ohne/web', 'main');
    expect([r.robotsTxt, r.sitemapTxt, r.robotsFile, r.sitemapFile]).toEqual([undefined, undefined, undefined, undefined]);
    const plan = buildFixes({ repo: 'ohne/web', branch: 'main', base: BASE, ...r });
    expect(plan.site.map(p => p.label)).toEqual(['Sitemap anlegen (sitemap.xml)', 'robots.txt anlegen']);
  });

  it('a cut tree and a failing read by path: nothing proposed for that file, and the plan says why', async () => {
    await cutBefore('holzwerk/web', 'robots.txt');
    s.failNext({ method: 'GET', path: /\/contents\/robots\.txt$/, status: 502, body: { message: 'Server Error' } });
    const r = await readRepo('holzwerk/web', 'main');
    const plan = buildFixes({ repo: 'holzwerk/web', branch: 'main', base: BASE, ...r });
    expect(plan.site.map(p => p.id)).not.toContain('robots');
    expect(plan.warn).toContain('robots.txt: nicht lesbar – GitHub hat nicht alle Dateien aufgelistet, und die Datei ließ sich nicht einzeln abrufen – dafür schlägt Auto-Fix nichts vor.');
  });

  it('a read-only token stops after the first request', async () => {
    store.set('ghToken', 'tok-read');
    await expect(readRepo('holzwerk/web', 'main')).rejects.toThrow('Der Token darf in diesem Projekt nichts ändern (nur lesen).');
    expect(s.calls).toHaveLength(1);
  });

  it('an answer without permissions passes', async () => {
    s.failNext({ method: 'GET', path: /^\/repos\/holzwerk\/web$/, status: 200, body: { full_name: 'holzwerk/web' } });
    await expect(readRepo('holzwerk/web', 'main')).resolves.toMatchObject({ head: heads.classic });
  });

  it.each([
    ['no HTML page', 'leer/web', 'main', 'Keine HTML-Seiten im Projekt gefunden. (Auto-Fix funktioniert mit klassischen HTML-Websites, z. B. auf Netlify.)'],
    ['unknown branch', 'holzwerk/web', 'gibtsnicht', 'Projekt nicht gefunden – Name prüfen, oder der Token hat keinen Zugriff darauf.'],
  ])('%s fails with its message', async (_, repo, branch, msg) => {
    await expect(readRepo(repo, branch)).rejects.toThrow(msg);
  });

  it('a failing file read ends the scan with its message', async () => {
    s.failNext({ method: 'GET', path: /\/git\/blobs\//, status: 502, body: { message: 'Server Error' } });
    await expect(readRepo('holzwerk/web', 'main')).rejects.toThrow('GitHub: Server Error');
  });

  it('an answer with a broken id fails instead of building a request path from it', async () => {
    s.failNext({ method: 'GET', path: /\/git\/ref\//, status: 200, body: { object: { sha: '../../x' } } });
    await expect(readRepo('holzwerk/web', 'main')).rejects.toThrow('GitHub: unerwartete Antwort.');
    expect(s.calls).toHaveLength(2);
  });
});
