// @vitest-environment jsdom
// The Auto-Fix view against the GitHub stand-in: the scan's input checks, the review, apply
// as one commit, undo, and the races with other writers. What landed is read with git itself.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyFixes, collectFixes, initFix, scanRepo, undoFixes } from '../../../web/autofix/view';
import type { FixPlan } from '../../../web/engine/autofix/plan';
import { newState, S } from '../../../web/frame/state';
import { store } from '../../../web/frame/store';
import { $, $$ } from '../../../web/frame/ui';
import { type GitHubStandin } from '../../standins/github/server';
import { loadPage } from '../frame/page';
import { updateWorkspace, workspaceOf } from '../../../web/workspace/workspace';
import { useGitHubStandin } from './standin';
import { bytesAt, commitOf, rev, treeOf } from './git-check';
import { bakery, classic, intern, LENZ_BASE } from '../../fixtures/repos/sites';
import { ALTS, bakeryFixed, CHANGED, KONTAKT_TITLE } from '../../fixtures/repos/bakery-fixed';

let s: GitHubStandin;
const BASE = 'https://www.baeckerei-korn.de';

useGitHubStandin(async started => {
  s = started;
  await s.addRepo('holz/web', classic());
  await s.push('holz/web', { 'index.html': '<html><head><title>Zweig</title></head><body></body></html>' }, 'feature/seo');
  await s.push('holz/web', { 'index.html': '<html><head><title>Größe</title></head><body></body></html>' }, 'größe');
});

/** The first scan of a project for a site asks whether it belongs to the site; these tests say yes. */
let binding: MutationObserver;
const keptCommit = () => workspaceOf('https://www.baeckerei-korn.de').lastCommit;

let timers: number[] = [];
beforeEach(() => {
  // jsdom has no canvas; the button particles simply stay out.
  HTMLCanvasElement.prototype.getContext = () => null;
  loadPage();
  Object.assign(S, newState());
  initFix();
  // Each test starts with a customer that has no binding and no commit yet.
  updateWorkspace('https://www.baeckerei-korn.de', { fix: null, lastCommit: null });
  binding = new MutationObserver(() => {
    if (!$('#dlg')!.hidden && $('#dlgT')!.textContent!.startsWith('Dieses GitHub-Projekt gehört zu')) $('#dlgYes')!.click();
  });
  binding.observe($('#dlg')!, { attributes: true, attributeFilter: ['hidden'] });
  const real = globalThis.setTimeout;
  timers = [];
  vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void, ms?: number, ...a: unknown[]) => {
    timers.push(ms ?? 0);
    return real(fn, ms, ...a);
  }) as typeof setTimeout);
});
afterEach(() => {
  binding.disconnect();
  vi.restoreAllMocks();
});

const toastText = () => $('#toast')!.textContent;
/** The duration of the last toast: the last timer of a toast's length. */
const toastMs = () => [...timers].reverse().find(ms => ms >= 2600);
const field = (id: string) => $<HTMLInputElement>('#' + id)!;

function fill(v: { repo?: string; branch?: string; base?: string; token?: string }): void {
  field('ghRepo').value = v.repo ?? 'holz/web';
  field('ghBranch').value = v.branch ?? 'main';
  field('ghBase').value = v.base ?? BASE;
  field('ghToken').value = v.token ?? 'tok-write';
}

/** Starts an action that asks, answers the dialog, and waits for the action to end. */
async function answered(action: () => Promise<void>, yes: boolean): Promise<void> {
  const p = action();
  expect($('#dlg')!.hidden).toBe(false);
  $(yes ? '#dlgYes' : '#dlgNo')!.click();
  await p;
}

const writes = () => s.calls.filter(c => c.method !== 'GET');
const plan = () => S.fx as FixPlan;
const row = (id: string) => ({
  on: $<HTMLInputElement>(`[data-on="${id}"]`)!,
  v: $<HTMLInputElement>(`[data-v="${id}"]`),
  c: $(`[data-c="${id}"]`),
});
/** The row id of a proposal kind in a file. */
function rowId(path: string, kind: string): string {
  const i = plan().files.findIndex(f => f.path === path);
  return `fx_${i}_${plan().files[i].fx.findIndex(p => p.id === kind)}`;
}
function input(el: HTMLInputElement, value: string): void {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('scan input', { timeout: 30_000 }, () => {
  it.each([
    ['https://GitHub.com/holz/web.git'],
    [' http://github.com/holz/web/ '],
    ['holz/web//'],
    ['  holz/web  '],
  ])('%j is reduced to owner/name and bound to the site before the first request', async typed => {
    fill({ repo: typed, branch: '  ', base: 'www.baeckerei-korn.de', token: '  tok-write \n' });
    await scanRepo();
    expect(s.calls[0].path).toBe('/repos/holz/web');
    expect(s.calls[0].auth).toBe('Bearer tok-write');
    expect([workspaceOf('https://www.baeckerei-korn.de').fix, store.get('ghToken', '')]).toEqual([
      { repo: 'holz/web', branch: 'main', base: 'https://www.baeckerei-korn.de/', confirmed: true }, 'tok-write',
    ]);
    expect(toastText()).toBe('9 Seiten geprüft.');
  });

  const FORMAT = 'GitHub-Projekt im Format Besitzer/Projektname eingeben.';
  const BRANCH = 'Bitte einen gültigen Zweig (Branch) eintragen.';
  const TOKEN_CHARS = 'Der GitHub-Schlüssel (Token) enthält Leer- oder Sonderzeichen – bitte neu einfügen.';
  it.each([
    ['a single word', { repo: 'holzweb' }, FORMAT, 'ghRepo'],
    ['a repository name with spaces', { repo: 'holz/mein web' }, FORMAT, 'ghRepo'],
    ['a repository ".."', { repo: 'holz/..' }, FORMAT, 'ghRepo'],
    ['an owner ".."', { repo: '../web' }, FORMAT, 'ghRepo'],
    ['a branch with ".."', { branch: 'feature/../../x' }, BRANCH, 'ghBranch'],
    ['a branch with a blank', { branch: 'mein zweig' }, BRANCH, 'ghBranch'],
    ['no live address', { base: '' }, 'Bitte die Live-Adresse der Website eingeben.', 'ghBase'],
    ['a live address that is none', { base: 'keine adresse' }, 'Bitte die Live-Adresse der Website eingeben.', 'ghBase'],
    ['no token', { token: '   ' }, 'Bitte den GitHub-Schlüssel (Token) eintragen.', 'ghToken'],
    ['a token with a blank inside', { token: 'tok- write' }, TOKEN_CHARS, 'ghToken'],
    ['a token with a tab inside', { token: 'tok-\twrite' }, TOKEN_CHARS, 'ghToken'],
  ])('%s: a toast, the focus in the field, nothing bound, no request', async (_, v, msg, focus) => {
    fill(v);
    await scanRepo();
    expect(toastText()).toBe(msg);
    expect(toastMs()).toBe(2600);
    expect(document.activeElement?.id).toBe(focus);
    expect(s.calls).toEqual([]);
    expect(workspaceOf('https://www.baeckerei-korn.de').fix).toBeNull();
  });

  it.each([
    ['feature/seo', '/repos/holz/web/git/ref/heads/feature/seo'],
    ['größe', '/repos/holz/web/git/ref/heads/gr%C3%B6%C3%9Fe'],
  ])('the branch %s is read under its own ref path', async (branch, path) => {
    fill({ branch });
    await scanRepo();
    expect(s.calls[1].path).toBe(path);
    expect(toastText()).toBe('1 Seite geprüft.');
  });

  it('a stored token with a line feed (fields drop line feeds, storage does not) gets the same toast, not "no connection"', async () => {
    store.set('ghToken', 'tok-\nwrite');
    S.lastCommit = { repo: 'holz/web', branch: 'main', before: 'a'.repeat(40), after: 'b'.repeat(40), at: 0, url: '' };
    await answered(undoFixes, true);
    expect(toastText()).toBe(TOKEN_CHARS);
    expect(s.calls).toEqual([]);
  });

  it('a read-only token stops after the first request with its message for 6 s; the view keeps what it had', async () => {
    fill({ token: 'tok-read' });
    await scanRepo();
    expect(toastText()).toBe('Der Token darf in diesem Projekt nichts ändern (nur lesen).');
    expect(toastMs()).toBe(6000);
    expect(s.calls).toHaveLength(1);
    expect(S.fx).toBeNull();
    expect($('#fEmpty')!.hidden).toBe(false);
    expect($('#loading')!.hidden).toBe(true);
  });
});

describe('review, apply and undo', { timeout: 60_000 }, () => {
  beforeEach(async () => {
    await s.addRepo('korn/web', bakery());
    s.resetCounts();
    fill({ repo: 'korn/web' });
  });

  it('reads every page behind more than 150 entries that are not pages, and lists skipped ones with reasons', async () => {
    await scanRepo();
    const reads = s.calls.filter(c => /\/git\/blobs\//.test(c.path));
    // index, impressum, kontakt, preise, rezepte and robots.txt; the link is not read.
    expect(reads).toHaveLength(6);
    expect(toastText()).toBe('6 Seiten geprüft.');
    expect($('#fxSum')!.textContent).toBe(
      'Ergebnis6 Seiten gelesen · 3 mit Verbesserungen · 16 Korrekturen vorgeschlagen · 2 übersprungen' +
        'Ausgewählte Fixes live schaltenErst nach deiner Bestätigung. Danach mit einem Klick rückgängig zu machen.',
    );
    expect($$('.fx-file > :first-child').map(e => e.textContent)).toEqual([
      `Ganze Website${BASE}`, 'index.html/', 'kontakt.html/kontakt', 'rezepte.html/rezepte',
    ]);
    expect($('#fxList > p.muted')!.textContent).toBe('Übersprungen: preise.html (nicht UTF-8-kodiert) · start.html (symbolischer Link)');
    // Fields: limits, counters that count the raw text.
    const title = row(rowId('kontakt.html', 'title'));
    expect(title.on.checked).toBe(false);
    expect(title.v!.maxLength).toBe(120);
    expect(row(rowId('index.html', 'desc')).v!.maxLength).toBe(160);
    input(title.v!, '  Kontakt  ');
    expect(title.c!.textContent).toBe('11 Zeichen');
    expect($$('[data-alt] ').map(e => (e as HTMLInputElement).value)).toEqual(['Team bei der arbeit', '']);
    expect($$('.alts span').map(e => [e.textContent, e.getAttribute('title')])).toEqual([
      ['team-bei-der-arbeit.jpg', 'bilder/team-bei-der-arbeit.jpg'], ['IMG_1234.JPG', 'bilder/IMG_1234.JPG'],
    ]);
  });

  it('writes exactly the ticked changes as one commit, keeping BOM, line ends and modes; undo restores the tree', async () => {
    const repo = s.repos.get('korn/web')!;
    const before = await rev(repo, 'main');
    const old = await treeOf(repo, before);
    // The history hears of the commit and of its undo.
    const told: unknown[] = [];
    const listen = (e: Event) => told.push((e as CustomEvent).detail);
    document.addEventListener('orvix:autofix', listen);
    await scanRepo();
    const site = plan().origin;
    const kontaktTitle = row(rowId('kontakt.html', 'title'));
    kontaktTitle.on.click();
    input(kontaktTitle.v!, KONTAKT_TITLE);
    // Descriptions too short to publish come unticked.
    expect(row(rowId('kontakt.html', 'desc')).on.checked).toBe(false);
    expect(row(rowId('rezepte.html', 'desc')).on.checked).toBe(false);
    const alts = $$<HTMLInputElement>('[data-alt]');
    input(alts[0], ALTS[0]);
    input(alts[1], ALTS[1]);
    const desc = row(rowId('index.html', 'desc')).v!.value;

    await answered(applyFixes, true);
    expect(toastText()).toBe('Fixes gespeichert – gehen gleich live.');
    expect(toastMs()).toBe(4000);
    const after = await rev(repo, 'main');
    const c = await commitOf(repo, after);
    expect(c.parents).toEqual([before]);
    expect(c.message).toBe(
      'Orvix Ranking: SEO-Fixes (5 Dateien)\n\n' +
        '- index.html: Meta-Beschreibung fehlt, Sprache fehlt, Handy-Ansicht (Viewport) fehlt, Haupt-Adresse (Canonical) fehlt, Social-Vorschau ergänzen, 2 Bilder ohne Alt-Text\n' +
        '- kontakt.html: Seitentitel sehr kurz (7 Zeichen), Handy-Ansicht (Viewport) fehlt, Haupt-Adresse (Canonical) fehlt, Social-Vorschau ergänzen\n' +
        '- rezepte.html: Haupt-Adresse (Canonical) fehlt, Social-Vorschau ergänzen\n' +
        '- sitemap.xml: Sitemap anlegen (sitemap.xml)\n' +
        '- robots.txt: Sitemap in robots.txt eintragen\n\n' +
        '© 2026 KALMUNDO · Orvix Ranking 1.0.0\n',
    );

    // Every file that was not ticked is the same object with the same mode; the changed ones keep their mode.
    const now = await treeOf(repo, after);
    expect([...now.keys()].sort()).toEqual([...old.keys(), 'sitemap.xml'].sort());
    for (const [path, f] of old) {
      if (CHANGED.includes(path)) expect(now.get(path)).toEqual({ mode: f.mode, sha: expect.not.stringMatching(f.sha) });
      else expect(now.get(path)).toEqual(f);
    }
    expect(now.get('rezepte.html')!.mode).toBe('100755');
    expect(now.get('start.html')!.mode).toBe('120000');

    const day = new Date().toISOString().slice(0, 10);
    const fixed = bakeryFixed(desc, day);
    for (const path of CHANGED) expect([path, (await bytesAt(repo, after, path)).toString('utf8')]).toEqual([path, fixed[path]]);
    // The byte-order mark and the CRLF lines stay; the inserted lines end in a line feed alone.
    expect((await bytesAt(repo, after, 'kontakt.html')).equals(Buffer.from(fixed['kontakt.html'], 'utf8'))).toBe(true);
    expect(fixed['kontakt.html'].startsWith('\uFEFF<!DOCTYPE html>\r\n')).toBe(true);

    // The record, the success box with the commit's link, and the summary gone.
    const rec = keptCommit() as any;
    expect(rec).toMatchObject({ repo: 'korn/web', branch: 'main', before, after, url: `https://github.com/korn/web/commit/${after}` });
    expect(S.lastCommit).toEqual(rec);
    expect(told).toEqual([{ kind: 'commit', sha: after, at: rec.at, site }]);
    expect($('#fxSum')!.hidden).toBe(true);
    expect($('#fxList .ok-box b')!.textContent).toBe('Fertig – 5 Dateien gespeichert.');
    expect($('#fxList [data-ext]')!.getAttribute('data-ext')).toBe(rec.url);

    // After a restart the record is back, and the next scan of the same repository offers the undo.
    loadPage();
    Object.assign(S, newState());
    initFix();
    fill({ repo: 'korn/web' });
    await scanRepo();
    expect($('#fxUndo')!.textContent).toBe('Letzte Fixes rückgängig');
    expect($('#fxUndo + .muted')!.textContent).toMatch(/^\d\d\.\d\d\.\d\d, \d\d:\d\d$/);

    s.resetCounts();
    await answered(undoFixes, true);
    expect(toastText()).toBe('Rückgängig gemacht.');
    expect(toastMs()).toBe(2600);
    const undone = await rev(repo, 'main');
    const u = await commitOf(repo, undone);
    expect(u.parents).toEqual([after]);
    expect(u.tree).toBe((await commitOf(repo, before)).tree);
    expect(u.message).toBe('Orvix Ranking: Fixes rückgängig gemacht\n\n© 2026 KALMUNDO\n');
    expect(keptCommit()).toBeNull();
    expect(S.lastCommit).toBeNull();
    expect($('#fxList')!.textContent).toBe('Rückgängig gemacht. Die Website ist in ca. 1 Minute wieder wie vorher.');
    expect(writes().map(w => w.method)).toEqual(['POST', 'PATCH']);
    expect(told).toEqual([told[0], { kind: 'undo', sha: undone, at: expect.any(Number), site }]);
    document.removeEventListener('orvix:autofix', listen);
  });

  it.each([
    ['of another repository', { repo: 'andere/web', branch: 'main', before: 'a'.repeat(40), after: 'b'.repeat(40), at: 0, url: '' }],
    ['that is no record (an edited entry)', { repo: '../x', branch: 'main', before: 'a'.repeat(40), after: 'b'.repeat(40), at: 0, url: '' }],
    ['that is no record (wrong types)', { repo: 'korn/web', after: 42 }],
  ])('a stored commit %s offers no undo', async (_, rec) => {
    updateWorkspace('https://www.baeckerei-korn.de', { lastCommit: rec as any });
    Object.assign(S, newState());
    await scanRepo();
    expect($('#fxSum')!.hidden).toBe(false);
    expect($('#fxUndo')).toBeNull();
    // The undo works from a record alone; one that is none does nothing at all.
    if (rec.repo !== 'andere/web') {
      await undoFixes();
      expect($('#dlg')!.hidden).toBe(true);
    }
  });

  it.each([
    ['a new file content without its id', 'POST', /\/git\/blobs$/, { url: 'x' }],
    ['a new tree without its id', 'POST', /\/git\/trees$/, {}],
    ['a new commit with a broken id', 'POST', /\/git\/commits$/, { sha: '../../refs' }],
  ])('%s: a clear toast, and the branch stays', async (_, method, path, body) => {
    await scanRepo();
    const head = plan().head;
    s.failNext({ method, path, status: 201, body });
    await answered(applyFixes, true);
    expect(toastText()).toBe('GitHub: unerwartete Antwort.');
    expect(toastMs()).toBe(7000);
    expect(await rev(s.repos.get('korn/web')!, 'main')).toBe(head);
    expect(s.calls.some(c => c.method === 'PATCH')).toBe(false);
    expect(keptCommit()).toBeNull();
  });

  it('a tree answer without its list ends the scan with a clear toast and keeps the view', async () => {
    s.failNext({ method: 'GET', path: /\/git\/trees\//, status: 200, body: { sha: 'x', truncated: false } });
    await scanRepo();
    expect(toastText()).toBe('GitHub: unerwartete Antwort.');
    expect(toastMs()).toBe(6000);
    expect(S.fx).toBeNull();
  });

  it('"Nichts ausgewählt." with every box cleared, and no dialog', async () => {
    await scanRepo();
    for (const box of $$<HTMLInputElement>('[data-on]')) if (box.checked) box.click();
    await applyFixes();
    expect(toastText()).toBe('Nichts ausgewählt.');
    expect(toastMs()).toBe(2600);
    expect($('#dlg')!.hidden).toBe(true);
  });

  it('declining the dialog writes nothing; a title emptied later gives og:title the old title', async () => {
    await scanRepo();
    const t = row(rowId('kontakt.html', 'title'));
    t.on.click();
    await answered(applyFixes, false);
    expect(writes()).toEqual([]);
    expect($('#dlgB li')!.textContent).toBe('index.html: Meta-Beschreibung fehlt, Sprache fehlt, Handy-Ansicht (Viewport) fehlt, Haupt-Adresse (Canonical) fehlt, Social-Vorschau ergänzen, 2 Bilder ohne Alt-Text');
    expect($('#dlgB p')!.innerHTML).toBe('<b>5 Dateien</b> in <b>korn/web</b> (main) werden geändert. Netlify schaltet das in ca. 1 Minute live.');
    input(t.v!, '   ');
    const set = collectFixes();
    expect(set.changes.get('kontakt.html')).toContain('<meta property="og:title" content="Kontakt">');
    expect(set.changes.get('kontakt.html')).toContain('<title>Kontakt</title>');
  });
});

describe('races with other writers', { timeout: 60_000 }, () => {
  beforeEach(async () => {
    await s.addRepo('korn/web', bakery());
    s.resetCounts();
    fill({ repo: 'korn/web' });
  });

  it('a push between scan and apply stops the apply before anything is written', async () => {
    await scanRepo();
    const theirs = await s.push('korn/web', { 'neu.html': '<p>neu</p>' });
    s.resetCounts();
    await answered(applyFixes, true);
    expect(toastText()).toBe('In der Zwischenzeit wurde das Projekt geändert. Bitte „Website prüfen“ nochmal klicken, damit nichts überschrieben wird.');
    expect(toastMs()).toBe(7000);
    expect(writes()).toEqual([]);
    expect(await rev(s.repos.get('korn/web')!, 'main')).toBe(theirs);
    expect(keptCommit()).toBeNull();
    expect($('#loading')!.hidden).toBe(true);
  });

  it('a push after the fixes makes the undo fail and keeps the record', async () => {
    await scanRepo();
    await answered(applyFixes, true);
    const rec = keptCommit();
    const theirs = await s.push('korn/web', { 'neu.html': '<p>neu</p>' });
    await answered(undoFixes, true);
    expect(toastText()).toBe('Seit den Fixes gab es weitere Änderungen im Projekt. Bitte direkt bei GitHub zurücknehmen, damit nichts verloren geht.');
    expect(toastMs()).toBe(7000);
    expect(keptCommit()).toEqual(rec);
    expect(S.lastCommit).toEqual(rec);
    expect(await rev(s.repos.get('korn/web')!, 'main')).toBe(theirs);
  });

  it('a push in the middle of the apply makes GitHub refuse the move: "GitHub: …", their push stays', async () => {
    await scanRepo();
    // Someone pushes while the commit is being made, after the head check.
    const real = globalThis.fetch;
    let theirs = '';
    globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === 'PATCH' && !theirs) theirs = await s.push('korn/web', { 'neu.html': '<p>neu</p>' });
      return real(input, init);
    }) as typeof fetch;
    try {
      await answered(applyFixes, true);
    } finally {
      globalThis.fetch = real;
    }
    expect(toastText()).toBe('GitHub: Update is not a fast forward');
    expect(toastMs()).toBe(7000);
    expect(await rev(s.repos.get('korn/web')!, 'main')).toBe(theirs);
    expect(keptCommit()).toBeNull();
  });
});

describe('the plan shown', { timeout: 30_000 }, () => {
  it('says so when GitHub listed only part of the tree, and shows 12 skipped pages and " …"', async () => {
    const site: Record<string, string> = { 'index.html': '<html lang="de"><head><title>Start</title></head><body></body></html>' };
    for (let i = 10; i < 24; i++) site[`weiter-${i}.html`] = '<html><head><meta http-equiv="refresh" content="0; url=/"></head></html>';
    await s.addRepo('viel/weiter', site);
    s.truncateTrees = true;
    fill({ repo: 'viel/weiter' });
    await scanRepo();
    expect($('#fxList .err-box')!.textContent).toMatch(/^Achtung: GitHub hat nicht alle Dateien des Projekts aufgelistet/);
    const skipped = $('#fxList > p.muted')!.textContent!;
    expect(skipped).toBe('Übersprungen: ' + Array.from({ length: 12 }, (_, i) => `weiter-${i + 10}.html (Weiterleitungsseite)`).join(' · ') + ' …');
  });
});

describe('a tree GitHub cut short', { timeout: 30_000 }, () => {
  it('never replaces robots.txt or sitemap.xml that the cut hid; the sitemap only gains entries', async () => {
    const ROBOTS = 'User-agent: *\nDisallow: /intern/\nDisallow: /kunden-login\n\nSitemap: https://www.gross.de/sitemap.xml\n';
    const SITEMAP = '<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n' +
      '  <url><loc>https://www.gross.de/</loc></url>\n  <url><loc>https://www.gross.de/archiv/alt</loc></url>\n</urlset>\n';
    // "a-…" sorts before robots.txt and sitemap.xml, so the cut listing ends before both.
    const site: Record<string, string> = { 'robots.txt': ROBOTS, 'sitemap.xml': SITEMAP, 'zz.html': '<html><head></head></html>' };
    site['a-index.html'] = '<html lang="de"><head><title>Start</title></head><body><h1>Groß</h1></body></html>';
    site['a-leistungen.html'] = '<html lang="de"><head><title>Leistungen</title></head><body><h1>Leistungen</h1></body></html>';
    await s.addRepo('gross/web', site);
    const repo = s.repos.get('gross/web')!;
    s.truncateTrees = 2;
    fill({ repo: 'gross/web', base: 'https://www.gross.de' });
    await scanRepo();
    expect(plan().site.map(p => p.label)).toEqual(['Sitemap ergänzen (2 Seiten fehlen)']);
    for (const box of $$<HTMLInputElement>('#fxList [data-on]')) box.checked = true;
    await answered(applyFixes, true);
    const head = await rev(repo, 'main');
    expect((await bytesAt(repo, head, 'robots.txt')).toString('utf8')).toBe(ROBOTS);
    const sitemap = (await bytesAt(repo, head, 'sitemap.xml')).toString('utf8');
    for (const loc of ['https://www.gross.de/', 'https://www.gross.de/archiv/alt', 'https://www.gross.de/a-leistungen']) expect(sitemap).toContain(`<loc>${loc}</loc>`);
  });
});

describe('a site whose robots.txt shuts out a folder', { timeout: 30_000 }, () => {
  it('lists each missing page with its own box; an unticked one stays out of the committed sitemap, the blocked one is never touched', async () => {
    await s.addRepo('lenz/web', intern());
    const repo = s.repos.get('lenz/web')!;
    const before = await rev(repo, 'main');
    fill({ repo: 'lenz/web', base: LENZ_BASE });
    await scanRepo();
    expect($$('.fx-file > :first-child').map(e => e.textContent)).toEqual([
      `Ganze Website${LENZ_BASE}`, 'index.html/', 'kontakt.html/kontakt', 'leistungen.html/leistungen',
    ]);
    expect($('#fxList > p.muted')!.textContent).toBe('Übersprungen: aktion.html (für Google gesperrt (noindex)) · intern/preise.html (für Google gesperrt (robots.txt))');
    const boxes = $$<HTMLInputElement>('[data-page="fx_s_0"]');
    expect(boxes.map(b => [b.checked, b.parentElement!.textContent])).toEqual([[true, '/kontakt'], [true, '/leistungen']]);
    boxes[0].click();

    await answered(applyFixes, true);
    const after = await rev(repo, 'main');
    expect(after).not.toBe(before);
    const sitemap = (await bytesAt(repo, after, 'sitemap.xml')).toString('utf8');
    expect([...sitemap.matchAll(/<loc>([^<]*)<\/loc>/g)].map(m => m[1])).toEqual([`${LENZ_BASE}/`, `${LENZ_BASE}/leistungen`]);
    expect((await treeOf(repo, after)).get('intern/preise.html')).toEqual((await treeOf(repo, before)).get('intern/preise.html'));
  });
});
