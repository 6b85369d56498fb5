// A generated website of many pages for the site audit, served on loopback, with the faults
// across pages planted once each. Counts every request as it arrives; an optional latency
// delays every answer (the benchmark's "50 ms per page").

import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface CrawlSite {
  origin: string;
  /** Paths in the order their requests arrived. */
  hits: string[];
  /** Pages served as HTML with status 200 (what an audit finds and checks). */
  pages: number;
  latency: number;
  close(): Promise<void>;
}

interface Answer {
  status: number;
  type: string;
  body: string;
  headers?: Record<string, string>;
  /** Grown to a real page's size when served, so 10 000 pages do not sit in memory at once. */
  grow?: { n: number; count: number };
}

const page = (title: string | null, links: string[], extra = '', desc: string | null = `${title} – Möbel und Küchen vom Meister aus Bielefeld.`) =>
  `<!doctype html><html lang="de"><head>${title === null ? '' : `<title>${title}</title>`}` +
  `${desc === null ? '' : `<meta name="description" content="${desc}">`}${extra}</head>` +
  `<body><h1>${title ?? 'Ohne'}</h1><p>Tischlerei Holz fertigt Möbel nach Maß.</p>` +
  links.map(l => `<a href="${l}">${l}</a>`).join(' ') + '</body></html>';

/**
 * `count` numbered pages /seite-1 … /seite-N, each linked from its neighbours, plus the planted
 * faults: two titles and two descriptions that differ only in case or blanks, links to a 404 and
 * a 500, a redirect chain of two hops, a noindex page and a robots-blocked page in the sitemap,
 * a page only in the sitemap, a page only linked, a canonical to the noindex page, a page without
 * title and description, a PDF, mail, script and foreign links; with `big`, a page of 9 MiB.
 */
export function siteAnswers(count: number, origin: string, big = false, real = false): Map<string, Answer> {
  const html = (body: string, status = 200, headers?: Record<string, string>): Answer => ({ status, type: 'text/html; charset=utf-8', body, headers });
  const m = new Map<string, Answer>();
  const numbered = Array.from({ length: count }, (_, i) => `/seite-${i + 1}`);
  const half = Math.ceil(count / 2);
  m.set('/robots.txt', { status: 200, type: 'text/plain', body: `User-agent: *\nDisallow: /intern/\nAllow: /intern/offen\n\nSitemap: ${origin}/sitemap_index.xml\n` });
  m.set('/sitemap_index.xml', { status: 200, type: 'application/xml', body:
    `<?xml version="1.0" encoding="UTF-8"?><sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">` +
    `<sitemap><loc>${origin}/sitemap-1.xml</loc></sitemap><sitemap><loc>${origin}/sitemap-2.xml</loc></sitemap></sitemapindex>` });
  const urlset = (paths: string[]) => `<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">` +
    paths.map(p => `<url><loc>${origin}${p}</loc></url>`).join('') + '</urlset>';
  m.set('/sitemap-1.xml', { status: 200, type: 'application/xml', body: urlset(['/', ...numbered.slice(0, half)]) });
  m.set('/sitemap-2.xml', { status: 200, type: 'application/xml', body: urlset([...numbered.slice(half), '/intern/geheim', '/noindex', '/vergessen', '/kanon', '/ohne']) });

  m.set('/', html(page('Tischlerei Holz – Möbel nach Maß in Bielefeld', [
    '/seite-1', 'seite-2#oben', '/seite-2?utm_source=newsletter', '/alt', '/kaputt', '/fehler', '/extra', '/kanon', '/ohne',
    '/preisliste.pdf', '/intern/plan', 'mailto:info@tischlerei-holz.de', 'javascript:void(0)', 'https://fremde-seite.example/', '#kontakt',
  ])));
  numbered.forEach((p, i) => {
    const n = i + 1;
    const links = ['/', numbered[i - 1], numbered[i + 1]].filter((l): l is string => !!l);
    let title = `Seite ${n} – Tischlerei Holz Bielefeld`;
    let desc = `Seite ${n}: Möbel, Küchen und Treppen vom Tischlermeister aus Bielefeld.`;
    if (n === 3) title = 'Küchen nach Maß | Tischlerei Holz';
    if (n === 4) title = '  küchen nach maß |  TISCHLEREI holz ';
    if (n === 5 || n === 6) desc = n === 5 ? 'Treppen aus Eiche, Buche und Nussbaum.' : 'treppen aus eiche,  buche und nussbaum.';
    if (n === 7) links.push('/kaputt');
    m.set(p, { ...html(page(title, links, '', desc)), ...(real && { grow: { n, count } }) });
  });
  m.set('/alt', { status: 301, type: 'text/html', body: '', headers: { location: '/zwischen' } });
  m.set('/zwischen', { status: 302, type: 'text/html', body: '', headers: { location: '/seite-2' } });
  m.set('/fehler', html(page('Serverfehler', []), 500));
  m.set('/extra', html(page('Extra-Seite – nur verlinkt', big ? ['/', '/riesig'] : ['/'])));
  // Past the service's 8 MiB cap: the audit must say that only the beginning was read.
  if (big) m.set('/riesig', html(page('Riesige Seite', ['/'], '', 'Eine sehr lange Seite.').replace('</body>', '<p>Holz.</p>'.repeat(800_000) + '</body>')));
  m.set('/noindex', html(page('Interne Preisliste', ['/'], '<meta name="robots" content="noindex">')));
  m.set('/vergessen', html(page('Vergessene Seite', ['/'])));
  m.set('/kanon', html(page('Kanon-Seite', ['/'], `<link rel="canonical" href="${origin}/noindex">`)));
  m.set('/ohne', html(page(null, ['/'], '', null)));
  m.set('/intern/geheim', html(page('Geheim', [])));
  if (real) {
    m.set('/assets/site.css', { status: 200, type: 'text/css', body: 'body{margin:0}'.repeat(500) });
    m.set('/assets/app.js', { status: 200, type: 'text/javascript', body: 'void 0;'.repeat(2000) });
    for (const img of ['logo.png', ...Array.from({ length: 20 }, (_, i) => `bild-${i}.jpg`)]) m.set('/assets/' + img, { status: 200, type: 'image/jpeg', body: 'x'.repeat(20_000) });
  }
  m.set('/preisliste.pdf', { status: 200, type: 'application/pdf', body: '%PDF-1.4\n%…\n' });
  return m;
}

const WORDS = 'Tischlerei Holz fertigt Möbel Küchen Treppen Türen nach Maß aus Eiche Buche Nussbaum für Bielefeld und Umgebung mit Beratung Aufmaß Montage'.split(' ');

// The parts of a grown page that do not depend on its number, built once: a benchmark's site
// must not spend its own single thread building pages, or it measures itself.
const HEAD = '<link rel="stylesheet" href="/assets/site.css"><script src="/assets/app.js" defer></script>' +
  `<style>${'.c{margin:0 auto;padding:1rem 2rem;color:#333;font:16px/1.5 sans-serif}'.repeat(20)}</style>`;
const DATA_LAYER = `<script>window.dataLayer=${JSON.stringify(Array.from({ length: 30 }, (_, i) => ({ e: 'view', i })))}</script>`;
const WORD_RUNS = WORDS.map((_, r) => Array.from({ length: 120 }, (_, w) => WORDS[(r + w) % WORDS.length]).join(' '));
// Kept as bytes: encoding 100 KB of text per answer would cost the site more than its pages.
const paragraphs: { bytes: Buffer; length: number }[] = [];
const paragraph = (i: number, r: number) => {
  const key = i * WORDS.length + r;
  if (!paragraphs[key]) {
    const text = `<div class="c row-${i}"><h2>Abschnitt ${i + 1}</h2><p>${WORD_RUNS[r]}.</p>` +
      (i % 5 === 0 ? `<img src="/assets/bild-${i % 20}.jpg" alt="Bild ${i}" width="640" height="480">` : '') + '</div>';
    paragraphs[key] = { bytes: Buffer.from(text), length: text.length };
  }
  return paragraphs[key];
};

/**
 * A numbered page grown to the size of a real one (50–200 KB, by its number): a navigation of
 * 40 pages, inline style and script, the site's shared images, script and style sheet, and
 * paragraphs of text. Deterministic, so every run serves the same bytes.
 */
function realSized(body: string, n: number, count: number): Buffer {
  const target = 50_000 + ((n * 7919) % 150) * 1000;
  const nav = Array.from({ length: 40 }, (_, i) => ((n + i * 13) % count) + 1)
    .map(k => `<li class="nav-item"><a class="nav-link" href="/seite-${k}">Seite ${k}</a></li>`).join('');
  const top = `<header><img src="/assets/logo.png" alt="Logo"><nav><ul>${nav}</ul></nav></header>`;
  const parts: Buffer[] = [];
  let size = body.length + HEAD.length + top.length;
  for (let i = 0; size < target; i++) {
    const p = paragraph(i, (n + i * 7) % WORDS.length);
    parts.push(p.bytes);
    size += p.length;
  }
  const head = body.indexOf('</head>');
  const open = body.indexOf('<body>') + '<body>'.length;
  const close = body.lastIndexOf('</body>');
  return Buffer.concat([
    Buffer.from(body.slice(0, head) + HEAD + body.slice(head, open) + top),
    ...parts,
    Buffer.from(body.slice(open, close) + DATA_LAYER + body.slice(close)),
  ]);
}

export async function startCrawlSite(opts: { count?: number; latency?: number; big?: boolean; real?: boolean } = {}): Promise<CrawlSite> {
  const hits: string[] = [];
  let answers = new Map<string, Answer>();
  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    hits.push(path);
    if (site.latency > 0) await new Promise(r => setTimeout(r, site.latency));
    const a = answers.get(path) ?? { status: 404, type: 'text/html; charset=utf-8', body: '<!doctype html><title>Nicht gefunden</title><h1>404</h1>' };
    const body = a.grow ? realSized(a.body, a.grow.n, a.grow.count) : a.body;
    res.writeHead(a.status, { 'content-type': a.type, 'content-length': Buffer.byteLength(body), ...a.headers }).end(body);
  };
  const server = createServer((req, res) => { void handle(req, res); });
  await new Promise<void>(r => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  answers = siteAnswers(opts.count ?? 46, origin, opts.big, opts.real);
  const pages = [...answers.entries()].filter(([, a]) => a.status === 200 && a.type.startsWith('text/html')).length;
  const site: CrawlSite = {
    origin, hits, pages, latency: opts.latency ?? 0,
    close: () => new Promise(r => { server.closeAllConnections(); server.close(() => r()); }),
  };
  return site;
}
