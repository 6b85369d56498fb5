// Benchmark of the analysis engine in headless Chromium (Debian's /usr/bin/chromium).
//
//   node bench/engine/run.mjs [runs]
//
// Times extract + runChecks + scoreOf on a generated 2 MB page (5 000 links, 2 000 images), a generated
// 100 KB page (250 links, 60 images) and on the
// fixture pages (in batches of 50, as the browser's clock is coarse), prints median / p90 / min per page
// beside a bare DOMParser parse of the same text, and checks that Chromium reads the fixture pages
// exactly as the jsdom-based golden results say. Targets: the 2 MB page under 60 ms median, and the
// engine at most 1.25× a bare parse of the same text.
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';

const root = new URL('../../', import.meta.url).pathname;
const RUNS = Number(process.argv[2]) || (process.env.BENCH_SMOKE ? 2 : 30);
const TARGET_MS = 60;

const bundle = await build({
  entryPoints: [root + 'bench/engine/entry.ts'], bundle: true, format: 'iife', target: 'es2022', write: false, minify: true,
});
const engineJs = bundle.outputFiles[0].text;

/** A German shop page with the given links and images, text, JSON-LD; padded to the given size. */
function bigPage(size = 2 * 1024 * 1024, maxLinks = 5000, maxImages = 2000) {
  const words = 'Tischlerei Bielefeld Möbel nach Maß Küche Treppe Einbauschrank Eiche Nussbaum Beratung Montage Werkstatt Angebot Festpreis'.split(' ');
  const sentence = i => Array.from({ length: 14 }, (_, k) => words[(i * 7 + k * 3) % words.length]).join(' ') + '.';
  const parts = ['<!doctype html><html lang="de"><head><meta charset="utf-8"><title>Tischlerei Bielefeld – Möbel nach Maß, Küchen und Treppen</title>',
    '<meta name="description" content="Große Auswahl an Möbeln nach Maß aus unserer Tischlerei in Bielefeld. Beratung, Aufmaß und Montage aus einer Hand – jetzt anfragen.">',
    '<meta name="viewport" content="width=device-width, initial-scale=1"><link rel="canonical" href="https://shop.example/">',
    '<script type="application/ld+json">{"@context":"https://schema.org","@graph":[{"@type":"WebSite"},{"@type":"LocalBusiness"}]}</script>',
    '<style>', '.p{margin:0}'.repeat(2000), '</style></head><body><h1>Tischlerei Bielefeld</h1>'];
  let links = 0, images = 0;
  for (let i = 0; links < maxLinks || images < maxImages; i++) {
    parts.push(`<section><h2>Kategorie ${i}</h2><p class="p">${sentence(i)} ${sentence(i + 1)}</p><ul>`);
    for (let k = 0; k < 10 && links < maxLinks; k++, links++) {
      const href = links % 5 === 0 ? `https://partner${links}.example/produkt` : `/produkte/${i}/${k}?farbe=eiche`;
      parts.push(`<li><a href="${href}">${links % 50 === 0 ? 'mehr' : 'Produkt ' + links + ' ' + words[links % words.length]}</a></li>`);
    }
    parts.push('</ul><div class="g">');
    for (let k = 0; k < 4 && images < maxImages; k++, images++) {
      parts.push(images % 3 === 0 ? `<img src="/bilder/${images}.jpg">` : `<img src="/bilder/${images}.jpg" alt="Möbelstück ${images} aus Eiche">`);
    }
    parts.push('</div><script>window.x=1</script></section>');
  }
  parts.push('<footer><a href="/impressum">Impressum</a> <a href="/datenschutz">Datenschutz</a> <a href="tel:+495210">Anrufen</a></footer>');
  const pad = '<p class="p">' + sentence(3) + ' ' + sentence(4) + '</p>';
  const tail = '</body></html>';
  let bytes = Buffer.byteLength(parts.join('\n') + tail);
  for (const padBytes = Buffer.byteLength(pad) + 1; bytes + padBytes <= size; bytes += padBytes) parts.push(pad);
  parts.push(tail);
  return { html: parts.join('\n'), links, images };
}

const big = bigPage();
// A typical page of a small business site: 100 KB, 250 links, 60 images.
const mid = bigPage(100 * 1024, 250, 60);
const sitesDir = root + 'tests/fixtures/sites/';
const fixtures = readdirSync(sitesDir).filter(n => existsSync(sitesDir + n + '/expected.json')).map(name => {
  const golden = JSON.parse(readFileSync(sitesDir + name + '/expected.json', 'utf8'));
  return { name, html: readFileSync(sitesDir + name + '/page.html', 'utf8'), url: golden.url, kw: golden.kw, golden: golden.d };
});

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>bench</title>');
  await page.addScriptTag({ content: engineJs });

  // Chromium's clock ticks in 0.1 ms steps, so a small page is timed in batches of runs.
  const timeIt = ({ html, url, kw, runs, batch }) => {
    const { extract, runChecks, scoreOf } = globalThis.engine;
    const rest = { status: 200, ms: 300, size: html.length, redirects: 0, https: url.startsWith('https:'), xRobots: '',
      robots: { found: true, text: '', blockAll: false }, sitemap: { found: true, url: '', count: 1 }, url, kw };
    const once = () => {
      const d = { ...extract(html, url), ...rest };
      const checks = runChecks(d);
      return { d, checks, ...scoreOf(checks) };
    };
    for (let i = 0; i < 3; i++) once();
    // Samples alternate with a bare parse of the same text, the part that belongs to the browser.
    const t = [];
    const p = [];
    let last;
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      for (let k = 0; k < batch; k++) last = once();
      const t1 = performance.now();
      for (let k = 0; k < batch; k++) new DOMParser().parseFromString(html, 'text/html');
      p.push((performance.now() - t1) / batch);
      t.push((t1 - t0) / batch);
    }
    const med = a => a.sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const parse = med(p);
    const median = med(t);
    const { text, ...markup } = last.d;
    return { median, parse, p90: t[Math.floor(t.length * 0.9)], min: t[0], markup, textLength: text.length, score: last.score };
  };

  const rows = [];
  const bigRes = await page.evaluate(timeIt, { html: big.html, url: 'https://shop.example/', kw: 'Tischlerei Bielefeld', runs: RUNS, batch: 1 });
  rows.push(['generated 2 MB page', big.html.length, bigRes]);
  console.log(`generated page: ${(Buffer.byteLength(big.html) / 1048576).toFixed(2)} MB, ${big.links} links, ${big.images} images;`,
    `engine saw ${bigRes.markup.links.internal + bigRes.markup.links.external} counted links, ${bigRes.markup.images} images, ${bigRes.markup.words} words`);

  const midRes = await page.evaluate(timeIt, { html: mid.html, url: 'https://shop.example/', kw: 'Tischlerei Bielefeld', runs: RUNS, batch: 5 });
  rows.push(['generated 100 KB page', mid.html.length, midRes]);

  let mismatches = 0;
  for (const f of fixtures) {
    const r = await page.evaluate(timeIt, { html: f.html, url: f.url, kw: f.kw, runs: RUNS, batch: 50 });
    rows.push([`fixture ${f.name}`, f.html.length, r]);
    // Chromium's parser must find what jsdom found for the golden file.
    for (const [k, v] of Object.entries(r.markup)) {
      if (['status', 'ms', 'size', 'redirects', 'https', 'xRobots', 'robots', 'sitemap', 'url', 'kw'].includes(k)) continue;
      if (JSON.stringify(v) !== JSON.stringify(f.golden[k])) {
        mismatches++;
        console.log(`  ${f.name}: ${k} differs in Chromium: ${JSON.stringify(v)} vs golden ${JSON.stringify(f.golden[k])}`);
      }
    }
    if (r.textLength !== f.golden.text.length) {
      mismatches++;
      console.log(`  ${f.name}: visible text length ${r.textLength} vs golden ${f.golden.text.length}`);
    }
  }

  console.log(`\n${'page'.padEnd(24)}${'chars'.padStart(10)}${'median ms'.padStart(12)}${'p90 ms'.padStart(10)}${'min ms'.padStart(10)}${'parse only'.padStart(12)}${'× parse'.padStart(9)}`);
  for (const [name, chars, r] of rows) {
    console.log(`${name.padEnd(24)}${String(chars).padStart(10)}${r.median.toFixed(3).padStart(12)}${r.p90.toFixed(3).padStart(10)}${r.min.toFixed(3).padStart(10)}` +
      `${r.parse.toFixed(3).padStart(12)}${(r.median / r.parse).toFixed(2).padStart(9)}`);
  }
  console.log('(parse only: DOMParser on the same text, measured alternately; "× parse" shows what the engine adds to it)');
  const ratio = bigRes.median / TARGET_MS;
  console.log(`\n2 MB page: median ${bigRes.median.toFixed(1)} ms against a target of ${TARGET_MS} ms (ratio ${ratio.toFixed(2)}) – ${ratio < 1 ? 'met' : 'MISSED'}`);
  console.log(`100 KB page: ${midRes.median.toFixed(2)} ms per page (× parse ${(midRes.median / midRes.parse).toFixed(2)}); 2 MB page × parse ${(bigRes.median / bigRes.parse).toFixed(2)} against a target of 1.25`);
  console.log(`fixture records in Chromium vs golden (jsdom): ${mismatches === 0 ? 'identical' : mismatches + ' differences'}`);
  // Other work on the machine slows the browser's parse as much as the engine; read the figures with it.
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map(l => l.toFixed(2)).join(' / ')} (1 / 5 / 15 min)`);
} finally {
  await browser.close();
}
