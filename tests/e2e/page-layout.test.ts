// The application page in headless Chromium: structure, theme, breakpoints, reduced motion,
// print, and the files the host embeds. Screenshots go to tests/e2e/screens/ (not committed).
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchChromium } from './support/chromium';
import { DIST, serveDist, type DistServer } from './support/serve-dist';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const SCREENS = ROOT + 'tests/e2e/screens/';
const TABS = ['analyse', 'konkurrenz', 'fix', 'settings'] as const;

let browser: Browser;
let srv: DistServer;

beforeAll(async () => {
  if (!existsSync(DIST + 'orvix-ranking/index.html')) execFileSync('node', [ROOT + 'scripts/build-web.mjs']);
  mkdirSync(SCREENS, { recursive: true });
  srv = await serveDist();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await srv?.close();
});

async function open(width: number, height: number, opts: { reducedMotion?: 'reduce' | 'no-preference' } = {}): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height }, reducedMotion: opts.reducedMotion ?? 'no-preference' });
  const errors: string[] = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.goto(srv.app);
  await page.evaluate(() => document.fonts.ready);
  expect(errors).toEqual([]);
  return page;
}

const box = (page: Page, sel: string) =>
  page.$eval(sel, el => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });

describe('at 1440 × 900', () => {
  let page: Page;
  beforeAll(async () => {
    page = await open(1440, 900);
  });
  afterAll(() => page.close());

  test('head', async () => {
    expect(await page.title()).toBe('Orvix Ranking – Kalmundo');
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      manifest: document.querySelector('link[rel=manifest]')?.getAttribute('href'),
      icon: document.querySelector('link[rel=icon]')?.getAttribute('href'),
      touch: document.querySelector('link[rel=apple-touch-icon]')?.getAttribute('href'),
      theme: document.querySelector('meta[name=theme-color]')?.getAttribute('content'),
      robots: document.querySelector('meta[name=robots]')?.getAttribute('content'),
      viewport: document.querySelector('meta[name=viewport]')?.getAttribute('content'),
    }));
    expect(head).toEqual({
      lang: 'de',
      manifest: 'manifest.webmanifest',
      icon: '../assets/appicons/orvix-ranking-180.png',
      touch: '../assets/appicons/orvix-ranking-180.png',
      theme: '#0d0d10',
      robots: 'noindex, nofollow',
      viewport: 'width=device-width,initial-scale=1,viewport-fit=cover',
    });
  });

  test('the frame fills the window; the document does not scroll', async () => {
    const m = await page.evaluate(() => ({
      doc: document.documentElement.scrollHeight,
      app: document.getElementById('app')!.getBoundingClientRect().height,
      tb: document.querySelector('.tb')!.getBoundingClientRect().height,
      foot: document.querySelector('.foot')!.getBoundingClientRect().bottom,
    }));
    expect(m).toEqual({ doc: 900, app: 900, tb: 42, foot: 900 });
  });

  test('initial states', async () => {
    const s = await page.evaluate(() => {
      const hidden = (id: string) => document.getElementById(id)!.hidden && getComputedStyle(document.getElementById(id)!).display === 'none';
      return {
        hidden: ['aRes', 'v-konkurrenz', 'v-fix', 'v-settings', 'cmpProg', 'posCard', 'insCard', 'cmpCard', 'fxSum', 'loading', 'toast', 'dlg'].filter(hidden),
        shown: ['v-analyse', 'aEmpty', 'kEmpty', 'fEmpty'].filter(id => !document.getElementById(id)!.hidden),
        disabled: ['copyBtn', 'pdfBtn'].filter(id => (document.getElementById(id) as HTMLButtonElement).disabled),
        on: [...document.querySelectorAll('.seg button.on')].map(b => b.getAttribute('data-tab')),
        empty: ['scoreCard', 'serpPrev', 'speedCard', 'todo', 'filters', 'checks', 'ins', 'cmpTbl', 'fxList', 'toast', 'report', 'posCard', 'fxSum']
          .filter(id => document.getElementById(id)!.innerHTML.trim() === ''),
        report: getComputedStyle(document.getElementById('report')!).display,
        focus: document.activeElement?.id,
      };
    });
    expect(s.hidden).toHaveLength(12);
    expect(s.shown).toEqual(['v-analyse', 'aEmpty', 'kEmpty', 'fEmpty']);
    expect(s.disabled).toEqual(['copyBtn', 'pdfBtn']);
    expect(s.on).toEqual(['analyse']);
    expect(s.empty).toHaveLength(13);
    expect(s.report).toBe('none');
    expect(s.focus).toBe('url');
  });

  test('elements stand in document order, overlays and report after the frame', async () => {
    const ids = ['kmLogo', 'goForm', 'url', 'kw', 'goBtn', 'copyBtn', 'pdfBtn', 'v-analyse', 'aEmpty', 'aRes', 'scoreCard', 'serpPrev',
      'speedCard', 'copyBtn2', 'todo', 'filters', 'checks', 'v-konkurrenz', 'kw2', 'serpBtn', 'serpCost', 'rivals', 'cmpBtn', 'cmpProg',
      'posCard', 'kEmpty', 'insCard', 'ins', 'cmpCard', 'cmpTbl', 'v-fix', 'ghRepo', 'ghBranch', 'ghBase', 'ghToken', 'ghScan', 'fxSum',
      'fEmpty', 'fxList', 'v-settings', 'serperKey', 'psiKey', 'app', 'loading', 'loadingTxt', 'toast', 'dlg', 'dlgT', 'dlgB', 'dlgNo', 'dlgYes', 'report'];
    const order = await page.evaluate(list => {
      const all = [...document.querySelectorAll('[id]')].map(e => e.id);
      return list.filter(id => all.includes(id)).sort((a, b) => all.indexOf(a) - all.indexOf(b));
    }, ids.filter(i => i !== 'app'));
    expect(order).toEqual(ids.filter(i => i !== 'app'));
    const siblings = await page.evaluate(() => {
      const app = document.getElementById('app')!;
      return ['loading', 'toast', 'dlg', 'report'].every(id => document.getElementById(id)!.parentElement === app.parentElement && !app.contains(document.getElementById(id)));
    });
    expect(siblings).toBe(true);
  });

  test('theme tokens and telling values', async () => {
    const v = await page.evaluate(() => {
      const cs = (sel: string, pseudo?: string) => getComputedStyle(document.querySelector(sel)!, pseudo);
      const root = getComputedStyle(document.documentElement);
      return {
        bg: cs('body').backgroundColor,
        text: cs('body').color,
        body: [cs('body').fontSize, cs('body').lineHeight],
        l2: root.getPropertyValue('--l2').trim(),
        line: root.getPropertyValue('--line').trim(),
        bar: cs('.bar').backgroundColor,
        search: [cs('.search.url').height, cs('.search.url').borderRadius, cs('.search.url').maxWidth, cs('.search.kw').maxWidth],
        on: [cs('.seg button.on').backgroundImage, cs('.seg button.on').fontWeight],
        mbtn: [cs('#goBtn').height, cs('#goBtn').borderRadius, cs('#goBtn').fontSize],
        card: [cs('.empty .steps>div').backgroundColor, cs('.empty .steps>div').borderRadius],
        tbName: cs('.tb .name').fontSize,
        word: cs('#kmLogo .word').height,
        mark: [cs('#kmLogo .mark').height, cs('#kmLogo .mark').opacity],
        heading: {
          family: cs('#aEmpty .h').fontFamily,
          weight: cs('#aEmpty .h').fontWeight,
          transform: cs('#aEmpty .h').textTransform,
          dot: cs('#aEmpty .h', '::before').content,
          dotColour: cs('#aEmpty .h', '::before').color,
        },
        font: document.fonts.check('800 17px Benzin'),
        dots: [...document.querySelectorAll('.tb .l i')].map(i => getComputedStyle(i).backgroundColor),
      };
    });
    expect(v).toEqual({
      bg: 'rgb(13, 13, 16)',
      text: 'rgb(245, 245, 247)',
      body: ['12.5px', '18.125px'],
      l2: '#B48AF7',
      line: 'rgba(255,255,255,.08)',
      bar: 'rgb(28, 28, 30)',
      search: ['34px', '10px', '440px', '300px'],
      on: ['linear-gradient(rgb(180, 138, 247), rgb(143, 91, 234))', '600'],
      mbtn: ['34px', '10px', '12.5px'],
      card: ['rgb(22, 22, 24)', '10px'],
      tbName: '13px',
      word: '14px',
      mark: ['11px', '0'],
      heading: { family: 'Benzin, "Helvetica Neue", Arial, "Liberation Sans", sans-serif', weight: '800', transform: 'lowercase', dot: '"."', dotColour: 'rgb(133, 103, 171)' },
      font: true,
      dots: ['rgb(255, 95, 87)', 'rgb(254, 188, 46)', 'rgb(40, 200, 64)'],
    });
  });

  test('every field has a label or a title; body text contrast passes AA', async () => {
    const r = await page.evaluate(() => {
      const unlabelled = [...document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')]
        .filter(f => !(f.labels?.length || f.title || f.getAttribute('aria-label')))
        .map(f => f.id);
      const rgb = (c: string) => c.match(/[\d.]+/g)!.slice(0, 3).map(Number);
      const lum = (c: string) => {
        const [r, g, b] = rgb(c).map(v => {
          const s = v / 255;
          return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const ratio = (a: string, b: string) => {
        const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
        return (hi + 0.05) / (lo + 0.05);
      };
      const bg = getComputedStyle(document.body).backgroundColor;
      const card = getComputedStyle(document.querySelector('.empty .steps>div')!).backgroundColor;
      const muted = getComputedStyle(document.querySelector('#aEmpty')!).color;
      return { unlabelled, main: ratio(getComputedStyle(document.body).color, bg), muted: ratio(muted, bg), mutedOnCard: ratio(muted, card) };
    });
    expect(r.unlabelled).toEqual([]);
    expect(r.main).toBeGreaterThanOrEqual(4.5);
    expect(r.muted).toBeGreaterThanOrEqual(4.5);
    expect(r.mutedOnCard).toBeGreaterThanOrEqual(4.5);
  });

  test('the logo turns to the monogram on hover and back on leaving', async () => {
    await page.hover('#kmLogo');
    await page.waitForTimeout(1000);
    const turned = await page.evaluate(() => ({
      cls: document.getElementById('kmLogo')!.className,
      word: getComputedStyle(document.querySelector('#kmLogo .word')!).opacity,
      mark: getComputedStyle(document.querySelector('#kmLogo .mark')!).opacity,
    }));
    expect(turned).toEqual({ cls: 'logo km-logo spin', word: '0', mark: '1' });
    await page.mouse.move(700, 500);
    await page.waitForTimeout(1000);
    const back = await page.evaluate(() => ({
      cls: document.getElementById('kmLogo')!.className,
      word: getComputedStyle(document.querySelector('#kmLogo .word')!).opacity,
      mark: getComputedStyle(document.querySelector('#kmLogo .mark')!).opacity,
    }));
    expect(back).toEqual({ cls: 'logo km-logo unspin', word: '1', mark: '0' });
  });

  test('a primary button sparkles and bursts on click', async () => {
    const lit = () =>
      page.$eval('#goBtn', btn => {
        const c = btn.parentElement!.querySelector('canvas')!;
        const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
        return { n, w: c.width, cssW: c.getBoundingClientRect().width, btnW: btn.getBoundingClientRect().width };
      });
    await page.$eval('#goForm', f => f.addEventListener('submit', e => e.preventDefault(), { capture: true }));
    await page.waitForTimeout(1500);
    const idle = await lit();
    expect(idle.cssW).toBeCloseTo(idle.btnW + 52, 0);
    expect(idle.n).toBeGreaterThan(0);
    await page.click('#goBtn');
    await page.waitForTimeout(100);
    const burst = await lit();
    expect(burst.n).toBeGreaterThan(idle.n);
  });

  test('links with data-ext open outside and never navigate the page', async () => {
    await page.evaluate(() => {
      (window as unknown as { opened: unknown[] }).opened = [];
      window.open = (...a: unknown[]) => {
        (window as unknown as { opened: unknown[] }).opened.push(a);
        return null;
      };
    });
    await page.click('.foot a');
    await page.click('#kmLogo');
    await page.waitForTimeout(200);
    expect(page.url()).toBe(srv.app);
    expect(await page.evaluate(() => (window as unknown as { opened: unknown[] }).opened)).toEqual([
      ['https://kalmundo.de', '_blank', 'noopener'],
      ['https://kalmundo.de', '_blank', 'noopener'],
    ]);
    await page.mouse.move(700, 500);
  });

  test('a button first drawn in a hidden view gets its canvas size once shown', async () => {
    const size = () =>
      page.$eval('#serpBtn', btn => {
        const c = btn.parentElement!.querySelector('canvas')!;
        return { bitmap: c.width, css: c.getBoundingClientRect().width, btn: btn.getBoundingClientRect().width };
      });
    expect((await size()).bitmap).toBe(0);
    await page.click('.seg [data-tab=konkurrenz]');
    await page.waitForTimeout(300);
    const shown = await size();
    expect(shown.css).toBeCloseTo(shown.btn + 52, 0);
    expect(shown.bitmap).toBe(Math.round(shown.css)); // pixel ratio 1 here
    await page.click('.seg [data-tab=analyse]');
  });

  test('screenshots of every tab', async () => {
    for (const tab of TABS) {
      await page.click(`.seg [data-tab=${tab}]`);
      expect(await page.$eval(`#v-${tab}`, v => !(v as HTMLElement).hidden)).toBe(true);
      await page.screenshot({ path: `${SCREENS}page-1440-${tab}.png` });
    }
  });
});

describe('narrow windows', () => {
  test('900 px: every view in one column', async () => {
    const page = await open(900, 800);
    for (const tab of TABS.filter(t => t !== 'analyse')) {
      await page.click(`.seg [data-tab=${tab}]`);
      const cols = await page.$$eval(`#v-${tab} .grid2 > .col`, cs => cs.map(c => {
        const r = c.getBoundingClientRect();
        return { x: r.x, top: r.top, bottom: r.bottom, w: r.width };
      }));
      expect(cols).toHaveLength(2);
      expect(cols[1].x).toBe(cols[0].x);
      expect(cols[1].w).toBe(cols[0].w);
      expect(cols[1].top).toBeGreaterThanOrEqual(cols[0].bottom);
      await page.screenshot({ path: `${SCREENS}page-900-${tab}.png` });
    }
    await page.close();
  });

  test('700 px: the whole page scrolls, fields on lines of their own, no dots or version', async () => {
    const page = await open(700, 600);
    await page.click('.seg [data-tab=fix]');
    const m = await page.evaluate(() => ({
      docH: document.scrollingElement!.scrollHeight,
      viewOverflow: getComputedStyle(document.getElementById('v-fix')!).overflowY,
      ver: getComputedStyle(document.querySelector('.tb .ver')!).display,
      dots: getComputedStyle(document.querySelector('.tb .l')!).display,
    }));
    expect(m.docH).toBeGreaterThan(600);
    expect(m.viewOverflow).toBe('visible');
    expect([m.ver, m.dots]).toEqual(['none', 'none']);
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => window.scrollY)).toBeGreaterThan(0);

    const url = await box(page, '.search.url');
    const kw = await box(page, '.search.kw');
    const go = await box(page, '#goBtn');
    const bar = await box(page, '.bar');
    expect(kw.y).toBeGreaterThanOrEqual(url.y + url.h);
    expect(go.y).toBeGreaterThanOrEqual(kw.y + kw.h);
    expect(url.w).toBe(bar.w - 28);
    expect(kw.w).toBe(bar.w - 28);
    await page.screenshot({ path: `${SCREENS}page-700-fix.png`, fullPage: true });
    await page.close();
  });
});

describe('reduced motion', () => {
  test('the logo does not turn and no button sparkles, not even after a click', async () => {
    const page = await open(1440, 900, { reducedMotion: 'reduce' });
    await page.$eval('#goForm', f => f.addEventListener('submit', e => e.preventDefault(), { capture: true }));
    await page.hover('#kmLogo');
    await page.click('#goBtn');
    await page.waitForTimeout(1000);
    const s = await page.evaluate(() => {
      const painted = [...document.querySelectorAll<HTMLCanvasElement>('.magic canvas')].map(c => {
        const d = c.getContext('2d')!.getImageData(0, 0, Math.max(c.width, 1), Math.max(c.height, 1)).data;
        return d.some((v, i) => i % 4 === 3 && v > 0);
      });
      return {
        cls: document.getElementById('kmLogo')!.className,
        flip: getComputedStyle(document.querySelector('#kmLogo .flip')!).transform,
        word: getComputedStyle(document.querySelector('#kmLogo .word')!).opacity,
        canvases: painted.length,
        painted: painted.filter(Boolean).length,
      };
    });
    expect(s).toEqual({ cls: 'logo km-logo', flip: 'none', word: '1', canvases: 5, painted: 0 });
    await page.close();
  });
});

describe('print', () => {
  test('only the report prints; frame and overlays do not, even when shown', async () => {
    const page = await open(1440, 900);
    await page.evaluate(() => {
      for (const id of ['loading', 'toast', 'dlg']) document.getElementById(id)!.hidden = false;
      document.getElementById('report')!.innerHTML = '<h1>Bericht</h1>';
    });
    await page.emulateMedia({ media: 'print' });
    const p = await page.evaluate(() => {
      const shown = (id: string) => getComputedStyle(document.getElementById(id)!).display !== 'none';
      return {
        printed: ['app', 'loading', 'toast', 'dlg', 'report'].filter(shown),
        bg: getComputedStyle(document.body).backgroundColor,
        text: document.body.innerText.trim(),
      };
    });
    expect(p).toEqual({ printed: ['report'], bg: 'rgb(255, 255, 255)', text: 'Bericht' });
    const pdf = await page.pdf({ preferCSSPageSize: true });
    expect(pdf.subarray(0, 4).toString()).toBe('%PDF');
    await page.close();
  });
});

describe('what the host embeds', () => {
  test('the page is self-contained: it loads nothing but the manifest and its icon', async () => {
    const page = await browser.newPage();
    const requested: string[] = [];
    page.on('request', r => requested.push(r.url().replace(srv.url, '/')));
    await page.goto(srv.url); // the start page replaces itself with the application page
    await page.waitForURL('**/orvix-ranking/index.html');
    await page.evaluate(() => document.fonts.ready);
    const own = requested.filter(u => !u.startsWith('data:'));
    expect(own.filter(u => !['/', '/orvix-ranking/index.html', '/orvix-ranking/manifest.webmanifest', '/assets/appicons/orvix-ranking-180.png'].includes(u))).toEqual([]);
    // The start page replaced itself: going back never returns to it.
    await page.goBack();
    expect(page.url()).not.toBe(srv.url);
    await page.close();
  });

  test('manifest members in their order', () => {
    const text = readFileSync(DIST + 'orvix-ranking/manifest.webmanifest', 'utf8');
    const m = JSON.parse(text);
    expect(Object.keys(m)).toEqual(['name', 'short_name', 'id', 'start_url', 'scope', 'display', 'background_color', 'theme_color', 'lang', 'description', 'icons']);
    expect(m.icons).toEqual([
      { src: '../assets/appicons/orvix-ranking-512.png', sizes: '512x512', type: 'image/png', purpose: 'any' },
      { src: '../assets/appicons/orvix-ranking-180.png', sizes: '180x180', type: 'image/png' },
    ]);
    expect(m.description).toBe('Orvix Ranking – Kalmundo');
  });

  test.each([
    ['assets/appicons/orvix-ranking-180.png', 180, 180],
    ['assets/appicons/orvix-ranking-512.png', 512, 512],
    ['assets/logo-mark-white.png', 291, 64],
  ])('%s is a %i × %i PNG', (rel, w, h) => {
    const png = readFileSync(DIST + rel);
    expect(png.subarray(1, 4).toString()).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([w, h]);
  });

  test('the start page', () => {
    const html = readFileSync(DIST + 'index.html', 'utf8');
    expect(html).toContain('<title>Orvix Ranking</title>');
    expect(html).toContain('html,body{margin:0;background:#181818}');
    expect(html).toContain("location.replace('orvix-ranking/index.html')");
  });
});

// Every button of every view, as the fonts of this machine draw it: no label may run out of
// its box (on Linux, Arial and Helvetica must resolve to the metric-compatible Liberation Sans).
describe.each([1440, 960])('button labels at %i px', width => {
  let page: Page;
  beforeAll(async () => {
    page = await open(width, 900);
  });
  afterAll(() => page.close());

  test.each(TABS)('view %s', async tab => {
    await page.click(`.tabs [data-tab="${tab}"]`);
    const over = await page.evaluate(() => {
      const out: string[] = [];
      for (const b of document.querySelectorAll<HTMLElement>('button')) {
        if (!b.offsetParent || !b.textContent?.trim()) continue;
        const cs = getComputedStyle(b);
        const inner = b.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        const range = document.createRange();
        range.selectNodeContents(b);
        const label = range.getBoundingClientRect().width;
        if (label > inner + 0.5 || b.scrollWidth > b.clientWidth) out.push(`${b.id || b.textContent.trim()}: ${label.toFixed(1)} > ${inner.toFixed(1)}`);
      }
      return out;
    });
    expect(over).toEqual([]);
  });

  test('the sans-serif face is Liberation Sans, not a wider stand-in', async () => {
    const fams = await page.evaluate(() => [getComputedStyle(document.body).fontFamily, getComputedStyle(document.querySelector('.serp') ?? document.body).fontFamily]);
    expect(fams.join(' ')).toContain('Liberation Sans');
  });
});
