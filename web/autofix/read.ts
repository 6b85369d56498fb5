// The scan's reading half: everything the fix plan needs, read from GitHub in a fixed order.
// No busy overlay and no toasts here; the view passes a progress callback and shows failures.

import { b64ToText, gh } from './github';
import { pool } from './pool';
import { htmlFiles, isPretty, preparePage, type PreparedPage, type RepoPage, type ScanInput, type TreeEntry } from './plan';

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
const NO_PAGES = 'Keine HTML-Seiten im Projekt gefunden. (Auto-Fix funktioniert mit klassischen HTML-Websites, z. B. auf Netlify.)';

/**
 * Reads branch head, tree, HTML pages, sitemap.xml and robots.txt of the repository "owner/name".
 * The result goes into buildFixes together with repo, branch and base.
 */
export async function readRepo(repo: string, branch: string, opts: ReadOptions = {}): Promise<RepoRead> {
  const info = await gh(`/repos/${repo}`);
  // An answer without permissions passes; only an explicit "no push" stops the scan.
  if (info?.permissions && info.permissions.push === false) throw new Error(NO_PUSH);

  const ref = await gh(`/repos/${repo}/git/ref/heads/${encodeURIComponent(branch)}`);
  const head = shaOf(ref?.object?.sha);
  const commit = await gh(`/repos/${repo}/git/commits/${head}`);
  const treeSha = shaOf(commit?.tree?.sha);
  const tree = await gh(`/repos/${repo}/git/trees/${treeSha}?recursive=1`);

  const blobs: TreeEntry[] = (Array.isArray(tree?.tree) ? tree.tree : []).filter(
    (e: any) => e && e.type === 'blob' && typeof e.path === 'string' && typeof e.sha === 'string',
  );
  const files = htmlFiles(blobs);
  if (!files.length) throw new Error(NO_PAGES);
  const sitemap = blobs.find(e => e.path === 'sitemap.xml');
  const robots = blobs.find(e => e.path === 'robots.txt');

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
      const page: RepoPage = { path: f.path, sha: f.sha, html: await readBlob(repo, f.sha) };
      if (++done % 5 === 0) opts.read?.(done, files.length);
      if (prepared) parses.push(setTimeout(prepare, 0, page));
      return page;
    });
    const sitemapTxt = sitemap ? await readBlob(repo, sitemap.sha) : undefined;
    const robotsTxt = robots ? await readBlob(repo, robots.sha) : undefined;
    return { head, treeSha, pages, sitemapTxt, robotsTxt, pretty: isPretty(sitemapTxt), ...(prepared && { prepared }) };
  } finally {
    parses.forEach(clearTimeout);
  }
}

async function readBlob(repo: string, sha: string): Promise<string> {
  const blob = await gh(`/repos/${repo}/git/blobs/${shaOf(sha)}`);
  return b64ToText(typeof blob?.content === 'string' ? blob.content : '');
}

// Ids from the answers go back into request paths; anything but a hex id is a broken answer.
function shaOf(v: unknown): string {
  if (typeof v === 'string' && /^[0-9a-f]{40,64}$/i.test(v)) return v;
  throw new Error('GitHub: unerwartete Antwort.');
}
