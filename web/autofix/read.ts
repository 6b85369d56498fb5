// The scan's reading half: everything the fix plan needs, read from GitHub in a fixed order.
// No busy overlay and no toasts here; the view passes a progress callback and shows failures.

import { b64ToFile, gh, refPath, type FileText } from './github';
import { pool } from './pool';
import { htmlFiles, isPretty, preparePage, type PreparedPage, type RepoPage, type RootFile, type ScanInput, type TreeEntry } from '../engine/autofix/plan';

/** buildFixes' input without what the user typed; `prepared` only when a live address was given. */
export type RepoRead = Omit<ScanInput, 'repo' | 'branch' | 'base'>;

export interface ReadOptions {
  /** The live address: with it, every page is parsed as soon as it arrives (see preparePage). */
  base?: string;
  /** The HTML files are known; reading them starts. */
  files?(count: number): void;
  /** After every fifth completed read (5, 10, …), counted in order of completion. */
  read?(done: number, count: number): void;
}

/** Parallel file reads during the scan. */
export const SCAN_WORKERS = 6;

const NO_PUSH = 'Der Token darf in diesem Projekt nichts ändern (nur lesen).';
/** Tree mode of a symbolic link: its content is the target's path, not a page. */
export const SYMLINK = '120000';
const WHY_LINK = 'symbolischer Link';
const WHY_NOT_UTF8 = 'nicht UTF-8-kodiert';
const WHY_UNREAD = 'nicht lesbar – GitHub hat nicht alle Dateien aufgelistet, und die Datei ließ sich nicht einzeln abrufen';
const WHY_NOT_FILE = 'keine gewöhnliche Datei';

const NO_PAGES = 'Keine HTML-Seiten im Projekt gefunden. (Auto-Fix funktioniert mit klassischen HTML-Websites, z. B. auf Netlify.)';

/**
 * Reads branch head, tree, HTML pages, sitemap.xml and robots.txt of the repository "owner/name".
 * The result goes into buildFixes together with repo, branch and base.
 */
export async function readRepo(repo: string, branch: string, opts: ReadOptions = {}): Promise<RepoRead> {
  const info = await gh(`/repos/${repo}`);
  // An answer without permissions passes; only an explicit "no push" stops the scan.
  if (info?.permissions && info.permissions.push === false) throw new Error(NO_PUSH);

  const ref = await gh(`/repos/${repo}/git/ref/heads/${refPath(branch)}`);
  const head = shaOf(ref?.object?.sha);
  const commit = await gh(`/repos/${repo}/git/commits/${head}`);
  const treeSha = shaOf(commit?.tree?.sha);
  const tree = await gh(`/repos/${repo}/git/trees/${treeSha}?recursive=1`);

  if (!Array.isArray(tree?.tree)) throw new Error(BROKEN);
  const blobs: TreeEntry[] = tree.tree.filter(
    (e: any) => e && e.type === 'blob' && typeof e.path === 'string' && typeof e.sha === 'string',
  );
  const truncated = tree.truncated === true;
  const files = htmlFiles(blobs);
  if (!files.length) throw new Error(NO_PAGES);
  const sitemap = await rootEntry(repo, head, blobs, truncated, 'sitemap.xml');
  const robots = await rootEntry(repo, head, blobs, truncated, 'robots.txt');

  opts.files?.(files.length);
  let done = 0;
  const prepared = opts.base ? new Map<string, PreparedPage>() : undefined;
  // Parsing waits for a free moment: the worker first sends its next request, so the parse
  // runs while requests are in flight. What is still waiting at the end, buildFixes parses.
  const parses: ReturnType<typeof setTimeout>[] = [];
  const prepare = (page: RepoPage) => {
    // A timer has no caller to report to: a page that fails here (a live address that is no
    // address) is left to buildFixes, which parses it again and fails where it can be shown.
    try {
      const pre = preparePage(page, opts.base!);
      if (pre) prepared!.set(page.path, pre);
    } catch {
      /* left to buildFixes */
    }
  };
  try {
    const pages = await pool(files, SCAN_WORKERS, async f => {
      const page = await readPage(repo, f);
      if (++done % 5 === 0) opts.read?.(done, files.length);
      if (prepared && !page.why) parses.push(setTimeout(prepare, 0, page));
      return page;
    });
    const sm = await readRootOf(repo, sitemap);
    const rb = await readRootOf(repo, robots);
    return {
      head, treeSha, pages,
      sitemapTxt: sm?.text, robotsTxt: rb?.text, sitemapFile: sm?.file, robotsFile: rb?.file,
      pretty: isPretty(sm?.text), truncated, ...(prepared && { prepared }),
    };
  } finally {
    parses.forEach(clearTimeout);
  }
}

async function readBlob(repo: string, sha: string): Promise<FileText> {
  const blob = await gh(`/repos/${repo}/git/blobs/${shaOf(sha)}`);
  if (typeof blob?.content !== 'string') throw new Error(BROKEN);
  return b64ToFile(blob.content);
}

const modeOf = (e: TreeEntry) => (typeof e.mode === 'string' && /^100(644|755)$|^120000$/.test(e.mode) ? e.mode : '100644');

// A page that cannot be written back as it was (a link, not UTF-8) is still listed, with its reason.
async function readPage(repo: string, f: TreeEntry): Promise<RepoPage> {
  const mode = modeOf(f);
  if (mode === SYMLINK) return { path: f.path, sha: f.sha, html: '', mode, why: WHY_LINK };
  const t = await readBlob(repo, f.sha);
  return { path: f.path, sha: f.sha, html: t.text, mode, bom: t.bom, ...(!t.utf8 && { why: WHY_NOT_UTF8 }) };
}

/** A root file as listed in the tree, or read by path; `why` when its existence is unknown. */
interface RootEntry {
  entry?: TreeEntry;
  why?: string;
}

/**
 * A cut tree may end before robots.txt or sitemap.xml: their absence is then not known, and a
 * file created on a guess would replace the owner's own. So such a file is asked for by path.
 */
async function rootEntry(repo: string, head: string, blobs: TreeEntry[], truncated: boolean, path: string): Promise<RootEntry> {
  const listed = blobs.find(e => e.path === path);
  if (listed || !truncated) return { entry: listed };
  let c: any;
  try {
    c = await gh(`/repos/${repo}/contents/${path}?ref=${head}`, { absentIsNull: true });
  } catch {
    return { why: WHY_UNREAD };
  }
  if (c === null) return {};
  if (!c || typeof c !== 'object' || Array.isArray(c)) return { why: WHY_NOT_FILE };
  if (c.type === 'symlink') return { entry: { path, type: 'blob', sha: shaOf(c.sha), mode: SYMLINK } };
  if (c.type !== 'file') return { why: WHY_NOT_FILE };
  // The answer carries no file mode; the content comes from the blob, as for listed files.
  return { entry: { path, type: 'blob', sha: shaOf(c.sha), mode: '100644' } };
}

async function readRootOf(repo: string, r: RootEntry): Promise<{ text?: string; file?: RootFile } | undefined> {
  if (r.why) return { file: { mode: '100644', bom: false, why: r.why } };
  return r.entry ? readRoot(repo, r.entry) : undefined;
}

async function readRoot(repo: string, e: TreeEntry): Promise<{ text?: string; file: RootFile }> {
  const mode = modeOf(e);
  if (mode === SYMLINK) return { file: { mode, bom: false, why: WHY_LINK } };
  const t = await readBlob(repo, e.sha);
  return { text: t.text, file: { mode, bom: t.bom, ...(!t.utf8 && { why: WHY_NOT_UTF8 }) } };
}

const BROKEN = 'GitHub: unerwartete Antwort.';

/** Ids from the answers go back into request paths; anything but a hex id is a broken answer. */
export function shaOf(v: unknown): string {
  if (typeof v === 'string' && /^[0-9a-f]{40,64}$/i.test(v)) return v;
  throw new Error(BROKEN);
}
