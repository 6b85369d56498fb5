// One GitHub stand-in per test file: started, routed and seeded before the tests, reset before each.
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { store } from '../../../web/frame/store';
import { startGitHub, type GitHubStandin } from '../../standins/github/server';
import { routeGitHub } from '../../standins/github/route';

export function useGitHubStandin(seed: (s: GitHubStandin) => Promise<void>): void {
  let s: GitHubStandin;
  let unroute: () => void;
  beforeAll(async () => {
    s = await startGitHub();
    unroute = routeGitHub(s.base);
    await seed(s);
  }, 60_000);
  afterAll(async () => {
    unroute();
    await s.close();
  });
  beforeEach(() => {
    localStorage.clear();
    store.set('ghToken', 'tok-write');
    s.latency = 0;
    s.truncateTrees = false;
    s.resetCounts();
  });
}
