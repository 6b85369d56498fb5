// Writing to the repository: all ticked changes as one commit on the scanned branch, and the
// undo as a second commit with the tree from before. Requests run one after another; the head
// check and the non-forced branch move are the only guard against other writers.

import { gh, refPath } from './github';
import { shaOf } from './read';
import { commitMessage, UNDO_MESSAGE, type ChangeSet } from '../engine/autofix/changes';
import { validBranch, validRepo } from './input';
import type { FixPlan } from '../engine/autofix/plan';

/** The last Auto-Fix commit, kept in the store so it can be undone after a restart. */
export interface CommitRecord {
  repo: string;
  branch: string;
  before: string;
  after: string;
  at: number;
  url: string;
}

const MOVED_BEFORE =
  'In der Zwischenzeit wurde das Projekt geändert. Bitte „Website prüfen“ nochmal klicken, damit nichts überschrieben wird.';
const MOVED_AFTER =
  'Seit den Fixes gab es weitere Änderungen im Projekt. Bitte direkt bei GitHub zurücknehmen, damit nichts verloren geht.';

const SHA = /^[0-9a-f]{40,64}$/i;

/** A stored value that is a usable record; anything else (an old or edited entry) counts as none. */
export function asCommitRecord(v: unknown): CommitRecord | null {
  const r = v as CommitRecord;
  if (!r || typeof r !== 'object') return null;
  const ok =
    typeof r.repo === 'string' && validRepo(r.repo) && typeof r.branch === 'string' && validBranch(r.branch) &&
    typeof r.before === 'string' && SHA.test(r.before) && typeof r.after === 'string' && SHA.test(r.after) &&
    typeof r.at === 'number' && Number.isFinite(r.at) && typeof r.url === 'string';
  return ok ? r : null;
}

async function headOf(repo: string, branch: string): Promise<string> {
  return shaOf((await gh(`/repos/${repo}/git/ref/heads/${refPath(branch)}`))?.object?.sha);
}

async function moveBranch(repo: string, branch: string, sha: string): Promise<void> {
  await gh(`/repos/${repo}/git/refs/heads/${refPath(branch)}`, { method: 'PATCH', body: { sha, force: false } });
}

// The link goes into the success box and on to the browser: only a web address is taken.
function commitUrl(v: unknown, repo: string, sha: string): string {
  return typeof v === 'string' && /^https:\/\/[^\s"'<>]+$/.test(v) ? v : `https://github.com/${repo}/commit/${sha}`;
}

/** Commits the change set on top of the plan's head and moves the branch; returns the new record. */
export async function commitChanges(plan: FixPlan, set: ChangeSet, now: () => number = Date.now): Promise<CommitRecord> {
  const { repo, branch } = plan;
  if ((await headOf(repo, branch)) !== plan.head) throw new Error(MOVED_BEFORE);
  const tree: { path: string; mode: string; type: 'blob'; sha: string }[] = [];
  // One after another, as the user watches one busy line; the order is the change set's.
  for (const [path, content] of set.changes) {
    const blob = await gh(`/repos/${repo}/git/blobs`, { method: 'POST', body: { content, encoding: 'utf-8' } });
    tree.push({ path, mode: set.modes.get(path) ?? '100644', type: 'blob', sha: shaOf(blob?.sha) });
  }
  const t = await gh(`/repos/${repo}/git/trees`, { method: 'POST', body: { base_tree: plan.treeSha, tree } });
  const c = await gh(`/repos/${repo}/git/commits`, {
    method: 'POST',
    body: { message: commitMessage(set.notes), tree: shaOf(t?.sha), parents: [plan.head] },
  });
  const after = shaOf(c?.sha);
  await moveBranch(repo, branch, after);
  return { repo, branch, before: plan.head, after, at: now(), url: commitUrl(c?.html_url, repo, after) };
}

/** Commits the tree from before the fixes on top of them; fails when the branch moved since. Returns the new commit. */
export async function revertCommit(rec: CommitRecord): Promise<string> {
  const { repo, branch } = rec;
  if ((await headOf(repo, branch)) !== rec.after) throw new Error(MOVED_AFTER);
  const before = await gh(`/repos/${repo}/git/commits/${rec.before}`);
  const c = await gh(`/repos/${repo}/git/commits`, {
    method: 'POST',
    body: { message: UNDO_MESSAGE, tree: shaOf(before?.tree?.sha), parents: [rec.after] },
  });
  const sha = shaOf(c?.sha);
  await moveBranch(repo, branch, sha);
  return sha;
}
