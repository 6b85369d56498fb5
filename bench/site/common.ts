// What the two site audit benchmarks (headless Chromium, the desktop app) share: the generated
// site's pace and the road through the service alone, which both print beside their own figure.
import type { Worker } from 'node:worker_threads';

export const LATENCY = 50;
export const CONCURRENCY = 4;
export const TARGET = 1.15;

export type Ask = (cmd: string, extra?: object) => Promise<any>;

/** Messages to a worker thread and its answer to each, matched by command name. */
export const asker = (w: Worker): Ask => (cmd, extra = {}) => new Promise<any>(resolve => {
  const on = (m: { cmd: string }) => { if (m.cmd === cmd) { w.off('message', on); resolve(m); } };
  w.on('message', on);
  w.postMessage({ cmd, ...extra });
});

/**
 * The same page requests, four at a time from Node, through a service alone (what the road costs
 * without the page) or, without `serviceBase`, straight to the site: the best any client reaches
 * on this machine, since the site's own answers take a little longer than their 50 ms.
 */
export async function road(ask: Ask, serviceBase: string | null, pages: number): Promise<number> {
  const site = await ask('start', { count: pages + 20, latency: LATENCY });
  const urls = [site.origin + '/', ...Array.from({ length: pages - 1 }, (_, i) => `${site.origin}/seite-${i + 1}`)];
  const address = (u: string) => serviceBase === null ? u : `${serviceBase}api/ranking?a=fetch&u=${encodeURIComponent(u)}`;
  const t0 = performance.now();
  let next = 0;
  await Promise.all(Array.from({ length: CONCURRENCY }, async () => {
    while (next < urls.length) {
      const u = urls[next++];
      await (await fetch(address(u))).text();
    }
  }));
  return performance.now() - t0;
}
