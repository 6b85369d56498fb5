// The generated site on a thread of its own, so answering does not share the event loop of the
// browser driver and the page server (as a real website would not). Controlled by messages.

import { parentPort } from 'node:worker_threads';
import { startCrawlSite, type CrawlSite } from '../../tests/standins/crawl-site';

const port = parentPort!;
const isPage = (h: string) => !h.endsWith('.xml') && !h.startsWith('/assets/');
let site: CrawlSite | null = null;
// When the first page (not a sitemap) was asked for, in Date.now() time.
let firstAt = 0;

port.on('message', async (m: { cmd: string; count?: number; latency?: number }) => {
  if (m.cmd === 'start') {
    await site?.close();
    site = await startCrawlSite({ count: m.count, latency: m.latency, real: true });
    const push = site.hits.push.bind(site.hits);
    site.hits.push = (...paths: string[]) => {
      if (!firstAt && paths.some(isPage)) firstAt = Date.now();
      return push(...paths);
    };
    port.postMessage({ cmd: 'start', origin: site.origin });
  } else if (m.cmd === 'reset') {
    site!.hits.length = 0;
    firstAt = 0;
    port.postMessage({ cmd: 'reset' });
  } else if (m.cmd === 'hits') {
    port.postMessage({ cmd: 'hits', pages: site!.hits.filter(isPage).length, assets: site!.hits.filter(h => h.startsWith('/assets/')).length, firstAt });
  } else if (m.cmd === 'close') {
    await site?.close();
    port.close();
  }
});
