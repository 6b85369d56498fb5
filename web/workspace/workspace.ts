// Switching customers: an analysis of another site, a restart or „Öffnen“ in „Kunden“ opens that
// site's workspace and announces it; each feature then shows that site's data or nothing and
// writes its part back here. Workspaces are kept in the history's database, all of them in
// memory as well, so a switch never waits for the database.

import type { SiteAudit } from '../engine/site/types';
import type { AnalysisResult } from '../engine/types';
import { ANALYSED } from '../frame/follow';
import { S } from '../frame/state';
import { historyDb } from '../history/card';
import { siteKey } from '../history/types';
import './state';
import { allWorkspaces, currentSite, lastAnalysis, lastAudit, putWorkspace, removeWorkspace, setCurrentSite } from './store';
import { newWorkspace, type Workspace } from './types';

/** Name of the page-wide event when a workspace is opened; detail: WorkspaceOpened. */
export const WORKSPACE_OPENED = 'orvix:workspace';

export interface WorkspaceOpened {
  ws: Workspace;
  /** The site's last analysis when the workspace was opened without analysing (restart, „Kunden“). */
  res: AnalysisResult | null;
}

const known = new Map<string, Workspace>();
/** Sites whose record was made before the stored ones were read; the stored one wins if nothing changed. */
const placeholders = new Set<Workspace>();
let loading: Promise<void> | null = null;
let loaded = false;

function loadAll(): Promise<void> {
  loading ??= historyDb().then(async h => {
    if (!h) return;
    try {
      for (const ws of await allWorkspaces(h)) {
        const now = known.get(ws.site);
        if (now && !placeholders.has(now)) continue;
        known.set(ws.site, ws);
        if (now && S.ws === now) open(ws, null);
      }
    } catch {
      /* the history's note says the store is not available */
    }
    placeholders.clear();
    loaded = true;
  });
  return loading;
}

function open(ws: Workspace, res: AnalysisResult | null): void {
  S.ws = ws;
  document.dispatchEvent(new CustomEvent<WorkspaceOpened>(WORKSPACE_OPENED, { detail: { ws, res } }));
}

async function persist(ws: Workspace, current: boolean): Promise<void> {
  const h = await historyDb();
  if (!h) return;
  try {
    await putWorkspace(h, ws);
    if (current) await setCurrentSite(h, ws.site);
  } catch {
    /* kept in memory for this run; the history card says when the store is not available */
  }
}

/** The site's workspace as kept (not opened); a new empty one when the site has none. */
export function workspaceOf(site: string): Workspace {
  let ws = known.get(site);
  if (!ws) {
    ws = newWorkspace(site);
    known.set(site, ws);
    if (!loaded) placeholders.add(ws);
  }
  return ws;
}

/** Every site with a workspace, newest used first. */
export function workspaces(): Workspace[] {
  return [...known.values()].sort((a, b) => b.used - a.used);
}

/** Every site with a workspace once the stored ones are read, newest used first. */
export async function allSites(): Promise<Workspace[]> {
  await loadAll();
  return workspaces();
}

/**
 * Changes one feature's part of a site's workspace – the site it was made for, which need not be
 * the one on screen any more – and stores it.
 */
export function updateWorkspace(site: string, part: Partial<Omit<Workspace, 'site'>>): Workspace {
  const before = workspaceOf(site);
  placeholders.delete(before);
  const ws: Workspace = { ...before, ...part, site };
  known.set(site, ws);
  if (S.ws?.site === site) S.ws = ws;
  void persist(ws, false);
  return ws;
}

/** The site whose confirmed binding names the repository, when it is another than `site`. */
export function boundElsewhere(site: string, repo: string): string | null {
  const r = repo.toLowerCase();
  for (const ws of known.values()) if (ws.site !== site && ws.fix?.confirmed && ws.fix.repo.toLowerCase() === r) return ws.site;
  return null;
}

/** Opens the workspace of the analysed page's site unless it is open already. */
export function enterFor(res: AnalysisResult): void {
  const site = siteKey(res?.url);
  if (!site) return;
  if (S.ws?.site !== site) open(workspaceOf(site), null);
  const ws = updateWorkspace(site, { page: res.url, used: Date.now() });
  void persist(ws, true);
}

/**
 * Opens a site's workspace with its last results from the store; nothing is fetched. With
 * `unlessOpen`, a workspace opened meanwhile (an analysis that came first) stays.
 */
export async function openSite(site: string, unlessOpen = false): Promise<void> {
  await loadAll();
  const h = await historyDb();
  let entry = null;
  try {
    if (h) entry = await lastAnalysis(h, site, workspaceOf(site).page);
  } catch {
    /* opened without its result */
  }
  if (unlessOpen && S.ws) return;
  const ws = updateWorkspace(site, { used: Date.now() });
  open(ws, entry?.res ?? null);
  void persist(ws, true);
}

/** The site's newest kept site audit, for the site card of an opened workspace. */
export async function keptAudit(site: string): Promise<SiteAudit | null> {
  const h = await historyDb();
  try {
    return h ? (await lastAudit(h, site))?.audit ?? null : null;
  } catch {
    return null;
  }
}

/** Deletes a site's workspace and history; the workspace on screen is closed when it was that one. */
export async function removeSite(site: string): Promise<void> {
  await loadAll();
  const h = await historyDb();
  if (h) await removeWorkspace(h, site);
  known.delete(site);
  if (S.ws?.site === site) S.ws = null;
}

/** After a restart: the workspace opened last, with its last results, unless an analysis came first. */
export async function restoreWorkspace(): Promise<void> {
  await loadAll();
  const h = await historyDb();
  let site: string | null = null;
  try {
    if (h) site = await currentSite(h);
  } catch {
    return;
  }
  if (site && !S.ws) await openSite(site, true);
}

/** Follows the analyses; registered before every feature's own listener, so they see the new workspace. */
export function initWorkspace(): void {
  void loadAll();
  document.addEventListener(ANALYSED, e => enterFor((e as CustomEvent<AnalysisResult>).detail));
}
