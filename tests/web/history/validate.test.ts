// Imported history files are outside input: every field is checked, and a file or entry that
// does not fit is refused with a German reason.

import { describe, expect, it } from 'vitest';
import { EXPORT_FORMAT, EXPORT_VERSION, exportText, parseExport, validEntry } from '../../../web/history/validate';
import { MAX_ENTRY_BYTES, type HistoryEntry } from '../../../web/history/types';
import { analysis, audit, chk, DAY, fix, finding, SITE, T0 } from './fixtures';

const file = (entries: unknown[]) => JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, site: SITE, exported: T0, entries });
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v));

const GOOD = analysis([chk('tech', 'https', 'ok'), chk('content', 'title', 'bad', { code: '<title>' })], T0, { speed: { perf: 80, lcp: 2.1, fcp: null, cls: 0, tbt: 10 } });
const AUDIT = audit(T0, [finding('broken', 'bad')], {
  pages: [{ url: SITE + '/', status: 200, note: '', checked: true, title: 'T', desc: null, noindex: false, canonical: null, score: 80, pts: { tech: [3, 4] }, worst: null, links: [SITE + '/a'], via: 'start', depth: 0 }],
});

describe('validEntry', () => {
  it.each<[string, HistoryEntry]>([
    ['an analysis', GOOD],
    ['a site audit', AUDIT],
    ['an Auto-Fix commit', fix('commit', T0)],
  ])('takes %s as exported', (_, e) => {
    expect(validEntry(clone(e))).toEqual(clone(e));
  });

  // Each row spoils one field of a good analysis entry.
  it.each<[string, (e: any) => void, RegExp]>([
    ['kind unknown', e => { e.kind = 'virus'; }, /unbekannte Art/],
    ['score as text', e => { e.res.score = '99'; }, /res\.score: keine Zahl/],
    ['score over 100', e => { e.res.score = 101; }, /res\.score: Zahl außerhalb/],
    ['moment not a number', e => { e.at = 'gestern'; }, /analysis\.at: keine Zahl/],
    ['moment infinite (null in JSON)', e => { e.at = null; }, /keine Zahl/],
    ['check list an object', e => { e.res.checks = { 0: GOOD.res.checks[0] }; }, /res\.checks: keine Liste/],
    ['check status unknown', e => { e.res.checks[0].status = 'great'; }, /checks\[0\]\.status: unbekannter Wert/],
    ['check title a number', e => { e.res.checks[1].title = 5; }, /checks\[1\]\.title: kein Text/],
    ['record missing', e => { delete e.res.d; }, /res\.d: kein Objekt/],
    ['record field of the wrong type', e => { e.res.d.h1 = 'Überschrift'; }, /res\.d\.h1: keine Liste/],
    ['speed figure as text', e => { e.res.speed.lcp = '2,1 s'; }, /speed\.lcp: keine Zahl/],
    ['a huge title', e => { e.res.checks[0].title = 'x'.repeat(1_000_001); }, /länger als/],
    ['a page text beyond a whole entry', e => { e.res.d.text = 'x'.repeat(MAX_ENTRY_BYTES + 1); }, /res\.d\.text: Text länger als/],
    ['site no web address', e => { e.site = 'javascript:alert(1)'; }, /keine Website-Adresse/],
    ['site not the address of the result', e => { e.site = 'https://andere.de'; }, /passen nicht/],
    ['moment not that of the result', e => { e.at += 1; }, /passen nicht/],
    ['commit id not hexadecimal', e => { e.after = { kind: 'commit', sha: '<b>', at: T0 }; }, /keine Commit-Kennung/],
  ])('refuses %s', (_, spoil, reason) => {
    const e = clone(GOOD);
    spoil(e);
    expect(validEntry(e)).toMatch(reason);
  });

  // Each row spoils one field of a good site audit entry.
  it.each<[string, (e: any) => void, RegExp]>([
    ['moment not that of the audit', e => { e.at += 1; }, /passen nicht/],
    ['site not that of the start', e => { e.site = 'https://andere.de'; }, /passen nicht/],
    ['page score over 100', e => { e.audit.pages[0].score = 101; }, /pages\[0\]\.score: Zahl außerhalb/],
    ['points not a pair', e => { e.audit.pages[0].pts.tech = [3]; }, /pts\.tech: keine Liste mit 2/],
  ])('refuses an audit with %s', (_, spoil, reason) => {
    const e = clone(AUDIT);
    spoil(e);
    expect(validEntry(e)).toMatch(reason);
  });

  it('keeps the fields of a newer version as they came, but no prototype trick', () => {
    const e = clone(GOOD) as any;
    e.extra = 'x';
    e.res.d.lead = 'Vom Seitenanfang';
    e.res.checks[0].hint = { why: 'neu' };
    const raw = JSON.parse(JSON.stringify(e).replace('{', '{"__proto__":{"polluted":true},'));
    const out = validEntry(raw) as any;
    expect([out.extra, out.res.d.lead, out.res.checks[0].hint]).toEqual(['x', 'Vom Seitenanfang', { why: 'neu' }]);
    expect(({} as any).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.prototype.hasOwnProperty.call(out, '__proto__')).toBe(false);
  });

  it('takes an optional field that is missing or undefined as missing, and checks it when it is there', () => {
    const e = clone(GOOD) as any;
    e.res.checks[0].code = undefined;
    expect((validEntry(e) as any).res.checks[0]).not.toHaveProperty('code');
    e.res.d.truncated = 'ja';
    expect(validEntry(e)).toMatch(/res\.d\.truncated: kein Ja\/Nein-Wert/);
  });
});

describe('parseExport', () => {
  it.each<[string, string, RegExp]>([
    ['no JSON', '{"format":', /kein gültiges JSON/],
    ['another format', JSON.stringify({ format: 'csv', version: 1, entries: [] }), /kein Orvix-Ranking-Verlauf/],
    ['a newer version', JSON.stringify({ format: EXPORT_FORMAT, version: 2, entries: [] }), /anderen Version/],
    ['entries not a list', JSON.stringify({ format: EXPORT_FORMAT, version: 1, entries: 'alle' }), /keine Einträge/],
    ['far too many entries', file(new Array(3000).fill(0)), /mehr als/],
  ])('refuses a file with %s', (_, text, reason) => {
    expect(() => parseExport(text)).toThrow(reason);
  });

  it('takes the good entries of a file and names each one left out', () => {
    const bad = clone(GOOD) as any;
    bad.res.kw = 42;
    const parsed = parseExport(file([GOOD, null, bad, fix('undo', T0 + 5)]));
    expect(parsed.entries.map(e => e.kind)).toEqual(['analysis', 'fix']);
    expect(parsed.refused).toEqual(['Eintrag 2: unbekannte Art von Eintrag', 'Eintrag 3: analysis.res.kw: kein Text']);
  });

  it.each<[string, number, boolean]>([
    ['taken when dated a day ahead', DAY, false],
    ['refused when dated more than a day ahead', DAY + 1, true],
  ])('entries of every kind are %s', (_, ahead, refused) => {
    const parsed = parseExport(file([GOOD, AUDIT, fix('commit', T0)]), T0 - ahead);
    const why = [1, 2, 3].map(i => `Eintrag ${i}: Datum liegt in der Zukunft`);
    expect(parsed.refused).toEqual(refused ? why : []);
    expect(parsed.entries.map(e => e.kind)).toEqual(refused ? [] : ['analysis', 'audit', 'fix']);
  });

  it('reads back what exportText writes', () => {
    const entries = [GOOD, AUDIT, fix('commit', T0 + 1)];
    expect(parseExport(exportText(SITE, entries, T0)).entries).toEqual(clone(entries));
  });

});
