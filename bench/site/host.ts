// Site audit in the real desktop app: WebKitGTK, the add-on's fetch through cw_fetch, and the
// companion service inside the app, against the generated site whose every answer takes 50 ms.
// Four requests at a time make the ideal wall time pages × 50 ms ÷ 4; target within 1.15× of
// it. The wall time is the page's own, from the click on „Alle Seiten prüfen“ to the result.
// Beside it: the same requests through a standalone service from Node, so the road's own cost
// shows. Run through bench/site/run-host (needs a display; the script starts Xvfb when there is none).

import { Worker } from 'node:worker_threads';
import { asker, CONCURRENCY, LATENCY, road, TARGET } from './common';
import { cpus, loadavg } from 'node:os';
import { appPage, launchHost, type ElementRef, type Session } from '../../tests/e2e/support/host';
import { startService } from '../../tests/e2e/support/service';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const root = new URL('../../', import.meta.url).pathname;
const worker = new Worker(new URL('./site-worker.mjs', import.meta.url));
const ask = asker(worker);

async function type(s: Session, css: string, text: string): Promise<void> {
  const el: ElementRef = await s.find(css);
  await s.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
  await s.cmd('POST', `/element/${el[ELEMENT]}/value`, { text });
}

async function run(pages: number) {
  const site = await ask('start', { count: pages + 20, latency: LATENCY });
  const host = await launchHost();
  try {
    const s = host.session;
    await appPage(s);
    await s.exec(`localStorage.setItem('or.siteMax', JSON.stringify(${pages})); location.reload();`);
    await appPage(s);
    await type(s, '#url', site.origin + '/\uE007');
    await s.until(`!!document.getElementById('siteGo') && document.getElementById('loading').hidden`, 60_000);
    await s.exec(`
      const w = window;
      document.addEventListener('orvix:site-audit', e => { w.auditAt = performance.now(); w.timing = e.detail.timing; });
      document.getElementById('siteGo').addEventListener('click', () => { w.clickAt = performance.now(); }, { capture: true });
      new MutationObserver((_, obs) => {
        if (document.getElementById('siteCsv')) { w.doneAt = performance.now(); obs.disconnect(); }
      }).observe(document.body, { childList: true, subtree: true });`);
    await ask('reset');
    await s.exec(`document.getElementById('siteGo').click();`);
    // Asked rarely, so the driver does not take the page's time.
    for (const end = Date.now() + 900_000; !(await s.exec<boolean>('return !!window.doneAt;')); ) {
      if (Date.now() > end) throw new Error('the audit did not end');
      await new Promise(r => setTimeout(r, 500));
    }
    const t = await s.exec<{ total: number; render: number; timing: Record<string, number>; rows: number }>(`
      return { total: window.doneAt - window.clickAt, render: window.doneAt - window.auditAt, timing: window.timing,
               rows: document.querySelectorAll('#siteRows tr').length };`);
    const { pages: requests } = await ask('hits');
    return { pages, requests, ideal: (requests * LATENCY) / CONCURRENCY, ...t };
  } finally {
    await host.stop(true);
  }
}

console.log(`site audit in the desktop app: ${LATENCY} ms per answer, ${CONCURRENCY} at a time · ${cpus().length} cores, load ${loadavg()[0].toFixed(2)}`);
const service = await startService(['--allow-private', '--threads', '1'], { bin: root + 'build/service/orvix-ranking-service' });
try {
  const sizes = process.env.BENCH_SMOKE ? [40] : (process.env.BENCH_SITE_PAGES ?? '200,1000').split(',').map(Number);
  for (const n of sizes) {
    const floor = await road(ask, null, n);
    const direct = await road(ask, service.base, n);
    const r = await run(n);
    const t = r.timing ?? {};
    const per = (ms: number) => `${(ms / r.requests).toFixed(2)} ms/page`;
    console.log(
      `${String(r.pages).padStart(5)} pages: ${r.requests} page requests, ${r.rows} table rows\n` +
      `       wall ${(r.total / 1000).toFixed(2)} s · ideal ${(r.ideal / 1000).toFixed(2)} s · ratio ${(r.total / r.ideal).toFixed(2)}× (target ≤ ${TARGET}×)\n` +
      `       the same ${n} requests through a standalone service from Node: ${(direct / 1000).toFixed(2)} s = ${(direct / r.ideal).toFixed(2)}× ideal ` +
      `(so the app adds ${(r.total / direct).toFixed(2)}×)\n` +
      `       the same requests straight to the site from Node: ${(floor / 1000).toFixed(2)} s = ${(floor / r.ideal).toFixed(2)}× ideal, ` +
      `the floor of this machine (the app takes ${(r.total / floor).toFixed(2)}× of it)\n` +
      `       page time by stage: requests in flight ${per(t.fetch ?? 0)} (summed over parallel requests) · parse ${per(t.parse ?? 0)} · ` +
      `checks ${per(t.checks ?? 0)} · progress ${per(t.progress ?? 0)} · final render ${(r.render / 1000).toFixed(2)} s`,
    );
  }
} finally {
  await worker.terminate();
  await service.stop();
}
