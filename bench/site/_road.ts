import { Worker } from 'node:worker_threads';
import { startService } from '../../tests/e2e/support/service';
import { asker, CONCURRENCY, LATENCY } from './common';
const root = new URL('../../', import.meta.url).pathname;
const service = await startService(['--allow-private'], { bin: root + 'build/service/orvix-ranking-service' });
const worker = new Worker(new URL('./site-worker.mjs', import.meta.url));
const ask = asker(worker);
const N = Number(process.env.N || 400);
const site = await ask('start', { count: N + 20, latency: LATENCY });
const urls = [site.origin + '/', ...Array.from({ length: N - 1 }, (_, i) => `${site.origin}/seite-${i + 1}`)];
async function go(mk: (u: string) => string) {
  const t0 = performance.now(); let next = 0; let bytes = 0;
  const lat: number[] = [];
  await Promise.all(Array.from({ length: CONCURRENCY }, async () => {
    while (next < urls.length) { const u = urls[next++]; const s = performance.now(); bytes += (await (await fetch(mk(u))).text()).length; lat.push(performance.now() - s); }
  }));
  lat.sort((a, b) => a - b);
  return { ratio: ((performance.now() - t0) / (N * LATENCY / CONCURRENCY)).toFixed(3), kb: (bytes / N / 1024).toFixed(0), med: lat[lat.length >> 1].toFixed(1) };
}
for (let i = 0; i < Number(process.env.R || 3); i++) {
  console.log('direct ', JSON.stringify(await go(u => u)));
  console.log('service', JSON.stringify(await go(u => `${service.base}api/ranking?a=fetch&u=${encodeURIComponent(u)}`)));
}
await worker.terminate(); await service.stop();
