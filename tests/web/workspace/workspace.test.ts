// @vitest-environment jsdom
// Customers through the page's own modules: an analysis of another site opens that site's
// workspace, so competition, Auto-Fix and report show its data or nothing; back to the first
// site brings the first site's data back; Auto-Fix never writes one site's fixes into another
// site's repository.

import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/analysis/probe', () => ({ analyze: vi.fn() }));
vi.mock('../../../web/frame/magic', () => ({ orvixMagic: vi.fn() }));

import { analyze } from '../../../web/analysis/probe';
import { go, initAnalyse } from '../../../web/analysis/view';
import { initRestore } from '../../../web/analysis/restore';
import { applyFixes, initFix, scanRepo } from '../../../web/autofix/view';
import { compare } from '../../../web/competition/compare';
import { initCompetition } from '../../../web/competition/tab';
import { newState, S } from '../../../web/frame/state';
import { $ } from '../../../web/frame/ui';
import { buildReport } from '../../../web/report/report';
import { initWorkspace, workspaceOf } from '../../../web/workspace/workspace';
import { bakery } from '../../fixtures/repos/sites';
import type { GitHubStandin } from '../../standins/github/server';
import { result } from '../analysis/view-fixtures';
import { rev } from '../autofix/git-check';
import { useGitHubStandin } from '../autofix/standin';
import { loadPage } from '../frame/page';

const A = 'https://www.baeckerei-korn.de';
const B = 'https://steuerbuero-lind.de';
const analyzeMock = vi.mocked(analyze);
const field = (id: string) => $<HTMLInputElement>('#' + id)!;

let s: GitHubStandin;
useGitHubStandin(async started => {
  s = started;
  await s.addRepo('korn/web', bakery());
  await s.addRepo('bio/web', bakery());
});

beforeEach(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
  Object.assign(S, newState());
  loadPage();
  initWorkspace();
  initAnalyse();
  initRestore();
  initCompetition(() => undefined);
  initFix();
  analyzeMock.mockReset();
});

async function analyse(url: string, kw = ''): Promise<void> {
  analyzeMock.mockImplementation(async (u: string) => result([], { url: normal(u), kw, at: Date.now() }));
  field('url').value = url;
  field('kw').value = kw;
  await go(new Event('submit', { cancelable: true }));
}
const normal = (u: string) => new URL(u).href;

/** Answers the next dialog once it is open, and waits for the action. */
async function answered(action: () => Promise<void>): Promise<void> {
  const p = action();
  await vi.waitFor(() => expect($('#dlg')!.hidden).toBe(false));
  $('#dlgYes')!.click();
  await p;
}

function reportText(): string {
  buildReport();
  return $('#report')!.textContent ?? '';
}

describe('switching customers', () => {
  it('shows nothing of the first site in competition, Auto-Fix and report, and brings it back', async () => {
    await analyse(A + '/', 'Bäckerei Bielefeld');
    field('rivals').value = 'https://baeckerei-eins.de\nhttps://baeckerei-zwei.de';
    await compare();
    expect($('#cmpCard')!.hidden).toBe(false);
    expect(reportText()).toContain('Vergleich mit der Konkurrenz');
    field('ghRepo').value = 'korn/web';
    field('ghToken').value = 'tok-write';
    await answered(scanRepo);
    expect(S.fx).not.toBeNull();

    await analyse(B + '/', 'Steuerberater Bielefeld');
    expect([field('kw2').value, field('rivals').value, field('ghRepo').value, field('ghBase').value])
      .toEqual(['Steuerberater Bielefeld', '', '', B]);
    expect([S.rivals, S.serp, S.fx, S.lastCommit]).toEqual([[], null, null, null]);
    expect([$('#cmpCard')!.hidden, $('#insCard')!.hidden, $('#kEmpty')!.hidden, $('#fxSum')!.hidden, $('#fEmpty')!.hidden])
      .toEqual([true, true, false, true, false]);
    const report = reportText();
    expect(report).not.toContain('Vergleich mit der Konkurrenz');
    expect(report).not.toMatch(/baeckerei/);

    await analyse(A + '/kontakt', 'Bäckerei Bielefeld');
    expect([field('rivals').value, field('ghRepo').value]).toEqual(['https://baeckerei-eins.de\nhttps://baeckerei-zwei.de', 'korn/web']);
    expect(S.rivals.map(r => r.url)).toEqual(['https://baeckerei-eins.de/', 'https://baeckerei-zwei.de/']);
    expect($('#cmpCard')!.hidden).toBe(false);
    expect(reportText()).toContain('Vergleich mit der Konkurrenz');
  }, 30_000);

  it('a comparison that ends after another site was analysed goes to its own site, not to the one on screen', async () => {
    await analyse('https://tischlerei-a.de/');
    field('rivals').value = 'https://tischler-rival.de';
    let release!: () => void;
    const late = new Promise<void>(ok => (release = ok));
    analyzeMock.mockImplementationOnce(async (u: string) => { await late; return result([], { url: normal(u) }); });
    const running = compare();
    await analyse('https://maler-b.de/');
    release();
    await running;
    expect(S.rivals).toEqual([]);
    expect($('#cmpCard')!.hidden).toBe(true);
    expect(workspaceOf('https://tischlerei-a.de').comp?.rivals.map(r => r.url)).toEqual(['https://tischler-rival.de/']);
  });
});

describe('Auto-Fix bound to its site', () => {
  it('after analysing another site no apply reaches the first site\'s repository', async () => {
    const repo = s.repos.get('bio/web')!;
    const head = await rev(repo, 'main');
    await analyse('https://korn-bio.de/');
    field('ghRepo').value = 'bio/web';
    field('ghToken').value = 'tok-write';
    await answered(scanRepo);
    expect(workspaceOf('https://korn-bio.de').fix).toMatchObject({ repo: 'bio/web', confirmed: true });

    await analyse('https://finanzamt-beispiel.de/');
    s.resetCounts();
    // The plan of the first site is gone; applying does nothing.
    await applyFixes();
    // Typing the first site's repository for this one is refused before any request.
    field('ghRepo').value = 'bio/web';
    field('ghToken').value = 'tok-write';
    await scanRepo();
    expect($('#toast')!.textContent).toBe('Dieses GitHub-Projekt gehört zu korn-bio.de. Für diese Website bitte ihr eigenes Projekt eintragen.');
    await applyFixes();
    expect($('#dlg')!.hidden).toBe(true);
    expect(s.calls).toEqual([]);
    expect(await rev(repo, 'main')).toBe(head);
    expect(workspaceOf('https://finanzamt-beispiel.de').fix).toBeNull();
  }, 30_000);
});
