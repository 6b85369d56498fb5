// Enter → rendered result, for the local fixture site through the real desktop host, its add-on
// script, cw_fetch and the companion service. The page's own clock measures from the Enter key
// to the end of the render; the fixture server reports how long it spent answering. The
// application's own time is the difference. Prints medians over the runs.
//
//   bench/journey/run [--runs N] [--warmup N] [--latency MS] [--chromium] [--no-blur] [--reduced-motion]
//
// --latency adds that much server time to every fixture answer (page, robots.txt, sitemap),
// to show that it is subtracted and not counted as the application's.
// --chromium measures the same journey in headless Chromium (page and service, no host) too.
// --no-blur switches off the busy overlay's backdrop blur in the page (see UNBLUR).
// --reduced-motion starts the host with GTK animations off, which the page reads as reduced
// motion: no button particles, so their share of the main thread shows.

import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { appPage, launchHost, type ElementRef, type Session } from '../../tests/e2e/support/host';
import { startWebsite } from '../../tests/standins/website';
import { SITE_DIR, startStack } from '../../tests/e2e/analysis-stack';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const BUDGET_MS = 150;

function arg(name: string, def: number): number {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : def;
}
const RUNS = arg('runs', process.env.BENCH_SMOKE ? 1 : 25);
const WARMUP = arg('warmup', process.env.BENCH_SMOKE ? 0 : 3);
const LATENCY = arg('latency', 0);
const CHROMIUM = process.argv.includes('--chromium');
const REDUCED = process.argv.includes('--reduced-motion');
const NO_BLUR = process.argv.includes('--no-blur');
// Without a GPU the busy overlay's backdrop blur is painted in software, about a second per
// frame in WebKitGTK under Xvfb; this takes it away to show what the rest costs.
const UNBLUR = `for (const p of ['backdropFilter', 'webkitBackdropFilter']) document.getElementById('loading').style[p] = 'none';`;

// Installed in the page before each run: the time of the Enter key in the search-term field,
// the arrival of the last service reply, and the time the check list (the last container
// renderAnalyse fills) has been rebuilt and a frame has been laid out after it.
const PROBE = `
  const m = window.__journey = { t0: 0, dom: 0, frame: 0, net: 0, calls: 0 };
  // The service requests, seen from the page (in the host the add-on script answers them).
  if (!window.__benchFetch) {
    const inner = window.__benchFetch = window.fetch;
    window.fetch = function (input, init) {
      const p = inner.call(this, input, init);
      if (String(input && input.url || input).includes('/api/ranking')) {
        const j = window.__journey;
        p.then(() => { j.net = performance.now(); j.calls++; }, () => {});
      }
      return p;
    };
  }
  document.getElementById('kw').addEventListener('keydown', e => { if (e.key === 'Enter' && !m.t0) m.t0 = performance.now(); }, { capture: true, once: true });
  const obs = new MutationObserver(() => {
    obs.disconnect();
    m.dom = performance.now();
    requestAnimationFrame(() => { m.frame = performance.now(); });
  });
  obs.observe(document.getElementById('checks'), { childList: true });`;

interface Run { total: number; painted: number; server: number; afterNet: number }

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const h = s.length >> 1;
  return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
};
const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const f1 = (x: number) => x.toFixed(1).padStart(7);

function report(label: string, runs: Run[]): void {
  const own = runs.map(r => r.total - r.server);
  const ownPaint = runs.map(r => r.painted - r.server);
  console.log(`\n${label} – ${runs.length} runs (after ${WARMUP} warm-up), fixture latency ${LATENCY} ms`);
  // Other work on the machine stretches every figure; the load says how much to trust them.
  console.log(`  machine load ${loadavg().map(x => x.toFixed(1)).join(' / ')} on ${cpus().length} cores`);
  console.log('                          median     p90     min     max   (ms)');
  const row = (name: string, xs: number[]) => console.log(`  ${name.padEnd(22)}${f1(median(xs))} ${f1(pct(xs, 0.9))} ${f1(Math.min(...xs))} ${f1(Math.max(...xs))}`);
  row('Enter → rendered', runs.map(r => r.total));
  row('Enter → next frame', runs.map(r => r.painted));
  row('fixture server', runs.map(r => r.server));
  row('own (rendered)', own);
  row('own (next frame)', ownPaint);
  const after = runs.map(r => r.afterNet).filter(x => x > 0);
  if (after.length) row('last reply → rendered', after);
  console.log(`  own time / budget ${BUDGET_MS} ms: ${(median(own) / BUDGET_MS).toFixed(2)} (next frame ${(median(ownPaint) / BUDGET_MS).toFixed(2)})`);
}

async function hostRuns(serviceBase: string): Promise<Run[]> {
  const site = await startWebsite(SITE_DIR, { latency: LATENCY });
  let home: string | undefined;
  if (REDUCED) {
    home = await mkdtemp(join(tmpdir(), 'orvix-bench-'));
    await mkdir(join(home, 'config/gtk-3.0'), { recursive: true });
    await writeFile(join(home, 'config/gtk-3.0/settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
  }
  const host = await launchHost({ serviceBase, home });
  const s: Session = host.session;
  const runs: Run[] = [];
  try {
    await appPage(s);
    if (REDUCED && !(await s.exec<boolean>(`return matchMedia('(prefers-reduced-motion: reduce)').matches`))) {
      throw new Error('the host did not take up reduced motion');
    }
    if (NO_BLUR) await s.exec(UNBLUR);
    const kw: ElementRef = await s.find('#kw');
    await s.exec(`document.getElementById('url').value = arguments[0]; document.getElementById('kw').value = 'Tischler Bielefeld';`, site.origin + '/');
    for (let i = 0; i < WARMUP + RUNS; i++) {
      await s.exec(PROBE);
      site.reset();
      await s.cmd('POST', `/element/${kw[ELEMENT]}/value`, { text: '\uE007' });
      const m = await s.until<{ t0: number; dom: number; frame: number; net: number; calls: number }>(`window.__journey.frame && window.__journey`, 30_000);
      if (i >= WARMUP) runs.push({ total: m.dom - m.t0, painted: m.frame - m.t0, server: site.serverMs(), afterNet: m.calls === 3 ? m.dom - m.net : 0 });
    }
    const ok = await s.exec<string>(`return document.querySelector('#scoreCard .ring .n b').textContent`);
    if (ok !== '78') throw new Error('unexpected score ' + ok);
  } finally {
    await host.stop(true);
    await site.close();
  }
  return runs;
}

async function chromiumRuns(serviceBase: string): Promise<Run[]> {
  const stack = await startStack({ serviceBase });
  stack.site.latency = LATENCY;
  const runs: Run[] = [];
  try {
    const { page } = await stack.open();
    if (NO_BLUR) await page.evaluate(UNBLUR);
    await page.fill('#url', stack.site.origin + '/');
    await page.fill('#kw', 'Tischler Bielefeld');
    for (let i = 0; i < WARMUP + RUNS; i++) {
      await page.evaluate(PROBE);
      stack.site.reset();
      await page.press('#kw', 'Enter');
      await page.waitForFunction(() => (window as any).__journey.frame);
      const m = await page.evaluate(() => (window as any).__journey);
      if (i >= WARMUP) runs.push({ total: m.dom - m.t0, painted: m.frame - m.t0, server: stack.site.serverMs(), afterNet: m.calls === 3 ? m.dom - m.net : 0 });
    }
  } finally {
    await stack.close();
  }
  return runs;
}

async function main(): Promise<void> {
  const running = process.env.ORVIX_E2E_SERVICE;
  const service = running
    ? { base: running, stop: async () => {} }
    : await (await import('../../tests/e2e/support/service')).startService(['--allow-private']);
  try {
    report(`Desktop host + service${REDUCED ? ', reduced motion' : ''}${NO_BLUR ? ', no overlay blur' : ''}`, await hostRuns(service.base));
    if (CHROMIUM) report(`Headless Chromium + service (no host)${NO_BLUR ? ', no overlay blur' : ''}`, await chromiumRuns(service.base));
  } finally {
    await service.stop();
  }
}

main().then(() => process.exit(0), e => { console.error(e); process.exit(1); });
