// Bundled by the report tests and run inside the printing engine: builds a report of
// constructed results with the real check catalogue and puts it into the page's `report`.
// The hostile case: a 500-character title, a 200-character host, markup in every text,
// 40 checks (the catalogue plus the speed test) and five competitors.

import { runChecks } from '../../../web/engine/checks';
import { scoreOf } from '../../../web/engine/score';
import { addSpeedChecks } from '../../../web/engine/checks';
import type { AnalysisResult, PageRecord } from '../../../web/engine/types';
import { METRICS } from '../../../web/competition/metrics';
import { reportHtml } from '../../../web/report/report';
import { splitTablesForPrint } from '../../../web/report/paginate';

const MARKUP = '<b onmouseover="alert(1)">fett</b><script>window.__ran = true</script><img src=x onerror="window.__ran = true">';

function record(url: string, over: Partial<PageRecord> = {}): PageRecord {
  return {
    title: 'Tischlerei Holzmann – Möbel nach Maß in Bielefeld', desc: 'Möbel und Küchen vom Meister.',
    robotsMeta: '', viewport: 'width=device-width', lang: 'de', canonical: null,
    og: { title: null, desc: null, image: null, url: null }, twitter: null, favicon: false,
    h1: ['Tischler Bielefeld'], h2: ['Leistungen'], schema: [], microdata: 0, images: 4, imgNoAlt: ['a.jpg'],
    imgAltTexts: [], mixed: 0, tel: true, impressum: true, datenschutz: false,
    links: { internal: 12, external: 2, generic: 1 }, words: 640, first100: '', text: 'Tischler Bielefeld Möbel',
    firstP: 'Möbel nach Maß.', status: 200, ms: 180, size: 24000, redirects: 0, https: url.startsWith('https:'),
    xRobots: '', robots: { found: true, text: '', blockAll: false }, sitemap: { found: false, url: '', count: 0 },
    url, kw: 'Tischler Bielefeld',
    ...over,
  };
}

function analysed(url: string, over: Partial<PageRecord> = {}, speed = false): AnalysisResult {
  const d = record(url, over);
  const checks = runChecks(d);
  const res: AnalysisResult = {
    url, at: new Date(2025, 11, 31, 16, 45).getTime(), kw: d.kw, d, checks,
    speed: speed ? { perf: 61, lcp: 3.4, fcp: 1.9, cls: 0.04, tbt: 420 } : null, ...scoreOf(checks),
  };
  if (speed) addSpeedChecks(res);
  return res;
}

function hostile(): Parameters<typeof reportHtml>[0] {
  // Labels of 63 characters at most; four of them and a top-level domain make 200 characters.
  const label = (c: string) => c.repeat(48);
  const longHost = ['a', 'b', 'c', 'd'].map(label).join('.') + '.de';
  const url = `https://${longHost}/leistungen/${'x'.repeat(120)}?q=${encodeURIComponent(MARKUP)}`;
  const title = ('Tischlerei ' + MARKUP + ' ').repeat(20).slice(0, 500);
  const res = analysed(url, { title, desc: MARKUP, kw: 'Tischler ' + MARKUP, h1: [MARKUP] }, true);
  for (const c of res.checks) c.found = c.found + ' ' + MARKUP;
  res.checks[0].title = MARKUP + ' ' + 'Sehr-langer-Prüfpunkt-ohne-Leerzeichen-'.repeat(6);
  const rivals = [1, 2, 3, 4, 5].map(i =>
    analysed(`https://konkurrenz-${i}-${'m'.repeat(40)}.de/`, { words: 400 * i, ms: 90 * i, kw: res.kw }),
  );
    const list = rivals.map((r, i) => ({ pos: i + 1, title: MARKUP, link: r.url, host: new URL(r.url).hostname }));
  return { res, serp: { kw: res.kw, list, mine: 42, me: longHost }, rivals, metrics: METRICS };
}

/** An agency's logo drawn here: a 240 × 80 PNG in one colour, so the test can find it in the PDF. */
function agencyLogo(): string {
  const c = document.createElement('canvas');
  c.width = 240;
  c.height = 80;
  const g = c.getContext('2d')!;
  g.fillStyle = '#1b7f3a';
  g.fillRect(0, 0, 240, 80);
  return c.toDataURL('image/png');
}

/** The hostile report as an agency prints it: its name, contact line and logo instead of ours. */
function agency(): Parameters<typeof reportHtml>[0] {
  return { ...hostile(), agency: { name: 'Webagentur Muster', contact: 'muster-web.de · 0521 987654', logo: agencyLogo() } };
}

declare global {
  interface Window {
    orvixReportScenario(name: 'hostile' | 'agency'): number;
    __ran?: boolean;
  }
}

/** Fills `report` and answers the number of checks in it. */
window.orvixReportScenario = name => {
  const input = name === 'agency' ? agency() : hostile();
  const el = document.getElementById('report')!;
  el.innerHTML = reportHtml(input);
  // As "PDF-Bericht" does before it prints.
  splitTablesForPrint(el);
  return input.res.checks.length;
};
