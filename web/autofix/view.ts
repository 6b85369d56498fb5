// The Auto-Fix view: scan the repository, review the proposals, apply them as one commit, undo.
// Each site's repository is bound to it in its workspace: the first scan asks, and nothing is
// written for a site into a repository bound to another.
// The view owns the markup, the dialogs, the busy texts and the toasts; reading, planning,
// patching and writing live in read.ts, plan.ts, changes.ts and commit.ts.

import { clean } from '../engine/text';
import { esc, plural } from '../frame/format';
import { orvixMagic } from '../frame/magic';
import { setSecret } from '../frame/secrets';
import { S } from '../frame/state';
import { $, $$, ask, busy, toast } from '../frame/ui';
import { host, normUrl, tryUrl } from '../frame/url';
import { siteKey } from '../history/types';
import { boundElsewhere, updateWorkspace, workspaceOf, WORKSPACE_OPENED, type WorkspaceOpened } from '../workspace/workspace';
import { TOKEN_CHARS } from './github';
import { changeSet, type ChangeSet, type Choice, type Choices } from '../engine/autofix/changes';
import { asCommitRecord, commitChanges, revertCommit, type CommitRecord } from './commit';
import { reduceRepo, validBranch, validRepo, validToken } from './input';
import { buildFixes, type FixPlan, type FixProposal } from '../engine/autofix/plan';
import { readRepo } from './read';

const SCAN_FAIL_MS = 6000;
const COMMIT_FAIL_MS = 7000;
const SKIPPED_SHOWN = 12;

const plan = (): FixPlan | null => (S.fx as FixPlan | null) ?? null;
/** The site the plan on screen was scanned for. */
let planSite: string | null = null;
const lastCommit = (): CommitRecord | null => asCommitRecord(S.lastCommit);
const message = (e: unknown) => (e instanceof Error && e.message ? e.message : String(e));
const field = (id: string) => $<HTMLInputElement>('#' + id);

// The busy overlay covers the page, but a focused button still takes Space and Enter.
let working = false;
async function exclusive(job: () => Promise<void>): Promise<void> {
  if (working) return;
  working = true;
  try {
    await job();
  } finally {
    working = false;
  }
}

/** Tells whoever keeps the site's history that its pages were changed by a commit or an undo. */
function announceFix(kind: 'commit' | 'undo', sha: string, at: number, site: string): void {
  document.dispatchEvent(new CustomEvent('orvix:autofix', { detail: { kind, sha, at, site } }));
}

function refuse(text: string, focus: string): void {
  toast(text);
  field(focus)?.focus();
}

const elsewhere = (other: string) =>
  `Dieses GitHub-Projekt gehört zu ${host(other)}. Für diese Website bitte ihr eigenes Projekt eintragen.`;

/** Whether the repository is the site's: bound to it already, or the user says so now (and it is bound then). */
async function bindRepo(site: string, repo: string, branch: string, base: string): Promise<boolean> {
  const other = boundElsewhere(site, repo);
  if (other) {
    refuse(elsewhere(other), 'ghRepo');
    return false;
  }
  const fix = workspaceOf(site).fix;
  if (!(fix?.confirmed && fix.repo.toLowerCase() === repo.toLowerCase())) {
    const body =
      `<p><b>${esc(repo)}</b> wird ab jetzt für <b>${esc(host(site))}</b> verwendet. ` +
      'Auto-Fix schreibt Änderungen dieser Website nur in dieses Projekt.</p>';
    if (!(await ask(`Dieses GitHub-Projekt gehört zu ${host(site)}`, body, 'Ja, gehört dazu'))) return false;
  }
  updateWorkspace(site, { fix: { repo, branch, base, confirmed: true } });
  return true;
}

/** Reads the four fields, checks them, binds the repository to the site, and scans it into S.fx. */
export function scanRepo(): Promise<void> {
  return exclusive(async () => {
    const repo = reduceRepo(field('ghRepo')?.value ?? '');
    const branch = clean(field('ghBranch')?.value ?? '') || 'main';
    const base = normUrl(field('ghBase')?.value ?? '');
    const token = (field('ghToken')?.value ?? '').trim();
    if (!validRepo(repo)) return refuse('GitHub-Projekt im Format Besitzer/Projektname eingeben.', 'ghRepo');
    if (!validBranch(branch)) return refuse('Bitte einen gültigen Zweig (Branch) eintragen.', 'ghBranch');
    if (!base) return refuse('Bitte die Live-Adresse der Website eingeben.', 'ghBase');
    if (!token) return refuse('Bitte den GitHub-Schlüssel (Token) eintragen.', 'ghToken');
    if (!validToken(token)) return refuse(TOKEN_CHARS, 'ghToken');

    // The site on screen; before any analysis, the live address's own.
    const site = S.ws?.site ?? siteKey(base)!;
    // Bound before any request, so the inputs stay even when the scan fails.
    if (!(await bindRepo(site, repo, branch, base))) return;
    try {
      await setSecret('ghToken', token);
    } catch (e) {
      return refuse(message(e), 'ghToken');
    }
    busy(true, 'Verbinde mit GitHub …');
    try {
      const read = await readRepo(repo, branch, {
        base,
        files: n => busy(true, `Lese ${n} ${plural(n, 'Seite', 'Seiten')} …`),
        read: (done, n) => busy(true, `Lese Seiten … ${done}/${n}`),
      });
      const next = buildFixes({ repo, branch, base, ...read });
      if ((S.ws?.site ?? site) !== site) return;
      S.fx = next;
      planSite = site;
      S.lastCommit = asCommitRecord(workspaceOf(site).lastCommit);
      renderFixes();
      toast(`${next.pages.length} ${plural(next.pages.length, 'Seite', 'Seiten')} geprüft.`);
    } catch (e) {
      toast(message(e), SCAN_FAIL_MS);
    } finally {
      busy(false);
    }
  });
}

const WHEN = new Intl.DateTimeFormat('de-DE', { dateStyle: 'short', timeStyle: 'short' });
const when = (at: number) => WHEN.format(at);

function row(p: FixProposal, id: string, origin = ''): string {
  let extra = '';
  if (p.edit) {
    const value = p.value ?? '';
    extra =
      `<input class="inp" type="text" maxlength="${p.max ?? 120}" value="${esc(value)}" data-v="${id}" aria-label="${esc(p.label)}">` +
      `<span class="cnt2" data-c="${id}">${value.length} Zeichen</span>`;
  } else if (p.id === 'alts') {
    const alts = (p.alts ?? []).map((a, k) => {
      const name = a.src.split('/').filter(Boolean).pop() ?? a.src;
      return `<label><span title="${esc(a.src)}">${esc(name)}</span><input class="inp" type="text" value="${esc(a.alt)}" placeholder="z. B. Team bei der Arbeit" data-alt="${id}" data-k="${k}"></label>`;
    });
    extra = `<div class="alts">${alts.join('')}</div>`;
  } else if (p.id === 'sitemap' && p.missing?.length) {
    // Each page its own box: one the user does not want found stays out of the sitemap.
    const pages = p.missing.map((u, k) => {
      const path = u.slice(origin.length) || '/';
      return `<label><input type="checkbox" checked data-page="${id}" data-k="${k}" aria-label="${esc(path)}"><span title="${esc(u)}">${esc(path)}</span></label>`;
    });
    extra = `<div class="fx-pages">${pages.join('')}</div>`;
  }
  return (
    `<div class="fx"><input type="checkbox" data-on="${id}"${p.on ? ' checked' : ''} aria-label="${esc(p.label)}">` +
    `<div class="fl">${esc(p.label)}<small>${esc(p.hint ?? '')}</small>${extra}</div></div>`
  );
}

/** Shows S.fx for review: the summary card and one block per file with a row per proposal. */
export function renderFixes(): void {
  const fx = plan();
  const sum = $('#fxSum');
  const list = $('#fxList');
  if (!fx || !sum || !list) return;
  const empty = $('#fEmpty');
  if (empty) empty.hidden = true;

  const total = fx.files.reduce((n, f) => n + f.fx.length, 0) + fx.site.length;
  const num = (n: number) => `<b style="color:var(--t)">${n}</b>`;
  const rec = lastCommit();
  sum.innerHTML =
    '<h3>Ergebnis</h3>' +
    `<p class="muted" style="margin:0 0 10px">${num(fx.pages.length)} ${plural(fx.pages.length, 'Seite', 'Seiten')} gelesen · ${num(fx.files.length)} mit Verbesserungen · ` +
    `${num(total)} ${plural(total, 'Korrektur', 'Korrekturen')} vorgeschlagen${fx.skipped.length ? ` · ${fx.skipped.length} übersprungen` : ''}</p>` +
    (total > 0
      ? '<span class="magic full"><button id="fxGo" class="mbtn" type="button">Ausgewählte Fixes live schalten</button></span>' +
        '<p class="muted" style="margin:8px 0 0">Erst nach deiner Bestätigung. Danach mit einem Klick rückgängig zu machen.</p>'
      : '<div class="ok-box">Alles sauber – Auto-Fix hat nichts zu verbessern gefunden. 🎉</div>') +
    (rec && rec.repo === fx.repo
      ? `<div class="row" style="margin-top:12px"><button id="fxUndo" class="sbtn" type="button">Letzte Fixes rückgängig</button><span class="muted">${esc(when(rec.at))}</span></div>`
      : '');
  sum.hidden = false;

  const parts: string[] = [];
  if (fx.warn) parts.push(`<div class="err-box" style="margin-bottom:10px">${esc(fx.warn)}</div>`);
  if (fx.site.length) {
    parts.push(`<div class="fx-file"><div>Ganze Website<small>${esc(fx.origin)}</small></div>${fx.site.map((p, i) => row(p, `fx_s_${i}`, fx.origin)).join('')}</div>`);
  }
  fx.files.forEach((f, i) => {
    const rel = f.url.slice(fx.origin.length) || '/';
    parts.push(`<div class="fx-file"><div>${esc(f.path)}<small>${esc(rel)}</small></div>${f.fx.map((p, j) => row(p, `fx_${i}_${j}`)).join('')}</div>`);
  });
  if (fx.skipped.length) {
    const shown = fx.skipped.slice(0, SKIPPED_SHOWN).map(s => `${esc(s.path)} (${esc(s.why)})`);
    parts.push(`<p class="muted" style="margin:10px 2px">Übersprungen: ${shown.join(' · ')}${fx.skipped.length > SKIPPED_SHOWN ? ' …' : ''}</p>`);
  }
  list.innerHTML = parts.join('');
  orvixMagic($('#fxGo'));
}

function choiceOf(list: HTMLElement, id: string): Choice {
  const on = $<HTMLInputElement>(`[data-on="${id}"]`, list)?.checked ?? false;
  const value = $<HTMLInputElement>(`[data-v="${id}"]`, list)?.value;
  const alts = $$<HTMLInputElement>(`[data-alt="${id}"]`, list);
  const byK: string[] = [];
  for (const a of alts) byK[Number(a.dataset.k)] = a.value;
  const boxes = $$<HTMLInputElement>(`[data-page="${id}"]`, list);
  const pages: boolean[] = [];
  for (const b of boxes) pages[Number(b.dataset.k)] = b.checked;
  return { on, ...(value !== undefined && { value }), ...(alts.length && { alts: byK }), ...(boxes.length && { pages }) };
}

/** Reads the review rows into the change set; changes nothing. */
export function collectFixes(): ChangeSet {
  const fx = plan();
  const list = $('#fxList');
  if (!fx || !list) return { changes: new Map(), modes: new Map(), notes: [] };
  const choices: Choices = {
    files: fx.files.map((f, i) => f.fx.map((_, j) => choiceOf(list, `fx_${i}_${j}`))),
    site: fx.site.map((_, i) => choiceOf(list, `fx_s_${i}`)),
  };
  return changeSet(fx, choices);
}

/** One line when the live address is not the site analysed last: its domain goes into canonical, sitemap and og:url. */
export function otherSiteLine(base: string): string {
  const analysed = S.res?.url;
  if (!analysed || host(base) === host(analysed)) return '';
  return `<p class="warn-line"><b>Achtung:</b> Die Live-Adresse ${esc(host(base))} ist nicht die zuletzt analysierte Website ${esc(host(analysed))}.</p>`;
}

/**
 * The site a write to the repository is for, when that repository is bound to it and to no other;
 * otherwise the user is told and null comes back.
 */
function writableFor(repo: string): string | null {
  const site = S.ws?.site ?? planSite;
  if (!site) return null;
  const other = boundElsewhere(site, repo);
  const fix = workspaceOf(site).fix;
  if (other || !fix?.confirmed || fix.repo.toLowerCase() !== repo.toLowerCase()) {
    toast(other ? elsewhere(other) : `Dieses GitHub-Projekt ist nicht mit ${host(site)} verbunden – bitte erst „Website prüfen“.`, COMMIT_FAIL_MS);
    return null;
  }
  return site;
}

/** Confirms, then writes every ticked change as one commit and keeps the record for undo. */
export function applyFixes(): Promise<void> {
  return exclusive(async () => {
    const fx = plan();
    if (!fx) return;
    // A plan scanned for another site than the one on screen is never written.
    if (!planSite || (S.ws && S.ws.site !== planSite)) {
      S.fx = null;
      return toast('Dieser Plan gehört zu einer anderen Website – bitte neu prüfen.', COMMIT_FAIL_MS);
    }
    const site = writableFor(fx.repo);
    if (!site) return;
    const set = collectFixes();
    if (!set.changes.size) return toast('Nichts ausgewählt.');
    const n = set.changes.size;
    const body =
      `<p><b>${n} ${plural(n, 'Datei', 'Dateien')}</b> in <b>${esc(fx.repo)}</b> (${esc(fx.branch)}) werden geändert. Netlify schaltet das in ca. 1 Minute live.</p>` +
      otherSiteLine(fx.base) +
      `<ul>${set.notes.map(l => `<li>${esc(l)}</li>`).join('')}</ul>` +
      '<p class="muted">Lässt sich jederzeit mit „Rückgängig“ zurücknehmen.</p>';
    if (!(await ask('Sind Sie sicher?', body, 'Ja, live schalten'))) return;
    busy(true, 'Speichere in GitHub …');
    try {
      const rec = await commitChanges(fx, set);
      S.lastCommit = rec;
      updateWorkspace(site, { lastCommit: rec });
      announceFix('commit', rec.after, rec.at, fx.origin);
      const list = $('#fxList');
      if (list) {
        list.innerHTML =
          `<div class="ok-box"><b>Fertig – ${n} ${plural(n, 'Datei', 'Dateien')} gespeichert.</b><br>` +
          'Netlify veröffentlicht die Änderungen jetzt (ca. 1 Minute). Danach oben auf <b>Analysieren</b> klicken, um das Ergebnis zu sehen.' +
          `<div class="row" style="margin-top:10px"><button class="sbtn" type="button" data-ext="${esc(rec.url)}">Änderung bei GitHub ansehen ↗</button>` +
          '<button id="fxUndo2" class="sbtn" type="button">Rückgängig</button></div></div>';
      }
      const sum = $('#fxSum');
      if (sum) sum.hidden = true;
      toast('Fixes gespeichert – gehen gleich live.', 4000);
    } catch (e) {
      toast(message(e), COMMIT_FAIL_MS);
    } finally {
      busy(false);
    }
  });
}

/** Confirms, then restores the tree from before the recorded fixes as a new commit. */
export function undoFixes(): Promise<void> {
  return exclusive(async () => {
    const rec = lastCommit();
    if (!rec) return;
    const site = S.ws?.site ?? planSite;
    const other = site ? boundElsewhere(site, rec.repo) : null;
    if (other) return toast(elsewhere(other), COMMIT_FAIL_MS);
    const body =
      `<p>Die Fixes vom ${esc(when(rec.at))} in <b>${esc(rec.repo)}</b> werden zurückgenommen. ` +
      'Spätere Änderungen von anderen bleiben erhalten – falls es welche gibt, bricht Orvix Ranking sicherheitshalber ab.</p>';
    if (!(await ask('Rückgängig machen?', body, 'Ja, rückgängig'))) return;
    busy(true, 'Mache rückgängig …');
    try {
      const sha = await revertCommit(rec);
      // The site of the fixes: the scanned plan's when it is of the same project, else the saved live address.
      const fx = plan();
      const bound = site ? workspaceOf(site).fix?.base ?? site : '';
      announceFix('undo', sha, Date.now(), fx && fx.repo === rec.repo ? fx.origin : normUrl(bound) ?? '');
      S.lastCommit = null;
      if (site) updateWorkspace(site, { lastCommit: null });
      const list = $('#fxList');
      if (list) list.innerHTML = '<div class="ok-box">Rückgängig gemacht. Die Website ist in ca. 1 Minute wieder wie vorher.</div>';
      const sum = $('#fxSum');
      if (sum) sum.hidden = true;
      toast('Rückgängig gemacht.');
    } catch (e) {
      toast(message(e), COMMIT_FAIL_MS);
    } finally {
      busy(false);
    }
  });
}

/** Shows the opened site's binding – an empty repository field when it has none – and no plan of another site. */
export function showBinding(ws: WorkspaceOpened['ws']): void {
  S.fx = null;
  planSite = null;
  S.lastCommit = asCommitRecord(ws.lastCommit);
  const set = (id: string, v: string) => {
    const f = field(id);
    if (f) f.value = v;
  };
  set('ghRepo', ws.fix?.repo ?? '');
  set('ghBranch', ws.fix?.branch ?? 'main');
  set('ghBase', ws.fix?.base ?? tryUrl(ws.site)?.origin ?? '');
  const sum = $('#fxSum');
  if (sum) {
    sum.hidden = true;
    sum.innerHTML = '';
  }
  const list = $('#fxList');
  if (list) list.innerHTML = '';
  const empty = $('#fEmpty');
  if (empty) empty.hidden = false;
}

/** Wires the scan button and, once for all renders, the rows' counters and the view's buttons. */
export function initFix(): void {
  $('#ghScan')?.addEventListener('click', () => void scanRepo());
  document.addEventListener(WORKSPACE_OPENED, e => showBinding((e as CustomEvent<WorkspaceOpened>).detail.ws));
  const view = $('#v-fix');
  view?.addEventListener('click', e => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (btn?.id === 'fxGo') void applyFixes();
    else if (btn?.id === 'fxUndo' || btn?.id === 'fxUndo2') void undoFixes();
  });
  view?.addEventListener('input', e => {
    const t = e.target;
    if (!(t instanceof HTMLInputElement) || !t.dataset.v) return;
    const cnt = $(`[data-c="${t.dataset.v}"]`, view);
    if (cnt) cnt.textContent = `${t.value.length} Zeichen`;
  });
}
