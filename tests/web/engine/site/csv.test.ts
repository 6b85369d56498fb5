import '../../analysis/dom';
import { describe, expect, test } from 'vitest';
import { crawlSite } from '../../../../web/analysis/site/crawl';
import { csvField, csvName, siteCsv } from '../../../../web/engine/site/csv';
import { fakeSite, html, ORIGIN, startRes, urlset } from '../../analysis/site/fake-site';
import type { SiteAudit, SitePage } from '../../../../web/engine/site/types';

describe('csvField', () => {
  test.each<[unknown, string]>([
    ['einfach', 'einfach'],
    ['a;b', '"a;b"'],
    ['Sag „Hallo“ und "Tschüss"', '"Sag „Hallo“ und ""Tschüss"""'],
    ['zwei\nZeilen', '"zwei\nZeilen"'],
    // A lone carriage return splits the row in a spreadsheet as a line feed does.
    ['Titel\r=SUMME(A1)', '"Titel\r=SUMME(A1)"'],
    ['=HYPERLINK("http://böse.de")', `"'=HYPERLINK(""http://böse.de"")"`],
    ['+49 123', "'+49 123"],
    ['-x', "'-x"],
    ['@SUMME', "'@SUMME"],
    [42, '42'],
    [null, ''],
  ])('%j', (v, out) => expect(csvField(v)).toBe(out));
});

describe('siteCsv', () => {
  const page = (over: Partial<SitePage>): SitePage => ({
    url: 'https://a.de/', status: 200, note: '', checked: true, title: 'Start', desc: 'Beschreibung', noindex: false,
    canonical: null, score: 80, pts: {}, worst: null, links: [], via: 'start', depth: 0, ...over,
  });
  const audit = {
    host: 'a.de', at: Date.UTC(2026, 0, 5, 12), sitemap: ['https://a.de/'], redirects: [],
    pages: [
      page({ links: ['https://a.de/b'], worst: { title: 'Seitentitel', found: 'Fehlt', status: 'bad' } }),
      page({ url: 'https://a.de/b', title: 'Preise; „günstig“', desc: null, score: null, status: 404, checked: false, note: 'x' }),
    ],
    findings: [{ id: 'broken', status: 'bad', title: 'Links auf kaputte Seiten', found: '', fix: '', gain: '', items: [{ url: 'https://a.de/b', detail: '' }] }],
  } as unknown as SiteAudit;

  test('BOM, semicolons, CRLF, a header and one row per page', () => {
    const text = siteCsv(audit);
    expect(text.startsWith('\uFEFFAdresse;Status;Punkte;Titel;')).toBe(true);
    const lines = text.slice(1).split('\r\n');
    expect(lines).toHaveLength(4); // head, two pages, and the final line break
    expect(lines[1]).toBe('https://a.de/;200;80;Start;Beschreibung;Kritisch: Seitentitel (Fehlt);ja;0;nein;;;');
    expect(lines[2]).toBe('https://a.de/b;404;;"Preise; „günstig“";;;nein;1;nein;;Links auf kaputte Seiten;x');
  });

  test('the canonical as the page writes it, even when it is no web address', () => {
    const a = { ...audit, pages: [page({ canonical: null, canonicalHref: 'file:///var/www/index.html' })], findings: [] } as SiteAudit;
    expect(siteCsv(a).split('\r\n')[1].split(';')[9]).toBe('file:///var/www/index.html');
  });

  test('file name from host and date', () => {
    expect(csvName(audit)).toBe('website-a.de-2026-01-05.csv');
  });
});

// "Verlinkt von" in the CSV and "verlinkt von" under a finding count the same pages, redirects followed.
describe('one count of the pages linking to a page', () => {
  test.each<[string, Record<string, { body?: string; to?: string }>, number]>([
    ['a direct link', { '/': { body: html('Start', ['/neu']) }, '/neu': { body: html('Neu') } }, 1],
    ['a link through a redirect', { '/': { body: html('Start', ['/alt']) }, '/alt': { to: '/neu' }, '/neu': { body: html('Neu') } }, 1],
    ['one page linking both ways', { '/': { body: html('Start', ['/alt', '/neu']) }, '/alt': { to: '/neu' }, '/neu': { body: html('Neu') } }, 1],
    ['two pages, one through a redirect', {
      '/': { body: html('Start', ['/alt', '/b']) }, '/b': { body: html('B', ['/neu']) }, '/alt': { to: '/neu' }, '/neu': { body: html('Neu') },
    }, 2],
  ])('%s', async (_name, pages, count) => {
    const site = fakeSite({ '/sitemap.xml': { body: urlset(['/', '/b']) }, ...pages });
    const audit = await crawlSite(startRes(), 10, { fetch: site.fetch });
    const row = siteCsv(audit).split('\r\n').find(l => l.startsWith(ORIGIN + '/neu;'))!.split(';');
    const item = audit.findings.find(f => f.id === 'notInSitemap')!.items.find(i => i.url === ORIGIN + '/neu')!;
    expect({ csv: Number(row[7]), finding: item.refs!.length }).toEqual({ csv: count, finding: count });
  });
});

describe('every finding of the card in the CSV', () => {
  test('broken files, links to redirects, chains and blocked sitemap entries get rows with their status and the pages that load or link them', async () => {
    const site = fakeSite({
      '/sitemap.xml': { body: urlset(['/', '/neu', '/intern/x']) },
      '/': { body: html('Start', ['/alt', '/kette', '/neu'], '<img src="/fehlt.jpg">') },
      '/alt': { to: '/neu' },
      '/kette': { to: '/k2' },
      '/k2': { to: '/neu' },
      '/neu': { body: html('Neu', ['/', '/alt'], '<img src="/fehlt.jpg">') },
    });
    const audit = await crawlSite(startRes('User-agent: *\nDisallow: /intern/'), 10, { fetch: site.fetch });
    const rows = siteCsv(audit).slice(1).split('\r\n').slice(1, -1).map(l => l.split(';'));
    const o = (p: string) => ORIGIN + p;
    // Address, status, in the sitemap, linked from, findings, note: the columns such a row fills.
    expect(rows.slice(audit.pages.length).map(r => [r[0], r[1], r[6], r[7], r[10], r[11]])).toEqual([
      [o('/fehlt.jpg'), '404', 'nein', '2', 'Kaputte Bilder, Skripte und Stylesheets', `antwortet mit 404 – geladen von ${o('/')}, ${o('/neu')}`],
      [o('/alt'), 'Weiterleitung', 'nein', '2', 'Links auf Weiterleitungen', `leitet weiter auf ${o('/neu')} – verlinkt von ${o('/')}, ${o('/neu')}`],
      [o('/kette'), 'Weiterleitung', 'nein', '1', 'Weiterleitungsketten', `2 Weiterleitungen bis ${o('/neu')} – verlinkt von ${o('/')}`],
      [o('/intern/x'), 'gesperrt', 'ja', '0', 'Gesperrte oder kaputte Seiten in der Sitemap', 'durch robots.txt gesperrt'],
    ]);
    expect(rows.slice(0, audit.pages.length).map(r => r[0])).toEqual([o('/'), o('/neu')]);
  });

  test('a long list of pages stops before a spreadsheet cell overflows and says how many more', () => {
    const refs = Array.from({ length: 2000 }, (_, i) => `https://a.de/eine-ziemlich-lange-adresse/seite-${i}`);
    const a = {
      host: 'a.de', at: 0, sitemap: [], redirects: [{ from: 'https://a.de/alt', to: 'https://a.de/neu', hops: 1 }], blocked: [], pages: [],
      findings: [{ id: 'redirects', status: 'warn', title: 'Links auf Weiterleitungen', found: '', fix: '', gain: '', items: [{ url: 'https://a.de/alt', detail: 'leitet weiter auf https://a.de/neu', refs }] }],
    } as unknown as SiteAudit;
    const note = siteCsv(a).split('\r\n')[1].split(';')[11];
    expect(note.length).toBeLessThan(32_767);
    // The pages listed run in order up to one, and "und N weiteren" counts the rest.
    const m = /seite-(\d+) und ([\d.]+) weiteren$/.exec(note)!;
    expect(Number(m[2].replace('.', ''))).toBe(2000 - Number(m[1]) - 1);
  });
});
