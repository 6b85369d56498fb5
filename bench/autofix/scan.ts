// Reading and planning a 150-page repository from the GitHub stand-in with 6 workers while every
// request waits 50 ms: the wall time against the 2.0 s target and the ideal 150 ÷ 6 × 50 ms.
// The stand-in runs on a worker thread (standin-worker.ts), the scan on the main thread.

import { performance } from 'node:perf_hooks';
import { cpus, loadavg } from 'node:os';
import { readRepo, SCAN_WORKERS } from '../../web/autofix/read';
import { buildFixes } from '../../web/engine/autofix/plan';
import { store } from '../../web/frame/store';
import { f1, median, startStandin } from './standin';
import { routeGitHub } from '../../tests/standins/github/route';

const PAGES = 150;
const LATENCY = 50;
// BENCH_SMOKE: one run, only to show the benchmark still works.
const RUNS = process.env.BENCH_SMOKE ? 1 : 5;
const TARGET_MS = 2000;

const { base: standinBase, ask, close } = await startStandin(PAGES);
const gh = {
  base: standinBase,
  setLatency: (ms: number) => ask('latency', { latency: ms }),
  reset: () => ask('reset'),
  stats: () => ask('stats') as Promise<{ calls: number; maxInFlight: number }>,
};
const unroute = routeGitHub(gh.base);
try {
  store.set('ghToken', 'tok-write');
  const base = 'https://www.vielseiter.de/';

  // One warm-up run without latency: JIT, jsdom and git's object store.
  const warm = await readRepo('bench/site', 'main', { base });
  buildFixes({ repo: 'bench/site', branch: 'main', base, ...warm });

  await gh.setLatency(LATENCY);
  const walls: number[] = [];
  const reads: number[] = [];
  const busy: number[] = [];
  let maxInFlight = 0;
  let pages = 0;
  let early = 0;
  for (let i = 0; i < RUNS; i++) {
    await gh.reset();
    const elu0 = performance.eventLoopUtilization();
    const t0 = performance.now();
    const r = await readRepo('bench/site', 'main', { base });
    const t1 = performance.now();
    const plan = buildFixes({ repo: 'bench/site', branch: 'main', base, ...r });
    const t2 = performance.now();
    walls.push(t2 - t0);
    busy.push(performance.eventLoopUtilization(elu0).active);
    reads.push(t1 - t0);
    maxInFlight = Math.max(maxInFlight, (await gh.stats()).maxInFlight);
    pages = plan.pages.length;
    early = r.prepared?.size ?? 0;
  }

  const bare: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    await readRepo('bench/site', 'main');
    bare.push(performance.now() - t0);
  }

  await gh.setLatency(0);
  const r = await readRepo('bench/site', 'main');
  const plans: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    buildFixes({ repo: 'bench/site', branch: 'main', base, ...r });
    plans.push(performance.now() - t0);
  }

  const requests = 4 + PAGES; // repository, head, commit, tree, then one per page
  const ideal = (PAGES / SCAN_WORKERS) * LATENCY;
  const wall = median(walls);
  const plan = median(plans);
  console.log(`Auto-Fix scan benchmark: ${pages} pages, ${SCAN_WORKERS} workers, ${LATENCY} ms per request, median of ${RUNS}`);
  console.log(`  requests per scan          ${requests}, at most ${maxInFlight} in flight`);
  console.log(`  read + plan (wall)         ${f1(wall)} ms   (runs: ${walls.map(f1).join(', ')})`);
  console.log(`  read, pages parsed on arrival  ${f1(median(reads))} ms`);
  console.log(`  read without parsing       ${f1(median(bare))} ms   (${early} of ${pages} pages were parsed during the read)`);
  console.log(`  scan thread busy           ${f1(median(busy))} ms of the wall time (the rest is waiting)`);
  console.log(`  plan alone, ${pages} pages      ${f1(plan)} ms   (${f1(plan / pages)} ms per page)`);
  console.log(`  ideal 150 ÷ 6 × 50 ms      ${f1(ideal)} ms   wall ÷ ideal = ${(wall / ideal).toFixed(2)}`);
  console.log(`  target                     ${TARGET_MS} ms   wall ÷ target = ${(wall / TARGET_MS).toFixed(2)} ${wall < TARGET_MS ? '(met)' : '(MISSED)'}`);
  // On a shared machine the wall time includes waiting for a core; the load shows how shared it was.
  console.log(`  load average               ${loadavg().map(x => x.toFixed(1)).join(' ')} on ${cpus().length} cores`);
} finally {
  unroute();
  await close();
}
