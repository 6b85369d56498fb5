// Settings of the versions before workspaces, when one global Auto-Fix binding and one last
// commit stood for every site: they move into the workspace of the live address they were
// saved with. The binding comes over unconfirmed – the live address used to follow each new
// analysis while the repository stayed, so the pair may belong to two customers.
// Pure: the settings come in as a reader.

import { normUrl } from '../frame/url';
import { siteKey } from '../history/types';
import { newWorkspace, validWorkspace, type Workspace } from './types';

/** The settings that moved into a workspace; the caller removes them once the move is stored. */
export const MOVED_SETTINGS = ['ghRepo', 'ghBranch', 'ghBase', 'lastCommit', 'filled.ghBase'] as const;

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The workspaces today's settings describe, and the site analysed last (the one to open). */
export function workspacesFromSettings(read: (name: string) => unknown, now: number): { workspaces: Workspace[]; current: string | null } {
  const base = normUrl(text(read('ghBase')));
  const site = base ? siteKey(base) : null;
  const current = siteKey(normUrl(text(read('lastUrl'))));
  const workspaces: Workspace[] = [];
  if (site) {
    const repo = text(read('ghRepo'));
    const ws: Workspace = {
      ...newWorkspace(site, now),
      fix: repo ? { repo, branch: text(read('ghBranch')) || 'main', base: base!, confirmed: false } : null,
      lastCommit: (read('lastCommit') as Workspace['lastCommit']) ?? null,
    };
    // A stored commit record an older version damaged is dropped, not the whole workspace.
    const valid = validWorkspace(ws) ?? validWorkspace({ ...ws, lastCommit: null });
    if (valid && (valid.fix || valid.lastCommit)) workspaces.push(valid);
  }
  return { workspaces, current };
}
