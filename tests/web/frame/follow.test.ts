// @vitest-environment jsdom
// The fields the app fills from an analysis follow the newest one; what the user typed stays.

import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/analysis/probe', () => ({ analyze: vi.fn() }));
vi.mock('../../../web/frame/magic', () => ({ orvixMagic: vi.fn() }));

import { analyze } from '../../../web/analysis/probe';
import { go, initAnalyse } from '../../../web/analysis/view';
import { initCompetition } from '../../../web/competition/tab';
import { initFix, otherSiteLine } from '../../../web/autofix/view';
import { initWorkspace } from '../../../web/workspace/workspace';
import { S, newState } from '../../../web/frame/state';
import { result } from '../analysis/view-fixtures';
import { loadPage } from './page';

const analyzeMock = vi.mocked(analyze);
const field = (id: string) => document.querySelector<HTMLInputElement>('#' + id)!;

function boot(): void {
  Object.assign(S, newState());
  loadPage();
  initWorkspace();
  initAnalyse();
  initCompetition(() => undefined);
  initFix();
}

async function analyse(url: string, kw: string): Promise<void> {
  analyzeMock.mockResolvedValue(result([], { url, kw }));
  field('url').value = url;
  field('kw').value = kw;
  await go(new Event('submit', { cancelable: true }));
}

beforeEach(() => {
  localStorage.clear();
  analyzeMock.mockReset();
  boot();
});

describe('fields filled from the newest analysis', () => {
  it('follow a second site while the app filled them', async () => {
    await analyse('https://kunde-eins.de/', 'Tischler Bielefeld');
    expect([field('kw2').value, field('ghBase').value]).toEqual(['Tischler Bielefeld', 'https://kunde-eins.de']);
    await analyse('https://www.kunde-zwei.de/start', 'Maler Gütersloh');
    expect([field('kw2').value, field('ghBase').value]).toEqual(['Maler Gütersloh', 'https://www.kunde-zwei.de']);
  });

  it('keep what the user typed while another page of the same site is analysed', async () => {
    await analyse('https://kunde-eins.de/', 'Tischler Bielefeld');
    field('kw2').value = 'Schreiner Bielefeld';
    field('ghBase').value = 'https://www.kunde-eins.de';
    await analyse('https://kunde-eins.de/kontakt', 'Tischler');
    expect([field('kw2').value, field('ghBase').value]).toEqual(['Schreiner Bielefeld', 'https://www.kunde-eins.de']);
  });

  // What was typed for one customer is that customer's: another site starts from its own.
  it('never carry what was typed for one site into another site', async () => {
    await analyse('https://kunde-eins.de/', 'Tischler Bielefeld');
    field('kw2').value = 'Schreiner Bielefeld';
    field('ghBase').value = 'https://www.kunde-eins.de';
    await analyse('http://127.0.0.1:8080/', 'Tischler');
    expect([field('kw2').value, field('ghBase').value]).toEqual(['Tischler', 'http://127.0.0.1:8080']);
  });
});

describe('the confirmation before Auto-Fix writes', () => {
  it.each<[string, string, boolean]>([
    ['https://www.kunde-eins.de', 'https://kunde-eins.de/', false],
    ['https://kunde-eins.de', 'https://kunde-zwei.de/', true],
  ])('live address %s after analysing %s: a warning line %s', (base, analysed, warned) => {
    S.res = result([], { url: analysed });
    const line = otherSiteLine(base);
    expect(line !== '').toBe(warned);
    if (warned) expect(line).toContain('Die Live-Adresse kunde-eins.de ist nicht die zuletzt analysierte Website kunde-zwei.de.');
  });
});
