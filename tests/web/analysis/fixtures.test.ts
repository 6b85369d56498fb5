// Whole analyses of realistic sites against the service stand-in, compared with golden results.
// Each golden file was checked by hand; the reasoning is in NOTES.md beside it.
// After a deliberate change, rewrite them with UPDATE_GOLDEN=1 and check the diff by hand again.
import './dom';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { normUrl } from '../../../web/frame/url';
import { analyze } from '../../../web/analysis/probe';
import { page, useFetchResultServer, type FetchResultServer } from '../../standins/fetch-result-server';

const DIR = join(__dirname, '../../fixtures/sites');

interface Site {
  input: string;
  term: string;
  page: { url?: string; status: number; ms: number; redirects: number; headers: Record<string, string> };
  robots?: { status: number };
  sitemap?: string;
}

function serve(svc: FetchResultServer, name: string): Site {
  const read = (f: string) => readFileSync(join(DIR, name, f), 'utf8');
  const site = JSON.parse(read('fetch.json')) as Site;
  const requested = normUrl(site.input)!;
  const final = site.page.url ?? requested;
  const origin = new URL(final).origin;
  svc.table.set(requested, page(final, read('page.html'), site.page));
  if (existsSync(join(DIR, name, 'robots.txt'))) {
    svc.table.set(origin + '/robots.txt', page(origin + '/robots.txt', read('robots.txt'), { status: site.robots?.status ?? 200, headers: { 'content-type': 'text/plain' } }));
  }
  if (existsSync(join(DIR, name, 'sitemap.xml'))) {
    const at = site.sitemap ?? origin + '/sitemap.xml';
    svc.table.set(at, page(at, read('sitemap.xml'), { headers: { 'content-type': 'application/xml' } }));
  }
  return site;
}

describe('fixture sites end to end', () => {
  const server = useFetchResultServer();

  test.each(readdirSync(DIR))('%s', async name => {
    const site = serve(server(), name);
    const { at, ...res } = await analyze(site.input, site.term);
    expect(Number.isInteger(at)).toBe(true);
    const golden = join(DIR, name, 'expected.json');
    if (process.env.UPDATE_GOLDEN) writeFileSync(golden, JSON.stringify(res, null, 2) + '\n');
    expect(res).toEqual(JSON.parse(readFileSync(golden, 'utf8')));
  });
});
