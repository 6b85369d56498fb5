// History entries built from the view tests' constructed results.

import type { SiteAudit, SiteFinding } from '../../../web/engine/site/types';
import type { AnalysisResult, Check } from '../../../web/engine/types';
import type { AnalysisEntry, AuditEntry, FixEntry } from '../../../web/history/types';
import { result } from '../analysis/view-fixtures';

export { chk, loadPage } from '../analysis/view-fixtures';

export const SITE = 'https://www.holzmann-tischlerei.de';
export const DAY = 86_400_000;
export const T0 = new Date(2026, 0, 5, 9, 7).getTime();

export function analysis(checks: Check[], at: number, over: Partial<AnalysisResult> = {}): AnalysisEntry {
  const res = result(checks, { at, ...over });
  return { kind: 'analysis', site: new URL(res.url).origin, at, res, after: null };
}

export function finding(id: string, status: SiteFinding['status']): SiteFinding {
  return { id, status, title: `Befund ${id}`, found: `${id} gefunden`, fix: 'Tun', gain: 'Bringt', items: [] };
}

export function audit(at: number, findings: SiteFinding[], over: Partial<SiteAudit> = {}): AuditEntry {
  const a: SiteAudit = {
    start: SITE + '/', host: 'holzmann-tischlerei.de', kw: '', at, limit: 200, pages: [], redirects: [], sitemap: [], blocked: [],
    requests: 1, complete: true, cancelled: false, notes: [], findings, score: 70, ...over,
  };
  return { kind: 'audit', site: SITE, at, audit: a };
}

export function fix(kind: 'commit' | 'undo', at: number, sha = 'a'.repeat(40)): FixEntry {
  return { kind: 'fix', site: SITE, at, fix: { kind, sha, at } };
}
