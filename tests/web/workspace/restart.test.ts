// @vitest-environment jsdom
// A restart: the page's modules loaded anew over the database the last run left behind open the
// workspace used last with its kept analysis, site audit and competition – nothing is fetched.

import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../web/analysis/probe', () => ({ analyze: vi.fn() }));

import { openHistory, saveEntry } from '../../../web/history/store';
import { putWorkspace, setCurrentSite } from '../../../web/workspace/store';
import { newWorkspace } from '../../../web/workspace/types';
import { result } from '../analysis/view-fixtures';
import { loadPage } from '../frame/page';
import { analysis, audit, chk, DAY, SITE, T0 } from '../history/fixtures';

const OTHER = 'https://steuerbuero-lind.de';
const PAGE = SITE + '/kuechen';

/** What the last run left: two customers, the one on screen last with a sub-page, an audit and a comparison. */
async function lastRun(): Promise<void> {
  const h = (await openHistory())!;
  await saveEntry(h, analysis([chk('tech', 'https', 'bad')], T0, { url: PAGE, kw: 'Küchen Bielefeld' }));
  await saveEntry(h, analysis([chk('tech', 'https', 'ok')], T0 + DAY, { url: SITE + '/' }));
  await saveEntry(h, audit(T0 + 2 * DAY, []));
  await saveEntry(h, analysis([chk('tech', 'https', 'warn')], T0 + 3 * DAY, { url: OTHER + '/' }));
  const rival = result([chk('tech', 'https', 'ok')], { url: 'https://kuechen-rivale.de/' });
  await putWorkspace(h, { ...newWorkspace(SITE, T0), page: PAGE, comp: { kw: 'Küchen Bielefeld', list: 'kuechen-rivale.de', serp: null, rivals: [rival] } });
  await putWorkspace(h, { ...newWorkspace(OTHER, T0 + 3 * DAY), page: OTHER + '/' });
  await setCurrentSite(h, SITE);
  h.db.close();
}

afterEach(() => vi.unstubAllGlobals());

describe('a restart', () => {
  it('shows the last workspace\'s analysis of its page, its site audit and its competition from the store, without fetching', async () => {
    await lastRun();
    const fetched = vi.fn(() => Promise.reject(new Error('kein Netz im Test')));
    vi.stubGlobal('fetch', fetched);
    vi.resetModules();
    // The page's modules as a new start loads them: nothing kept in memory from before.
    const { S } = await import('../../../web/frame/state');
    const { analyze } = await import('../../../web/analysis/probe');
    const { initWorkspace, restoreWorkspace } = await import('../../../web/workspace/workspace');
    const { initAnalyse, renderAnalyse } = await import('../../../web/analysis/view');
    const { initRestore } = await import('../../../web/analysis/restore');
    const { initCompetition } = await import('../../../web/competition/tab');
    HTMLCanvasElement.prototype.getContext = () => null;
    loadPage();
    for (const init of [initWorkspace, initAnalyse, initRestore, () => initCompetition(renderAnalyse)]) init();

    await restoreWorkspace();
    await vi.waitFor(() => expect(S.site?.audit?.at).toBe(T0 + 2 * DAY));

    expect(S.ws?.site).toBe(SITE);
    // The page analysed last in the workspace, not the site's newest analysis.
    expect([S.res?.url, S.res?.at]).toEqual([PAGE, T0]);
    expect(document.getElementById('aRes')!.hidden).toBe(false);
    expect(document.querySelector('#scoreCard .dom')!.textContent).toBe('holzmann-tischlerei.de');
    expect(S.rivals.map(r => r.url)).toEqual(['https://kuechen-rivale.de/']);
    expect((document.getElementById('kw2') as HTMLInputElement).value).toBe('Küchen Bielefeld');
    expect(vi.mocked(analyze)).not.toHaveBeenCalled();
    expect(fetched).not.toHaveBeenCalled();
  });
});
