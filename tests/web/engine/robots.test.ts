import '../analysis/dom';
import { describe, expect, test } from 'vitest';
import { analyze } from '../../../web/analysis/probe';
import { robotsAllows, robotsRules } from '../../../web/engine/robots';
import { crawlSite } from '../../../web/analysis/site/crawl';
import { buildFixes, ROBOTS_WARN } from '../../../web/engine/autofix/plan';
import { page, useFetchResultServer } from '../../standins/fetch-result-server';

const O = 'https://www.tischlerei-beispiel.de';

describe('robotsAllows for "*"', () => {
  test.each<[string, string, string, boolean]>([
    ['no rules', '', '/x', true],
    ['disallow a folder', 'User-agent: *\nDisallow: /intern/', '/intern/plan.html', false],
    ['a sibling of the folder stays open', 'User-agent: *\nDisallow: /intern/', '/internes.html', true],
    ['longer Allow beats shorter Disallow', 'User-agent: *\nDisallow: /shop/\nAllow: /shop/katalog/', '/shop/katalog/tisch', true],
    ['longer Disallow beats shorter Allow', 'User-agent: *\nAllow: /shop/\nDisallow: /shop/warenkorb', '/shop/warenkorb?id=3', false],
    ['equal length: Allow wins', 'User-agent: *\nDisallow: /a\nAllow: /a', '/a', true],
    ['order does not matter', 'User-agent: *\nAllow: /shop/katalog/\nDisallow: /shop/', '/shop/katalog/', true],
    ['wildcard in the middle', 'User-agent: *\nDisallow: /*.pdf$', '/docs/preise.pdf', false],
    ['"$" anchors the end', 'User-agent: *\nDisallow: /*.pdf$', '/docs/preise.pdf?x=1', true],
    ['query is part of the match', 'User-agent: *\nDisallow: /*?sort=', '/liste?sort=preis', false],
    ['empty Disallow allows', 'User-agent: *\nDisallow:', '/alles', true],
    ['rules of a named crawler do not apply', 'User-agent: Googlebot\nDisallow: /', '/x', true],
    ['a group naming several agents including "*"', 'User-agent: Bingbot\nUser-agent: *\nDisallow: /geheim', '/geheim', false],
    ['a rule line closes the agent list', 'User-agent: *\nDisallow: /a\nUser-agent: Bingbot\nDisallow: /b', '/b', true],
    ['two "*" groups add up', 'User-agent: *\nDisallow: /a\n\nUser-agent: *\nDisallow: /b', '/b', false],
    ['comments and CRLF', 'User-agent: * # alle\r\nDisallow: /tmp # weg\r\n', '/tmp/x', false],
    ['keys in any case', 'USER-AGENT: *\nDISALLOW: /x', '/x', false],
    ['non-ASCII patterns match encoded paths', 'User-agent: *\nDisallow: /über-uns', '/%C3%BCber-uns', false],
    ['"Disallow: /" shuts everything', 'User-agent: *\nDisallow: /', '/', false],
  ])('%s', (_name, text, path, allowed) => {
    expect(robotsAllows(robotsRules(text), O + path)).toBe(allowed);
  });
});

// The check, the crawl and the Auto-Fix warning read one robots.txt: they must agree on "/".
describe('one verdict on the start page for the check, the crawl and the Auto-Fix plan', () => {
  const HOME = 'https://www.tischlerei-beispiel.de/';
  const PAGE = '<!doctype html><html lang="de"><head><title>Tischlerei</title></head><body><h1>Tischlerei</h1></body></html>';
  const server = useFetchResultServer();

  test.each<[string, string, boolean]>([
    ['all crawlers shut out', 'User-agent: *\nDisallow: /', true],
    ['one group for two crawlers', 'User-agent: *\nUser-agent: Bingbot\nDisallow: /', true],
    ['a wildcard for every path', 'User-agent: *\nDisallow: /*', true],
    ['only the start page itself', 'User-agent: *\nDisallow: /$', true],
    ['a named crawler only', 'User-agent: Googlebot\nDisallow: /', false],
    ['a sub-path only', 'User-agent: *\nDisallow: /intern/', false],
    ['Allow wins the tie', 'User-agent: *\nAllow: /\nDisallow: /', false],
    ['a later group for all', 'User-agent: Bingbot\nDisallow: /\n\nUser-agent: *\nDisallow: /', true],
    ['a rule before any group', 'Disallow: /\nUser-agent: *', false],
  ])('%s', async (_name, robots, blocked) => {
    server().table.clear();
    server().table.set(HOME, page(HOME, PAGE));
    server().table.set(HOME + 'robots.txt', page(HOME + 'robots.txt', robots, { headers: { 'content-type': 'text/plain' } }));
    const res = await analyze(HOME);
    const check = res.checks.find(c => c.id === 'robots')!;
    const audit = await crawlSite(res, 10, { fetch: async url => page(url, PAGE) });
    const plan = buildFixes({
      repo: 'a/b', branch: 'main', base: HOME, head: 'h', treeSha: 't', pretty: true, robotsTxt: robots,
      pages: [{ path: 'index.html', sha: 's', html: PAGE }],
    });
    expect({
      check: check.status === 'bad',
      crawl: audit.blocked.includes(HOME),
      plan: plan.warn.includes(ROBOTS_WARN),
    }).toEqual({ check: blocked, crawl: blocked, plan: blocked });
  });
});
