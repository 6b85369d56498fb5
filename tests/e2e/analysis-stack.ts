// Everything one analysis needs in headless Chromium, all on loopback: the page from dist/,
// the companion service (loopback targets allowed), the craft-business fixture site, and the
// PageSpeed stand-in. Chromium resolves the API's host name to the stand-in and resolves no
// other name at all, so nothing leaves the machine and the page calls the API unchanged.

import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium } from './support/chromium';
import { serveDist, type DistServer } from './support/serve-dist';
import { startWebsite, type Website } from '../standins/website';
import { PSI_HOST, startPagespeed, type Pagespeed } from '../standins/pagespeed';

export const SITE_DIR = fileURLToPath(new URL('../fixtures/site-handwerk/', import.meta.url));

export interface Stack {
  site: Website;
  psi: Pagespeed;
  dist: DistServer;
  browser: Browser;
  close(): Promise<void>;
  /** A fresh browser context with the application page loaded. */
  open(): Promise<{ ctx: BrowserContext; page: Page }>;
}

/**
 * `serviceBase` (or ORVIX_E2E_SERVICE) uses a service that is already running instead of
 * starting the built one.
 */
export async function startStack(opts: { serviceBase?: string } = {}): Promise<Stack> {
  const running = opts.serviceBase ?? process.env.ORVIX_E2E_SERVICE;
  // The page server first: the service answers pages of its origin only (the page's POSTs name it).
  let apiBase = running ?? '';
  const dist = await serveDist({ apiBase: () => apiBase });
  const service = running
    ? { base: running, stop: async () => {} }
    : await (await import('./support/service')).startService([
        '--allow-private',
        '--allowed-origins',
        new URL(dist.url).origin,
      ]);
  apiBase = service.base;
  const site = await startWebsite(SITE_DIR);
  const psi = await startPagespeed({ tls: true });
  const browser = await launchChromium({
    args: [`--host-resolver-rules=MAP ${PSI_HOST} 127.0.0.1:${psi.port}, EXCLUDE 127.0.0.1, MAP * ~NOTFOUND`],
  });
  const open = async () => {
    // The stand-in's certificate is made up on the spot; it only ever answers on loopback.
    const ctx = await browser.newContext({ ignoreHTTPSErrors: true, locale: 'de-DE', timezoneId: 'Europe/Berlin' });
    await ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(dist.url).origin });
    const page = await ctx.newPage();
    await page.goto(dist.app);
    await page.waitForSelector('#goForm');
    return { ctx, page };
  };
  return {
    site, psi, dist, browser, open,
    async close() {
      await browser.close();
      await dist.close();
      await psi.close();
      await site.close();
      await service.stop();
    },
  };
}

/** Types address and term and presses Enter in the search-term field. */
export async function analyse(page: Page, url: string, kw = ''): Promise<void> {
  await page.fill('#url', url);
  await page.fill('#kw', kw);
  await page.press('#kw', 'Enter');
}

/** Waits until the busy overlay has come and gone (or never came, for a refused address). */
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() => (document.getElementById('loading') as HTMLElement).hidden);
}
