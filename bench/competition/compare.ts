// The comparison runs its analyses at once: five competitors whose every answer (page,
// robots.txt, sitemap) waits 300 ms should take about as long as one such analysis. In headless
// Chromium with the real companion service, the page's own clock measures from the click on
// "Vergleichen" until the button is back; one competitor and five alternate. Prints the medians
// and their ratio. Target: five within 1.3 × one.
//
//   bench/competition/run [--runs N] [--latency MS]

import { cpus, loadavg } from 'node:os';
import type { Page } from 'playwright-core';
import { analyse, settled, SITE_DIR } from '../../tests/e2e/analysis-stack';
import { RIVALS_DIR } from '../../tests/e2e/competition-stack';
import { launchChromium } from '../../tests/e2e/support/chromium';
import { serveDist } from '../../tests/e2e/support/serve-dist';
import { startService } from '../../tests/e2e/support/service';
import { startWebsite, type Website } from '../../tests/standins/website';

function arg(name: string, def: number): number {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : def;
}
const RUNS = arg('runs', process.env.BENCH_SMOKE ? 1 : 7);
const LATENCY = arg('latency', 300);
const TARGET = 1.3;

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** One comparison of the given addresses; milliseconds by the page's clock. */
async function timeCompare(page: Page, addresses: string[]): Promise<number> {
  await page.fill('#rivals', addresses.join('\n'));
  return page.evaluate(() => new Promise<number>(resolve => {
    const btn = document.getElementById('cmpBtn') as HTMLButtonElement;
    const t0 = performance.now();
    new MutationObserver((_m, obs) => {
      if (!btn.disabled && btn.textContent === 'Vergleichen') {
        obs.disconnect();
        resolve(performance.now() - t0);
      }
    }).observe(btn, { attributes: true, childList: true, characterData: true, subtree: true });
    btn.click();
  }));
}

const service = await startService(['--allow-private']);
const own = await startWebsite(SITE_DIR);
const names = ['meister-sommer', 'schreinerei-brandt', 'holzwerkstatt-krueger', 'einrichtung-vogt', 'meister-sommer'];
const rivals: Website[] = [];
for (const [i, name] of names.entries()) {
  rivals.push(await startWebsite(RIVALS_DIR + name + '/', { host: `127.0.0.${i + 2}`, latency: LATENCY }));
}
const dist = await serveDist({ apiBase: service.base });
const browser = await launchChromium({ args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'] });
try {
  const page = await browser.newPage();
  await page.goto(dist.app);
  await page.waitForSelector('#goForm');
  await analyse(page, own.origin + '/', 'Tischler Bielefeld');
  await page.waitForSelector('#aRes:not([hidden])');
  await settled(page);
  await page.click('.seg button[data-tab="konkurrenz"]');

  const all = rivals.map(r => r.origin + '/');
  // Warm-up: the service's first connections and the page's code paths.
  await timeCompare(page, all.slice(0, 1));
  await timeCompare(page, all);

  const one: number[] = [];
  const five: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    // A different single site each run, so no one origin is favoured.
    one.push(await timeCompare(page, [all[i % all.length]]));
    five.push(await timeCompare(page, all));
  }
  const m1 = median(one);
  const m5 = median(five);
  const ratio = m5 / m1;
  console.log(`comparison benchmark: ${LATENCY} ms per answer, 3 answers per analysis, ${RUNS} runs each`);
  console.log(`machine: ${cpus().length} cores, load ${loadavg().map(x => x.toFixed(2)).join(' ')}`);
  console.log(`one competitor    median ${m1.toFixed(0)} ms   (min ${Math.min(...one).toFixed(0)}, max ${Math.max(...one).toFixed(0)})`);
  console.log(`five competitors  median ${m5.toFixed(0)} ms   (min ${Math.min(...five).toFixed(0)}, max ${Math.max(...five).toFixed(0)})`);
  console.log(`ratio five / one  ${ratio.toFixed(2)} ×   (target ≤ ${TARGET} ×: ${ratio <= TARGET ? 'met' : 'MISSED'})`);
  console.log(`sequential would be about ${(m1 * 5).toFixed(0)} ms (5.00 ×)`);
} finally {
  await browser.close();
  await dist.close();
  for (const r of rivals) await r.close();
  await own.close();
  await service.stop();
}
