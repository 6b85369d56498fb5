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
