// The GitHub stand-in on a thread of its own, so its work does not share the event loop of the
// scan being measured (as GitHub's servers would not). Controlled by messages from the benchmark.

import { parentPort } from 'node:worker_threads';
import { startGitHub } from '../../tests/standins/github/server';
import { many } from '../../tests/fixtures/repos/sites';

const port = parentPort!;
const gh = await startGitHub();
await gh.addRepo('bench/site', many(Number(process.env.BENCH_PAGES ?? 150)));

port.on('message', async (m: { cmd: string; latency?: number }) => {
  if (m.cmd === 'latency') gh.latency = m.latency ?? 0;
  // A fresh copy of the site, so every apply starts from the same unfixed pages.
  if (m.cmd === 'seed') await gh.addRepo('bench/site', many(Number(process.env.BENCH_PAGES ?? 150)));
  if (m.cmd === 'reset') gh.resetCounts();
  if (m.cmd === 'close') {
    await gh.close();
    port.close();
    return;
  }
  port.postMessage({ cmd: m.cmd, calls: gh.calls.length, maxInFlight: gh.maxInFlight });
});
port.postMessage({ cmd: 'ready', base: gh.base });
