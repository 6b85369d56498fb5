// A bare git repository driven only through git's plumbing commands, so the stand-in's
// commits, trees and branch moves are real git objects that tests can inspect with git itself.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, mkdir, rename, rm, stat, writeFile } from 'node:fs/promises';
import { deflateSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Fixed identity and clock for seeded commits, so a fixture always gets the same commit id.
const SEED_ENV = {
  GIT_AUTHOR_NAME: 'Fixture',
  GIT_AUTHOR_EMAIL: 'fixture@example.invalid',
  GIT_COMMITTER_NAME: 'Fixture',
  GIT_COMMITTER_EMAIL: 'fixture@example.invalid',
  GIT_AUTHOR_DATE: '2026-01-05T09:07:00Z',
  GIT_COMMITTER_DATE: '2026-01-05T09:07:00Z',
};

export class GitError extends Error {}

export interface Repo {
  dir: string;
  git(args: string[], input?: string | Buffer, env?: Record<string, string>): Promise<Buffer>;
  /** Type and content of an object through one long-running cat-file; null when missing. */
  object(sha: string): Promise<{ type: string; data: Buffer } | null>;
  close(): void;
}

/** Runs git against the bare repository; fails with git's own error text on a non-zero exit. */
function run(dir: string, args: string[], input?: string | Buffer, env?: Record<string, string>): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const p = spawn('git', ['--git-dir', dir, ...args], {
      // Keep the user's and the system's git configuration out of the stand-in.
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    p.stdout.on('data', d => out.push(d));
    p.stderr.on('data', d => err.push(d));
    p.on('error', reject);
    p.on('close', code => {
      if (code === 0) resolve(Buffer.concat(out));
      else reject(new GitError(Buffer.concat(err).toString('utf8').trim() || `git ${args[0]} failed`));
    });
    p.stdin.on('error', () => {});
    p.stdin.end(input ?? '');
  });
}

export async function createRepo(): Promise<Repo> {
  const dir = await mkdtemp(join(tmpdir(), 'gh-standin-'));
  await run(dir, ['init', '--bare', '--quiet', '--initial-branch=main']);
  const batch = catFileBatch(dir);
  return { dir, git: (args, input, env) => run(dir, args, input, env), object: batch.read, close: batch.close };
}

export async function removeRepo(repo: Repo): Promise<void> {
  repo.close();
  await rm(repo.dir, { recursive: true, force: true });
}

// One "git cat-file --batch" per repository answers object reads in order, without a process
// per request; objects written later by other git commands are seen, as the store is re-read.
function catFileBatch(dir: string) {
  let proc: ChildProcessWithoutNullStreams | null = null;
  let buf = Buffer.alloc(0);
  const waiting: { resolve(v: { type: string; data: Buffer } | null): void; reject(e: Error): void }[] = [];

  const pump = () => {
    while (waiting.length) {
      const nl = buf.indexOf(10);
      if (nl < 0) return;
      const header = buf.subarray(0, nl).toString();
      const m = /^(\S+) (\S+) (\d+)$/.exec(header);
      if (!m) {
        buf = buf.subarray(nl + 1);
        waiting.shift()!.resolve(null); // "<name> missing"
        continue;
      }
      const size = Number(m[3]);
      if (buf.length < nl + 1 + size + 1) return;
      const data = Buffer.from(buf.subarray(nl + 1, nl + 1 + size));
      buf = buf.subarray(nl + 1 + size + 1);
      waiting.shift()!.resolve({ type: m[2], data });
    }
  };

  const start = () => {
    const p = spawn('git', ['--git-dir', dir, 'cat-file', '--batch'], {
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null' },
    });
    p.stdout.on('data', (d: Buffer) => {
      buf = Buffer.concat([buf, d]);
      pump();
    });
    p.stdin.on('error', () => {});
    p.on('close', () => {
      if (proc === p) proc = null;
      for (const w of waiting.splice(0)) w.reject(new GitError('cat-file ended'));
    });
    return p;
  };

  return {
    read(sha: string): Promise<{ type: string; data: Buffer } | null> {
      if (!/^[0-9a-f]{40}$/.test(sha)) return Promise.resolve(null);
      proc ??= start();
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        proc!.stdin.write(sha + '\n');
      });
    },
    close() {
      proc?.stdin.end();
      proc = null;
    },
  };
}

/** A file's content, or content with a tree mode ("100755" executable, "120000" symbolic link). */
export type FileSpec = string | Buffer | { data: string | Buffer; mode: string };
type Files = Record<string, FileSpec>;

const dataOf = (f: FileSpec) => (typeof f === 'string' || Buffer.isBuffer(f) ? f : f.data);
const modeOf = (f: FileSpec) => (typeof f === 'string' || Buffer.isBuffer(f) ? '100644' : f.mode);

/**
 * Writes the files as one commit on the branch (with `parent` when given) and returns the
 * commit id. Blobs go in through one hash-object run, trees through mktree, bottom-up.
 */
export async function commitFiles(repo: Repo, files: Files, branch = 'main', message = 'Website', parent?: string): Promise<string> {
  const paths = Object.keys(files);
  const stage = await mkdtemp(join(tmpdir(), 'gh-stage-'));
  try {
    const staged = paths.map((_, i) => join(stage, String(i)));
    await Promise.all(paths.map((p, i) => writeFile(staged[i], dataOf(files[p]))));
    const shas = paths.length
      ? (await repo.git(['hash-object', '-w', '--no-filters', '--stdin-paths'], staged.join('\n') + '\n')).toString().trim().split('\n')
      : [];
    const tree = await writeTree(repo, paths.map((p, i) => ({ path: p, sha: shas[i], mode: modeOf(files[p]) })));
    const args = ['commit-tree', tree, '-m', message];
    if (parent) args.push('-p', parent);
    const commit = (await repo.git(args, undefined, SEED_ENV)).toString().trim();
    await repo.git(['update-ref', `refs/heads/${branch}`, commit]);
    return commit;
  } finally {
    await rm(stage, { recursive: true, force: true });
  }
}

interface Node {
  blobs: Map<string, { sha: string; mode: string }>;
  dirs: Map<string, Node>;
}

async function writeTree(repo: Repo, entries: { path: string; sha: string; mode: string }[]): Promise<string> {
  const root: Node = { blobs: new Map(), dirs: new Map() };
  for (const e of entries) {
    const parts = e.path.split('/');
    let n = root;
    for (const d of parts.slice(0, -1)) {
      if (!n.dirs.has(d)) n.dirs.set(d, { blobs: new Map(), dirs: new Map() });
      n = n.dirs.get(d)!;
    }
    n.blobs.set(parts[parts.length - 1], { sha: e.sha, mode: e.mode });
  }
  const make = async (n: Node): Promise<string> => {
    const lines: string[] = [];
    for (const [name, b] of n.blobs) lines.push(`${b.mode} blob ${b.sha}\t${name}`);
    for (const [name, sub] of n.dirs) lines.push(`040000 tree ${await make(sub)}\t${name}`);
    return (await repo.git(['mktree', '-z'], lines.map(l => l + '\0').join(''))).toString().trim();
  };
  return make(root);
}

/**
 * Stores a blob as git's own loose object (zlib of "blob <size>\0" and the bytes), without a
 * git process per file, so a commit of many files costs the stand-in little, as on GitHub.
 */
export async function writeBlob(repo: Repo, data: Buffer): Promise<string> {
  const raw = Buffer.concat([Buffer.from(`blob ${data.length}\0`), data]);
  const sha = createHash('sha1').update(raw).digest('hex');
  const dir = join(repo.dir, 'objects', sha.slice(0, 2));
  const file = join(dir, sha.slice(2));
  if (await stat(file).then(() => true, () => false)) return sha;
  await mkdir(dir, { recursive: true });
  const tmp = `${file}.${process.pid}.${Math.random().toString(36).slice(2)}.tmp`;
  await writeFile(tmp, deflateSync(raw));
  await rename(tmp, file);
  return sha;
}

/** The object's type, or null when the repository has no such object. */
export async function typeOf(repo: Repo, sha: string): Promise<string | null> {
  return (await repo.object(sha))?.type ?? null;
}

export async function branchHead(repo: Repo, branch: string): Promise<string | null> {
  try {
    return (await repo.git(['show-ref', '--verify', '--hash', `refs/heads/${branch}`])).toString().trim() || null;
  } catch {
    return null;
  }
}

export interface CommitInfo {
  tree: string;
  parents: string[];
  message: string;
  author: string;
  committer: string;
}

export async function readCommit(repo: Repo, sha: string): Promise<CommitInfo> {
  const o = await repo.object(sha);
  if (o?.type !== 'commit') throw new GitError(`no commit ${sha}`);
  const raw = o.data.toString('utf8');
  const cut = raw.indexOf('\n\n');
  const head = raw.slice(0, cut < 0 ? raw.length : cut).split('\n');
  const info: CommitInfo = { tree: '', parents: [], message: cut < 0 ? '' : raw.slice(cut + 2), author: '', committer: '' };
  for (const line of head) {
    const sp = line.indexOf(' ');
    const k = line.slice(0, sp);
    const v = line.slice(sp + 1);
    if (k === 'tree') info.tree = v;
    else if (k === 'parent') info.parents.push(v);
    else if (k === 'author') info.author = v;
    else if (k === 'committer') info.committer = v;
  }
  return info;
}

export interface TreeItem {
  path: string;
  mode: string;
  type: string;
  sha: string;
  size?: number;
}

/** Every entry below the tree, sub-trees included, in git's own order. */
export async function listTree(repo: Repo, tree: string, recursive: boolean): Promise<TreeItem[]> {
  const args = ['ls-tree', '-z', '--long', '--full-tree'];
  if (recursive) args.push('-r', '-t');
  args.push(tree);
  const out = (await repo.git(args)).toString('utf8');
  return out
    .split('\0')
    .filter(Boolean)
    .map(rec => {
      const tab = rec.indexOf('\t');
      const [mode, type, sha, size] = rec.slice(0, tab).trim().split(/\s+/);
      const item: TreeItem = { path: rec.slice(tab + 1), mode, type, sha };
      if (type === 'blob') item.size = Number(size);
      return item;
    });
}

/** The base tree with the given entries set (sha null removes the path), written as a new tree. */
export async function updateTree(repo: Repo, base: string | null, entries: { path: string; mode: string; sha: string | null }[]): Promise<string> {
  const scratch = await mkdtemp(join(tmpdir(), 'gh-index-'));
  const env = { GIT_INDEX_FILE: join(scratch, 'index') };
  try {
    await mkdir(scratch, { recursive: true });
    if (base) await repo.git(['read-tree', base], undefined, env);
    else await repo.git(['read-tree', '--empty'], undefined, env);
    const info = entries
      .map(e => (e.sha ? `${e.mode} ${e.sha}\t${e.path}` : `0 ${'0'.repeat(40)}\t${e.path}`) + '\0')
      .join('');
    await repo.git(['update-index', '-z', '--index-info'], info, env);
    return (await repo.git(['write-tree'], undefined, env)).toString().trim();
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
}

export async function isAncestor(repo: Repo, older: string, newer: string): Promise<boolean> {
  try {
    await repo.git(['merge-base', '--is-ancestor', older, newer]);
    return true;
  } catch {
    return false;
  }
}
