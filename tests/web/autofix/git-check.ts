// Reads a stand-in repository with git itself, so tests compare what really landed in it.
import type { Repo } from '../../standins/github/git';

export interface TreeFile {
  mode: string;
  sha: string;
}

/** Every blob of the commit's tree: path → mode and object id. */
export async function treeOf(repo: Repo, rev: string): Promise<Map<string, TreeFile>> {
  const out = (await repo.git(['ls-tree', '-r', '-z', rev])).toString('utf8');
  const files = new Map<string, TreeFile>();
  for (const rec of out.split('\0').filter(Boolean)) {
    const tab = rec.indexOf('\t');
    const [mode, , sha] = rec.slice(0, tab).split(' ');
    files.set(rec.slice(tab + 1), { mode, sha });
  }
  return files;
}

/** The file's bytes at the revision. */
export async function bytesAt(repo: Repo, rev: string, path: string): Promise<Buffer> {
  return repo.git(['cat-file', 'blob', `${rev}:${path}`]);
}

export async function rev(repo: Repo, what: string): Promise<string> {
  return (await repo.git(['rev-parse', what])).toString().trim();
}

/** Parents and message of a commit. */
export async function commitOf(repo: Repo, sha: string): Promise<{ parents: string[]; message: string; tree: string }> {
  const raw = (await repo.git(['cat-file', 'commit', sha])).toString('utf8');
  const cut = raw.indexOf('\n\n');
  const head = raw.slice(0, cut).split('\n');
  return {
    parents: head.filter(l => l.startsWith('parent ')).map(l => l.slice(7)),
    tree: head.find(l => l.startsWith('tree '))!.slice(5),
    message: raw.slice(cut + 2),
  };
}
