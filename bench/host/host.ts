// Start-up and memory of the desktop host against a bare WebKitGTK window of ours
// loading the same page from a file, in the same run and alternating; the host with the
// companion service inside it against the host pointed at a standalone service; then the
// cw_fetch round trip of a 20 MB body from a local server into the page.
// Run through bench/host/run (needs a display; the script starts Xvfb when there is none).
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { appPage, launchHost } from '../../tests/e2e/support/host';
import { startService } from '../../tests/e2e/support/service';

const root = resolve(import.meta.dirname, '../..');
const build = process.env.ORVIX_BUILD_DIR ?? join(root, 'build');
const host = process.env.ORVIX_HOST_BINARY ?? join(build, 'shell/orvix-ranking');
const bare = join(build, 'shell/bench/orvix-bare-window');
const page = join(root, 'dist/orvix-ranking/index.html');
const runs = Number(process.env.RUNS ?? (process.env.BENCH_SMOKE ? 1 : 5));
const fetchRuns = process.env.BENCH_SMOKE ? 1 : 5;

const runtimeDir = join(tmpdir(), `orvix-host-runtime-${process.getuid?.() ?? 0}`);
await mkdir(runtimeDir, { recursive: true, mode: 0o700 });
const sleep = (ms: number) => new Promise(r => setTimeout(r, ms));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function children(pid: number): Promise<number[]> {
  const out: number[] = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch { /* gone */ }
  }
  return out;
}

async function treePss(pid: number): Promise<number> {
  let kb = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop()!;
    try {
      const m = /^Pss:\s+(\d+)/m.exec(await readFile(`/proc/${p}/smaps_rollup`, 'utf8'));
      kb += m ? Number(m[1]) : 0;
    } catch { /* gone */ }
    todo.push(...(await children(p)));
  }
  return kb;
}

async function killTree(proc: ChildProcess) {
  const all: number[] = [];
  const todo = [proc.pid!];
  while (todo.length) {
    const p = todo.pop()!;
    all.push(p);
    todo.push(...(await children(p)));
  }
  for (const p of all.reverse()) try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
}

// Spawn → "load-finished …/orvix-ranking/index.html" on stdout, then PSS after the page settled.
async function once(cmd: string, args: string[], env: Record<string, string>): Promise<[number, number]> {
  const home = await mkdtemp(join(tmpdir(), 'orvix-bench-host-'));
  const t0 = performance.now();
  const proc = spawn(cmd, args, {
    stdio: ['ignore', 'pipe', 'ignore'],
    env: {
      ...process.env,
      XDG_DATA_HOME: join(home, 'd'),
      XDG_CACHE_HOME: join(home, 'c'),
      XDG_CONFIG_HOME: join(home, 'f'),
      XDG_RUNTIME_DIR: runtimeDir, // see tests/e2e/support/host.ts: the accessibility bus outlives a run
      ...env,
    },
  });
  const ms = await new Promise<number>((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`${cmd}: no load-finished`)), 60_000);
    proc.stdout!.on('data', d => {
      out += d;
      if (/load-finished \S*orvix-ranking\/index\.html/.test(out)) {
        clearTimeout(timer);
        ok(performance.now() - t0);
      }
    });
  });
  await sleep(1500);
  const pss = await treePss(proc.pid!);
  await killTree(proc);
  await rm(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  return [ms, pss];
}

// The host as it was before the service moved in: pointed at a standalone service.
const standalone = await startService();
const standalonePss = (await treePss(standalone.pid)) / 1024;
const results = { host: { ms: [] as number[], pss: [] as number[] }, bare: { ms: [] as number[], pss: [] as number[] },
  external: { ms: [] as number[], pss: [] as number[] } };
for (let i = 0; i < runs; i++) {
  const [hm, hp] = await once(host, [], { ORVIX_REPORT_LOAD: '1' });
  results.host.ms.push(hm);
  results.host.pss.push(hp);
  const [em, ep] = await once(host, [`--service=${standalone.base}`], { ORVIX_REPORT_LOAD: '1' });
  results.external.ms.push(em);
  results.external.pss.push(ep);
  const [bm, bp] = await once(bare, [page], {});
  results.bare.ms.push(bm);
  results.bare.pss.push(bp);
}
await standalone.stop();
const hms = median(results.host.ms), bms = median(results.bare.ms), ems = median(results.external.ms);
const hpss = median(results.host.pss) / 1024, bpss = median(results.bare.pss) / 1024, epss = median(results.external.pss) / 1024;
console.log(`start → application page load-finished (median of ${runs}):`);
console.log(`  orvix-ranking ${hms.toFixed(0)} ms · bare window ${bms.toFixed(0)} ms · ratio ${(hms / bms).toFixed(2)}× (target ≤ 1.3×)`);
console.log(`  service inside ${hms.toFixed(0)} ms · external service ${ems.toFixed(0)} ms · ratio ${(hms / ems).toFixed(2)}× (target ≤ 1.1×)`);
console.log(`process tree PSS after load (median of ${runs}):`);
console.log(`  orvix-ranking ${hpss.toFixed(1)} MiB · bare window ${bpss.toFixed(1)} MiB · ratio ${(hpss / bpss).toFixed(2)}× (target ≤ 1.3×)`);
console.log(`  service inside ${hpss.toFixed(1)} MiB · external service ${epss.toFixed(1)} MiB · ratio ${(hpss / epss).toFixed(2)}× (target ≤ 1.1×);`
  + ` with the standalone service's own ${standalonePss.toFixed(1)} MiB: ${(hpss / (epss + standalonePss)).toFixed(2)}×`);

// cw_fetch through the whole bridge: host → page world, 20 MB, body checked by length.
const big = Buffer.alloc(20_000_000, 0x5a);
const server = createServer((_, res) => res.writeHead(200).end(big));
await new Promise<void>(r => server.listen(0, '127.0.0.1', () => r()));
const base = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;
const h = await launchHost({ serviceBase: base });
try {
  await appPage(h.session);
  await h.session.setTimeouts({ script: 120_000 });
  const times: number[] = [];
  for (let i = 0; i < fetchRuns; i++) {
    const [ms, len] = await h.session.execAsync<[number, number]>(`
      const done = arguments[0]; const t0 = performance.now();
      window.__orvixIpc.invoke('cw_fetch', { url: '${base}big', method: 'GET' })
        .then(r => done([performance.now() - t0, atob(r.body).length]), e => done([-1, String(e)]));`);
    if (len !== big.length) throw new Error(`cw_fetch answered ${len}`);
    times.push(ms);
  }
  const t = median(times);
  console.log(`cw_fetch 20 MB into the page world (median of ${fetchRuns}): ${t.toFixed(0)} ms = ${(t / 20).toFixed(1)} ms/MB`);
} finally {
  await h.stop(true);
  server.close();
}
const load = (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');
console.log(`machine load average during the run: ${load}`);
