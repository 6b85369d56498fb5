// History benchmark in headless Chromium (Debian's /usr/bin/chromium), IndexedDB on disk.
//
//   node bench/history/run.mjs [runs]
//
// What keeping a result adds: from the announcement of a finished analysis (or site audit) until
// the entry is stored in IndexedDB and the card "Verlauf" is drawn, with the site's history
// already at its bounds (50 analyses, 10 audits), so every run also pushes the oldest out.
// Targets: ≤ 5 ms for one analysis, ≤ 20 ms for a 1 000-page site audit, as main-thread CPU time
// (the browser's own task time, less that of an empty call); the database writes on a thread of
// its own, so the wall time until stored and the card's draw are printed beside it.
// Each run waits for the next frame to be drawn, so the style, layout and paint of the changed
// card always fall inside the measured time (the empty call waits for a frame as well).
import { build } from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus, loadavg } from 'node:os';
import { chromium } from 'playwright-core';

const root = new URL('../../', import.meta.url).pathname;
const RUNS = Number(process.argv[2]) || (process.env.BENCH_SMOKE ? 3 : 30);
const TARGET = { analysis: 5, audit: 20 };

const js = (await build({
  entryPoints: [root + 'bench/history/entry.ts'], bundle: true, format: 'iife', target: 'es2022', write: false,
  // A profile keeps the functions' own names.
  minify: !process.env.BENCH_HISTORY_PROFILE,
})).outputFiles[0].text;
const expected = JSON.parse(readFileSync(root + 'tests/fixtures/sites/tischlerei/expected.json', 'utf8'));
const css = readFileSync(root + 'web/page/style.css', 'utf8');
const html = `<!doctype html><html lang="de"><head><meta charset="utf-8"><style>${css}</style></head><body>` +
  '<div id="aRes"><section id="histCard" class="card hist" hidden></section></div><div id="toast" hidden></div>' +
  `<script>${js}</script></body></html>`;
// An http origin of its own: IndexedDB needs one.
const server = createServer((_, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html));
await new Promise(r => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.goto(url);
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
// ThreadTime is the main thread's CPU time, TaskDuration the wall time of its tasks; on a loaded
// machine the second also counts the time the thread waited for a core.
const clocks = async () => {
  const m = (await cdp.send('Performance.getMetrics')).metrics;
  const ms = name => m.find(x => x.name === name).value * 1000;
  return { cpu: ms('ThreadTime'), task: ms('TaskDuration') };
};

const stats = xs => {
  const s = xs.slice().sort((a, b) => a - b);
  const at = q => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p90: at(0.9), min: s[0] };
};
const f = n => n.toFixed(2).padStart(7);

await page.evaluate(async expected => {
  const { historyDb, S, result } = globalThis.hist;
  await historyDb();
  globalThis.origin = new URL(expected.url).origin;
  globalThis.base = { ...expected, url: globalThis.origin + '/' };
  globalThis.T0 = Date.UTC(2026, 0, 1);
  S.res = result(globalThis.base, globalThis.T0);
}, expected);

async function measure(kind) {
  // Fill the site's history up to its bounds first.
  await page.evaluate(async kind => {
    const { recordAnalysis, recordAudit, result, audit } = globalThis.hist;
    for (let i = 0; i < 50; i++) await recordAnalysis(result(base, T0 + i * 60_000));
    if (kind === 'audit') for (let i = 0; i < 10; i++) await recordAudit(audit(origin, 1000, T0 + i * 60_000));
  }, kind);
  const main = [];
  const task = [];
  const wall = [];
  const draw = [];
  let n = 100;
  // The result is made before the clock starts, in a call of its own.
  const prepare = () => page.evaluate(([kind, at]) => {
    const { S, audit, result } = globalThis.hist;
    globalThis.item = kind === 'audit' ? audit(origin, 1000, at) : result(base, at);
    if (kind === 'analysis') S.res = globalThis.item;
  }, [kind, Date.UTC(2026, 0, 1) + n++ * 60_000]);
  const empty = [];
  for (let r = 0; r < 5; r++) {
    const t = await clocks();
    await page.evaluate(async () => { await globalThis.hist.painted(); return 0; });
    const u = await clocks();
    empty.push({ cpu: u.cpu - t.cpu, task: u.task - t.task });
  }
  const baseline = { cpu: stats(empty.map(e => e.cpu)).min, task: stats(empty.map(e => e.task)).min };
  // BENCH_HISTORY_PROFILE=dir: the page's CPU profile over the measured runs, for Chromium's DevTools.
  const profile = process.env.BENCH_HISTORY_PROFILE;
  if (profile) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
  }
  for (let r = 0; r < RUNS; r++) {
    await prepare();
    const t = await clocks();
    const w = await page.evaluate(async kind => {
      const { recordAnalysis, recordAudit } = globalThis.hist;
      const t0 = performance.now();
      await (kind === 'audit' ? recordAudit(globalThis.item) : recordAnalysis(globalThis.item));
      const stored = performance.now() - t0;
      await globalThis.hist.painted();
      return stored;
    }, kind);
    const u = await clocks();
    main.push(Math.max(0, u.cpu - t.cpu - baseline.cpu));
    task.push(Math.max(0, u.task - t.task - baseline.task));
    wall.push(w);
    draw.push(await page.evaluate(() => {
      const t0 = performance.now();
      globalThis.hist.renderHistory();
      return performance.now() - t0;
    }));
  }
  if (profile) {
    const { profile: p } = await cdp.send('Profiler.stop');
    mkdirSync(profile, { recursive: true });
    writeFileSync(`${profile}/history-${kind}.cpuprofile`, JSON.stringify(p));
  }
  const bytes = await page.evaluate(kind => JSON.stringify(globalThis.item).length, kind);
  return { main, task, wall, draw, bytes };
}

console.log(`History benchmark – Chromium ${browser.version()}, ${cpus().length} cores, load ${loadavg()[0].toFixed(2)}, ${RUNS} runs each`);
console.log('Main-thread CPU time added (ms) against the target; beside it the same as task wall time (counts waits for a core),');
console.log('the wall time until stored and the card draw alone.');
console.log('                                   median     p90     min  target  ratio | task median  stored median  draw median');
for (const kind of ['analysis', 'audit']) {
  const m = await measure(kind);
  const t = stats(m.main);
  const label = kind === 'audit' ? `site audit, 1 000 pages (${(m.bytes / 1e6).toFixed(1)} MB)` : `analysis (${(m.bytes / 1e3).toFixed(0)} kB)`;
  console.log(`${label.padEnd(33)} ${f(t.median)} ${f(t.p90)} ${f(t.min)} ${String(TARGET[kind]).padStart(7)} ${(t.median / TARGET[kind]).toFixed(2).padStart(5)}× | ${f(stats(m.task).median)}     ${f(stats(m.wall).median)}      ${f(stats(m.draw).median)}   ${t.median <= TARGET[kind] ? 'ok' : 'OVER'}`);
}
await browser.close();
server.close();
