import { describe, expect, test } from 'vitest';
import { robotsAllows, robotsRules } from '../../../../web/analysis/site/robots';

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
