// The change set: from the fix plan and what the user chose in the review, the complete new text
// of every file that changes, with one note line each. Pure, so it runs in Node for tests.

import { clean } from '../text';
import { VERSION } from '../../frame/version';
import { textEsc } from './escape';
import { FIXES, type FixFile, type FixKind, type FixPlan, type FixProposal } from './plan';

/** What the user chose for one proposal row: ticked, the field's text, the alt fields in order, the sitemap's pages. */
export interface Choice {
  on: boolean;
  value?: string;
  alts?: string[];
  /** Per address of the sitemap proposal's list, in its order; a page not named is ticked. */
  pages?: boolean[];
}

export interface Choices {
  /** Per FixFile, per proposal, in plan order. */
  files: Choice[][];
  site: Choice[];
}

export interface ChangeSet {
  /** Path → complete new text, as it goes into the file (a byte-order mark put back where there was one). */
  changes: Map<string, string>;
  /** Path → tree mode to write it with. */
  modes: Map<string, string>;
  notes: string[];
}

/** The maker's credit line, the last line of every commit message. */
export const CREDIT = '© 2026 KALMUNDO';
const SITEMAP_NS = 'http://www.sitemaps.org/schemas/sitemap/0.9';
const BOM = '\uFEFF';

/** The choices as the review first shows them: the plan's ticks, values and alt suggestions. */
export function defaultChoices(plan: FixPlan): Choices {
  const of = (p: FixProposal): Choice => ({ on: p.on, value: p.value, alts: p.alts?.map(a => a.alt), pages: p.missing?.map(() => true) });
  return { files: plan.files.map(f => f.fx.map(of)), site: plan.site.map(of) };
}

/** The new text of one page and the labels of the proposals that changed it. */
function patchPage(file: FixFile, choices: Choice[]): { text: string; done: string[] } {
  let text = file.html;
  const done: string[] = [];
  const valueOf = (i: number) => (choices[i]?.on ? clean(choices[i].value ?? '') : '');
  // The Open Graph tags take the new title and description where the user keeps them.
  const chosen = (id: FixKind) => valueOf(file.fx.findIndex(p => p.id === id)) || null;
  const title = chosen('title');
  const desc = chosen('desc');

  file.fx.forEach((p, i) => {
    const c = choices[i];
    const fix = FIXES.find(f => f.id === p.id);
    if (!c?.on || !fix) return;
    const out = fix.apply(text, { p, value: valueOf(i), alts: c.alts, url: file.url, d: file.d, title, desc });
    if (out !== null && out !== text) {
      text = out;
      done.push(p.label);
    }
  });
  return { text, done };
}

/** Today in UTC as YYYY-MM-DD: sitemaps speak UTC, so just after midnight in Germany it is still yesterday. */
export function utcDay(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
}

function sitemapText(plan: FixPlan, p: FixProposal, c: Choice, now: number): string | undefined {
  const entry = (u: string) => `  <url><loc>${textEsc(u)}</loc><lastmod>${utcDay(now)}</lastmod></url>`;
  const chosen = (p.missing ?? []).filter((_, k) => c.pages?.[k] !== false);
  if (!chosen.length) return undefined; // every page unticked: the file stays as it is
  if (!plan.sitemapTxt) {
    return ['<?xml version="1.0" encoding="UTF-8"?>', `<urlset xmlns="${SITEMAP_NS}">`, ...chosen.map(entry), '</urlset>']
      .map(l => l + '\n').join('');
  }
  const m = /\s*<\/urlset>\s*$/i.exec(plan.sitemapTxt);
  if (!m) return undefined; // not a sitemap we understand: left as it is
  const tail = '\n' + chosen.map(entry).join('\n') + '\n</urlset>\n';
  return plan.sitemapTxt.slice(0, m.index) + tail;
}

function robotsText(plan: FixPlan): string {
  const line = `Sitemap: ${plan.origin}/sitemap.xml`;
  if (!plan.robotsTxt) return `User-agent: *\nAllow: /\n\n${line}\n`;
  return plan.robotsTxt.replace(/\s+$/, '') + '\n\n' + line + '\n';
}

/** Every ticked change as the files' new texts, pages in plan order, then sitemap.xml, then robots.txt. */
export function changeSet(plan: FixPlan, choices: Choices, now = Date.now()): ChangeSet {
  const changes = new Map<string, string>();
  const modes = new Map<string, string>();
  const notes: string[] = [];
  const put = (path: string, text: string, bom: boolean | undefined, mode: string | undefined) => {
    changes.set(path, (bom ? BOM : '') + text);
    modes.set(path, mode ?? '100644');
  };

  plan.files.forEach((file, i) => {
    const { text, done } = patchPage(file, choices.files[i] ?? []);
    if (text === file.html) return;
    const page = plan.pages.find(p => p.path === file.path);
    put(file.path, text, page?.bom, page?.mode);
    notes.push(`${file.path}: ${done.join(', ')}`);
  });

  plan.site.forEach((p, i) => {
    const c = choices.site[i];
    if (!c?.on) return;
    if (p.id === 'sitemap') {
      const text = sitemapText(plan, p, c, now);
      if (text === undefined || text === plan.sitemapTxt) return;
      put('sitemap.xml', text, plan.sitemapTxt ? plan.sitemapFile?.bom : false, plan.sitemapFile?.mode);
      notes.push(`sitemap.xml: ${p.label}`);
    } else if (p.id === 'robots') {
      put('robots.txt', robotsText(plan), plan.robotsTxt ? plan.robotsFile?.bom : false, plan.robotsFile?.mode);
      notes.push(`robots.txt: ${p.label}`);
    }
  });
  return { changes, modes, notes };
}

/** Subject with the number of files (singular for one), the notes, and the credit line. */
export function commitMessage(notes: readonly string[]): string {
  const n = notes.length;
  return [`Orvix Ranking: SEO-Fixes (${n} Datei${n > 1 ? 'en' : ''})`, '', ...notes.map(l => '- ' + l), '', `${CREDIT} · Orvix Ranking ${VERSION}`].join('\n');
}

export const UNDO_MESSAGE = `Orvix Ranking: Fixes rückgängig gemacht\n\n${CREDIT}`;
