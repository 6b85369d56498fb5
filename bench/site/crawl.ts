// Site audit benchmark: the real page in headless Chromium, the real companion service, and a
// generated site whose every answer takes 50 ms. Four requests at a time make the ideal wall
// time pages × 50 ms ÷ 4 (200 pages: 2.5 s); target within 1.15× of it. The wall time is the
// page's own: from the click on „Alle Seiten prüfen“ to the finished result, on the page's clock
// (the driver's round trips are printed beside it). Prints the peak JS heap of the page while it
// crawls, and the same for 1 000 and 10 000 pages to show how time and memory grow (target for
// 10 000: the page's JS heap under 150 MB). Chromium is driven over the bare DevTools protocol (cdp.ts).

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { Browser } from './cdp';
import { startService } from '../../tests/e2e/support/service';
import { Worker } from 'node:worker_threads';
import { asker, CONCURRENCY, LATENCY, road, TARGET } from './common';


// Bundled into bench/out/, two folders below the repository.
const root = new URL('../../', import.meta.url).pathname;
const service = await startService(['--allow-private'], { bin: root + 'build/service/orvix-ranking-service' });
const browser = await Browser.launch();
const worker = new Worker(new URL('./site-worker.mjs', import.meta.url));
const ask = asker(worker);
const distWorker = new Worker(new URL('./dist-worker.mjs', import.meta.url));
const dist: { app: string } = await asker(distWorker)('start', { apiBase: service.base, root: root + 'dist/' });

async function run(pages: number) {
  // More pages than the limit, so the crawl makes exactly `pages` page requests.
  const site = await ask('start', { count: pages + 20, latency: LATENCY });
  const page = await browser.newPage();
  try {
    await page.goto(dist.app);
    await page.eval(`localStorage.setItem('or.siteMax', JSON.stringify(${pages}))`);
    await page.goto(dist.app);
    await page.eval(`document.getElementById('url').value = ${JSON.stringify(site.origin + '/')};
      document.getElementById('url').dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('goForm').requestSubmit();`);
    await page.until(`document.getElementById('siteGo') && document.getElementById('loading').hidden`, 60_000);

    await page.send('HeapProfiler.collectGarbage');
    const before = await page.heap();
    let peak = before;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, await page.heap());
        await new Promise(r => setTimeout(r, 200));
      }
    })();

    // The page notes the click and the moment the result (with its CSV button) is in the document.
    await page.eval(`(() => {
      const w = window;
      document.addEventListener('orvix:site-audit', e => { w.auditAt = performance.now(); w.timing = e.detail.timing; });
      document.getElementById('siteGo').addEventListener('click', () => { w.clickAt = performance.now(); }, { capture: true });
      new MutationObserver((_, obs) => {
        if (document.getElementById('siteCsv')) { w.doneAt = performance.now(); obs.disconnect(); }
      }).observe(document.body, { childList: true, subtree: true });
      performance.setResourceTimingBufferSize(100000);
      performance.clearResourceTimings();
    })()`);
    await ask('reset');
    // BENCH_SITE_PROFILE=dir: the page's CPU profile of each crawl, for Chromium's DevTools.
    const profile = process.env.BENCH_SITE_PROFILE;
    if (profile) {
      await page.send('Profiler.enable');
      await page.send('Profiler.setSamplingInterval', { interval: 500 });
      await page.send('Profiler.start');
    }
    const t0 = performance.now();
    await page.eval(`document.getElementById('siteGo').click()`);
    // Asked rarely, so the driver takes little of the page's time.
    await page.until(`window.doneAt`, 600_000, 250);
    const driver = performance.now() - t0;
    if (profile) {
      const { profile: p } = await page.send('Profiler.stop');
      mkdirSync(profile, { recursive: true });
      writeFileSync(`${profile}/site-${pages}.cpuprofile`, JSON.stringify(p));
    }
    sampling = false;
    await sampler;
    peak = Math.max(peak, await page.heap());
    const { pages: requests, assets } = await ask('hits');
    const t = await page.eval<{ total: number; pagePhase: number; mean: number; timing: Record<string, number>; render: number; rows: number }>(`(() => {
      const w = window;
      const fetches = performance.getEntriesByType('resource').filter(e => e.name.includes('a=fetch'));
      // The sitemap files come first; the page phase starts with the first page request.
      const firstPage = Math.min(...fetches.filter(e => !/\.xml(&|$)/.test(decodeURIComponent(e.name))).map(e => e.startTime));
      const mean = fetches.reduce((s, e) => s + e.responseEnd - e.startTime, 0) / fetches.length;
      return { total: w.doneAt - w.clickAt, pagePhase: w.doneAt - firstPage, mean, timing: w.timing, render: w.doneAt - w.auditAt,
               rows: document.querySelectorAll('#siteRows tr').length };
    })()`);
    const ideal = (requests * LATENCY) / CONCURRENCY;
    return { pages, requests, assets, rows: t.rows, total: t.total, pagePhase: t.pagePhase, meanFetch: t.mean, driver, ideal, before, peak, timing: t.timing, render: t.render };
  } finally {
    await page.close();
  }
}

/** The page's own time per stage, as the crawl measured it: summed, and per page. */
function stages(r: { requests: number; timing: Record<string, number> | undefined; render: number }): string {
  const t = r.timing;
  if (!t) return '       (no stage figures from the page)';
  const per = (ms: number) => `${(ms / 1000).toFixed(2)} s = ${(ms / r.requests).toFixed(2)} ms/page`;
  return `       page time by stage: requests in flight ${per(t.fetch)} (summed over parallel requests) · parse ${per(t.parse)} · ` +
    `checks ${per(t.checks)} · progress ${per(t.progress)} · findings and sort ${(t.finish / 1000).toFixed(2)} s · final render ${(r.render / 1000).toFixed(2)} s\n` +
    `       main thread busy with the crawl ${((t.parse + t.checks + t.progress + t.finish + r.render) / 1000).toFixed(2)} s of ${(t.wall / 1000).toFixed(2)} s`;
}

const mb = (b: number) => (b / 1024 / 1024).toFixed(1) + ' MB';
console.log(`site audit: ${LATENCY} ms per answer, ${CONCURRENCY} at a time · ${cpus().length} cores, load ${loadavg()[0].toFixed(2)}`);
try {
  // One short crawl first, so the browser's compiler and the connections are warm for the measured runs.
  await run(40);
  // BENCH_SMOKE: one small crawl, only to show the benchmark still works.
  // BENCH_SITE_PAGES=200,1000 picks the sizes; the 10 000-page run takes minutes.
  const sizes = process.env.BENCH_SMOKE ? [60] : (process.env.BENCH_SITE_PAGES ?? '200,1000,10000').split(',').map(Number);
  for (const n of sizes) {
    const floor = await road(ask, null, n);
    const direct = await road(ask, service.base, n);
    const r = await run(n);
    console.log(
      `${String(r.pages).padStart(5)} pages: ${r.requests} page requests (incl. redirect hops seen by the site), ${r.rows} table rows\n` +
      `       wall ${(r.total / 1000).toFixed(2)} s (pages alone ${(r.pagePhase / 1000).toFixed(2)} s) · ideal ${(r.ideal / 1000).toFixed(2)} s · ` +
      `ratio ${(r.total / r.ideal).toFixed(2)}× (pages alone ${(r.pagePhase / r.ideal).toFixed(2)}×, target ≤ ${TARGET}×)\n` +
      `       one request from the page takes ${r.meanFetch.toFixed(1)} ms on average; the driver saw ${(r.driver / 1000).toFixed(2)} s from its click to the result\n` +
      `       the same ${n} requests through the service alone from Node: ${(direct / 1000).toFixed(2)} s = ${(direct / r.ideal).toFixed(2)}× ideal ` +
      `(so the page adds ${(r.pagePhase / direct).toFixed(2)}× on this machine)\n` +
      `       the same requests straight to the site from Node: ${(floor / 1000).toFixed(2)} s = ${(floor / r.ideal).toFixed(2)}× ideal, ` +
      `the floor of this machine (the page takes ${(r.pagePhase / floor).toFixed(2)}× of it)\n` +
      `       JS heap before ${mb(r.before)}, peak ${mb(r.peak)} (+${mb(r.peak - r.before)}) · ${r.assets} requests for images, scripts and style sheets\n` +
      stages(r),
    );
  }
} finally {
  await worker.terminate();
  await browser.close();
  await asker(distWorker)('close');
  await distWorker.terminate();
  await service.stop();
}
