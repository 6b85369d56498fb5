// Site audit benchmark: the real page in headless Chromium, the real companion service, and a
// generated site whose every answer takes 50 ms. Four requests at a time make the ideal wall
// time pages × 50 ms ÷ 4 (200 pages: 2.5 s); target within 1.3× of it. Prints the peak JS heap
// of the page while it crawls, and the same for 1 000 pages to show how time and memory grow.

import { cpus, loadavg } from 'node:os';
import { launchChromium } from '../../tests/e2e/support/chromium';
import { serveDist } from '../../tests/e2e/support/serve-dist';
import { startService } from '../../tests/e2e/support/service';
import { Worker } from 'node:worker_threads';

const LATENCY = 50;
const CONCURRENCY = 4;
const TARGET = 1.3;

// Bundled into bench/out/, two folders below the repository.
const root = new URL('../../', import.meta.url).pathname;
const service = await startService(['--allow-private'], { bin: root + 'build/service/orvix-ranking-service' });
const dist = await serveDist({ apiBase: service.base, root: root + 'dist/' });
const browser = await launchChromium();
const worker = new Worker(new URL('./site-worker.mjs', import.meta.url));
const ask = (cmd: string, extra: object = {}) => new Promise<any>(resolve => {
  const on = (m: { cmd: string }) => { if (m.cmd === cmd) { worker.off('message', on); resolve(m); } };
  worker.on('message', on);
  worker.postMessage({ cmd, ...extra });
});

async function run(pages: number) {
  // More pages than the limit, so the crawl makes exactly `pages` page requests.
  const site = await ask('start', { count: pages + 20, latency: LATENCY });
  const ctx = await browser.newContext({ locale: 'de-DE' });
  const page = await ctx.newPage();
  await page.goto(dist.app);
  await page.evaluate(n => localStorage.setItem('or.siteMax', JSON.stringify(n)), pages);
  await page.reload();
  await page.fill('#url', site.origin + '/');
  await page.press('#url', 'Enter');
  await page.waitForSelector('#siteGo');
  await page.waitForFunction(() => (document.getElementById('loading') as HTMLElement).hidden);

  const cdp = await ctx.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const heap = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find(m => m.name === 'JSHeapUsedSize')!.value;
  };
  const before = await heap();
  let peak = before;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await heap());
      await new Promise(r => setTimeout(r, 200));
    }
  })();

  await ask('reset');
  const t0 = performance.now();
  const clickAt = Date.now();
  await page.click('#siteGo');
  await page.waitForSelector('#siteCsv', { timeout: 600_000 });
  const total = performance.now() - t0;
  sampling = false;
  await sampler;
  peak = Math.max(peak, await heap());
  const { pages: requests, firstAt } = await ask('hits');
  const rows = await page.$$eval('#siteRows tr', r => r.length);
  const ideal = (requests * LATENCY) / CONCURRENCY;
  // The sitemap files come first; the page phase starts with the first page request.
  const pagePhase = total - (firstAt - clickAt);
  await ctx.close();
  return { pages, requests, rows, total, pagePhase, ideal, before, peak };
}

/** The same requests through the service alone, four at a time from Node: what the road costs without the page. */
async function road(pages: number) {
  const site = await ask('start', { count: pages + 20, latency: LATENCY });
  const urls = [site.origin + '/', ...Array.from({ length: pages - 1 }, (_, i) => `${site.origin}/seite-${i + 1}`)];
  const t0 = performance.now();
  let next = 0;
  await Promise.all(Array.from({ length: CONCURRENCY }, async () => {
    while (next < urls.length) {
      const u = urls[next++];
      await (await fetch(`${service.base}api/ranking?a=fetch&u=${encodeURIComponent(u)}`)).text();
    }
  }));
  return performance.now() - t0;
}

const mb = (b: number) => (b / 1024 / 1024).toFixed(1) + ' MB';
console.log(`site audit: ${LATENCY} ms per answer, ${CONCURRENCY} at a time · ${cpus().length} cores, load ${loadavg()[0].toFixed(2)}`);
try {
  // One short crawl first, so the browser's compiler and the connections are warm for the measured runs.
  await run(40);
  for (const n of [200, 1000]) {
    const direct = await road(n);
    const r = await run(n);
    console.log(
      `${String(r.pages).padStart(5)} pages: ${r.requests} page requests (incl. redirect hops seen by the site), ${r.rows} table rows\n` +
      `       wall ${(r.total / 1000).toFixed(2)} s (pages alone ${(r.pagePhase / 1000).toFixed(2)} s) · ideal ${(r.ideal / 1000).toFixed(2)} s · ` +
      `ratio ${(r.total / r.ideal).toFixed(2)}× (pages alone ${(r.pagePhase / r.ideal).toFixed(2)}×, target ≤ ${TARGET}×)\n` +
      `       the same ${n} requests through the service alone from Node: ${(direct / 1000).toFixed(2)} s = ${(direct / r.ideal).toFixed(2)}× ideal ` +
      `(so the page adds ${(r.pagePhase / direct).toFixed(2)}× on this machine)\n` +
      `       JS heap before ${mb(r.before)}, peak ${mb(r.peak)} (+${mb(r.peak - r.before)})`,
    );
  }
} finally {
  await worker.terminate();
  await browser.close();
  await dist.close();
  await service.stop();
}
