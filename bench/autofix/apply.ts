// Applying the fixes of a 150-page repository as one commit against the GitHub stand-in while
// every request waits 50 ms. The writes go one after another (head, one blob per file, tree,
// commit, branch move), so the ideal is requests × latency; the target is within 1.2× of it.

import { performance } from 'node:perf_hooks';
import { cpus, loadavg } from 'node:os';
import { readRepo } from '../../web/autofix/read';
import { buildFixes } from '../../web/engine/autofix/plan';
import { changeSet, defaultChoices } from '../../web/engine/autofix/changes';
import { commitChanges } from '../../web/autofix/commit';
import { store } from '../../web/frame/store';
import { f1, median, startStandin } from './standin';
import { routeGitHub } from '../../tests/standins/github/route';

const PAGES = 150;
const LATENCY = 50;
const RUNS = process.env.BENCH_SMOKE ? 1 : 3;
const TARGET_RATIO = 1.2;

const { base, ask, close } = await startStandin(PAGES);
const unroute = routeGitHub(base);
try {
  store.set('ghToken', 'tok-write');
  const live = 'https://www.vielseiter.de/';
  const walls: number[] = [];
  let requests = 0;
  let files = 0;
  let pages = 0;
  for (let i = 0; i < RUNS; i++) {
    await ask('seed');
    await ask('latency', { latency: 0 });
    const plan = buildFixes({ repo: 'bench/site', branch: 'main', base: live, ...(await readRepo('bench/site', 'main', { base: live })) });
    const set = changeSet(plan, defaultChoices(plan));
    await ask('latency', { latency: LATENCY });
    await ask('reset');
    const t0 = performance.now();
    await commitChanges(plan, set);
    walls.push(performance.now() - t0);
    requests = (await ask('stats')).calls;
    files = set.changes.size;
    pages = [...set.changes.keys()].filter(p => p.endsWith('.html')).length;
  }
  // The same apply without added latency: what the stand-in, loopback and the page's own code cost.
  await ask('seed');
  await ask('latency', { latency: 0 });
  const plan0 = buildFixes({ repo: 'bench/site', branch: 'main', base: live, ...(await readRepo('bench/site', 'main', { base: live })) });
  const set0 = changeSet(plan0, defaultChoices(plan0));
  const z0 = performance.now();
  await commitChanges(plan0, set0);
  const bare = performance.now() - z0;
  const wall = median(walls);
  const ideal = requests * LATENCY;
  const ratio = wall / ideal;
  console.log(`Auto-Fix apply benchmark: ${pages} changed pages + sitemap.xml and robots.txt = ${files} files, ${LATENCY} ms per request, median of ${RUNS}`);
  console.log(`  requests, one after another ${requests} (head, ${files} blobs, tree, commit, branch move)`);
  console.log(`  apply (wall)               ${f1(wall)} ms   (runs: ${walls.map(f1).join(', ')})`);
  console.log(`  ideal ${requests} × ${LATENCY} ms          ${f1(ideal)} ms   wall ÷ ideal = ${ratio.toFixed(2)} ${ratio <= TARGET_RATIO ? '(met: ≤ 1.2)' : '(MISSED: > 1.2)'}`);
  console.log(`  per request beyond latency ${f1((wall - ideal) / requests)} ms`);
  console.log(`  apply without latency      ${f1(bare)} ms   (${f1(bare / requests)} ms per request: stand-in's git work, loopback, page code)`);
  console.log(`  load average               ${loadavg().map(x => x.toFixed(1)).join(' ')} on ${cpus().length} cores`);
} finally {
  unroute();
  await close();
}
