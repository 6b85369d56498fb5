// What the history benchmark loads into the browser: the history card and its store, and
// generators for an analysis result and a site audit of a given size.
import { historyDb, recordAnalysis, recordAudit, renderHistory } from '../../web/history/card';
import { S } from '../../web/frame/state';
import type { SiteAudit, SitePage } from '../../web/engine/site/types';
import type { AnalysisResult } from '../../web/engine/types';

function page(origin: string, i: number): SitePage {
  return {
    url: `${origin}/seite-${i}`, status: 200, note: '', checked: true,
    title: `Tischlerei Bielefeld – Seite ${i} über Möbel nach Maß`, desc: `Beschreibung der Seite ${i}: Möbel, Küchen und Treppen nach Maß aus Bielefeld.`,
    noindex: false, canonical: `${origin}/seite-${i}`, score: 60 + (i % 40),
    pts: { tech: [40, 50], content: [30, 40], kw: [10, 20], social: [5, 10] },
    worst: { title: 'Meta-Beschreibung', found: 'Zu kurz (40 Zeichen)', status: 'warn' },
    links: Array.from({ length: 20 }, (_, k) => `${origin}/seite-${(i + k * 37) % 1000}`),
    via: 'link', depth: 1 + (i % 5),
  };
}

function audit(origin: string, n: number, at: number): SiteAudit {
  const pages = Array.from({ length: n }, (_, i) => page(origin, i));
  return {
    start: origin + '/', host: new URL(origin).host, kw: 'Tischler Bielefeld', at, limit: n, pages, redirects: [],
    sitemap: pages.map(p => p.url), blocked: [], requests: n, complete: true, cancelled: false, notes: [],
    findings: ['broken', 'chains', 'dupTitle', 'dupDesc', 'missing', 'sitemapBad', 'canonical', 'notInSitemap', 'orphans'].map((id, k) => ({
      id, status: k % 3 ? 'ok' : 'warn', title: `Befund ${id}`, found: `${k} Seiten`, fix: 'Beheben', gain: 'Bringt viel',
      items: k % 3 ? [] : pages.slice(0, 40).map(p => ({ url: p.url, detail: 'doppelt', refs: p.links.slice(0, 5) })),
    })),
    score: 72,
  };
}

function result(base: AnalysisResult, at: number): AnalysisResult {
  return { ...base, at, checks: base.checks.map((c, i) => ({ ...c, status: (i + at) % 5 ? c.status : 'warn' })) };
}

/** Resolves once the next frame has been drawn: the task after its animation-frame callbacks. */
const painted = () => new Promise<void>(ok => requestAnimationFrame(() => setTimeout(ok, 0)));

(globalThis as Record<string, unknown>).hist = { historyDb, recordAnalysis, recordAudit, renderHistory, painted, S, audit, result };
