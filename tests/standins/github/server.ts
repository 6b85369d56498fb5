// GitHub REST stand-in on loopback: the repository, git-data and branch endpoints that
// Auto-Fix uses, over real bare git repositories, with GitHub's answer shapes and errors.
// Tests count calls, measure concurrency, add latency and inject one-off failures in-process.

import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { createServer as createHttps } from 'node:https';
import { selfSigned } from '../tls';
import type { AddressInfo } from 'node:net';
import {
  branchHead, commitFiles, createRepo, GitError, isAncestor, listTree, readCommit, removeRepo, typeOf, updateTree,
  writeBlob, type FileSpec, type Repo,
} from './git';

export type Access = 'write' | 'read';

export interface Call {
  method: string;
  path: string;
  auth: string | undefined;
  headers: IncomingMessage['headers'];
  body: string;
}

interface Fault {
  method?: string;
  path?: RegExp;
  status: number;
  body?: unknown;
}

export interface GitHubStandin {
  /** Base address to use in place of GitHub's API host. */
  base: string;
  port: number;
  /** With `tls`: the certificate in PEM form, for a client that must be told to trust it. */
  cert?: Buffer;
  /** Token → access; every other token (the empty one too) is answered with 401. */
  tokens: Map<string, Access>;
  repos: Map<string, Repo>;
  /** Milliseconds added before every answer. */
  latency: number;
  /**
   * Tree listings say `truncated: true`, as GitHub does for a very large repository; a number
   * also cuts the listing after that many entries, as GitHub's limit does.
   */
  truncateTrees: boolean | number;
  calls: Call[];
  inFlight: number;
  maxInFlight: number;
  /** Seeds (or replaces) a repository "owner/name" with the files as one commit on the branch. */
  addRepo(fullName: string, files: Record<string, FileSpec>, branch?: string): Promise<string>;
  /** Commits files on top of the branch, as another writer would. */
  push(fullName: string, files: Record<string, string | Buffer>, branch?: string): Promise<string>;
  /** The next request matching method and path gets this answer instead (body: object as JSON, text as is). */
  failNext(f: Fault): void;
  resetCounts(): void;
  close(): Promise<void>;
}

const DOCS = 'https://docs.github.com/rest';
const WEB = 'https://github.com';

class HttpError extends Error {
  constructor(public status: number, message: string) {
    super(message);
  }
}

const notFound = () => new HttpError(404, 'Not Found');

/** GitHub delivers blob content as Base64 broken into lines of 60 characters. */
export function githubBase64(data: Buffer): string {
  const b64 = data.toString('base64');
  let out = '';
  for (let i = 0; i < b64.length; i += 60) out += b64.slice(i, i + 60) + '\n';
  return out;
}

/** GitHub's API host, for a browser whose resolver maps it to the stand-in (with `tls`). */
export const GH_HOST = 'api.github.com';

export async function startGitHub(opts: { tokens?: Record<string, Access>; tls?: boolean } = {}): Promise<GitHubStandin> {
  const faults: Fault[] = [];
  const s: GitHubStandin = {
    base: '',
    port: 0,
    tokens: new Map(Object.entries(opts.tokens ?? { 'tok-write': 'write', 'tok-read': 'read' })),
    repos: new Map(),
    latency: 0,
    truncateTrees: false,
    calls: [],
    inFlight: 0,
    maxInFlight: 0,
    async addRepo(fullName, files, branch = 'main') {
      const old = s.repos.get(fullName);
      if (old) await removeRepo(old);
      const repo = await createRepo();
      s.repos.set(fullName, repo);
      return commitFiles(repo, files, branch);
    },
    async push(fullName, files, branch = 'main') {
      const repo = s.repos.get(fullName)!;
      const head = await branchHead(repo, branch);
      const base = head ? (await readCommit(repo, head)).tree : null;
      const blobs = await Promise.all(
        Object.entries(files).map(async ([path, c]) => ({
          path, mode: '100644', sha: (await repo.git(['hash-object', '-w', '--stdin'], c)).toString().trim(),
        })),
      );
      const tree = await updateTree(repo, base, blobs);
      const args = ['commit-tree', tree, '-m', 'Änderung von jemand anderem'];
      if (head) args.push('-p', head);
      const commit = (await repo.git(args, undefined, IDENTITY)).toString().trim();
      await repo.git(['update-ref', `refs/heads/${branch}`, commit, head ?? '']);
      return commit;
    },
    failNext(f) {
      faults.push(f);
    },
    resetCounts() {
      s.calls = [];
      s.maxInFlight = s.inFlight;
    },
    async close() {
      server.closeAllConnections();
      await new Promise<void>(r => server.close(() => r()));
      for (const repo of s.repos.values()) await removeRepo(repo);
    },
  };

  const listener = (req: IncomingMessage, res: ServerResponse) => {
    void handle(req, res);
  };
  const tls = opts.tls ? selfSigned(GH_HOST) : null;
  s.cert = tls?.cert;
  const server = tls ? createHttps(tls, listener) : createServer(listener);

  async function handle(req: IncomingMessage, res: ServerResponse) {
    // GitHub answers browsers' preflights, so a page in a real browser can call the stand-in too.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST, PATCH, PUT, DELETE',
        'Access-Control-Allow-Headers': 'Authorization, Accept, Content-Type, X-GitHub-Api-Version',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    s.inFlight++;
    s.maxInFlight = Math.max(s.maxInFlight, s.inFlight);
    try {
      const body = await readBody(req);
      const url = new URL(req.url ?? '/', 'http://standin');
      const method = req.method ?? 'GET';
      s.calls.push({ method, path: url.pathname + url.search, auth: req.headers.authorization, headers: req.headers, body });
      if (s.latency > 0) await new Promise(r => setTimeout(r, s.latency));
      const fi = faults.findIndex(f => (!f.method || f.method === method) && (!f.path || f.path.test(url.pathname)));
      if (fi >= 0) {
        const [f] = faults.splice(fi, 1);
        return send(res, f.status, f.body);
      }
      const [status, answer] = await route(method, url, body, req.headers.authorization);
      send(res, status, answer);
    } catch (e) {
      if (e instanceof HttpError) send(res, e.status, { message: e.message, documentation_url: DOCS, status: String(e.status) });
      else if (e instanceof GitError) send(res, 422, { message: e.message, documentation_url: DOCS, status: '422' });
      else send(res, 500, { message: String(e) });
    } finally {
      s.inFlight--;
    }
  }

  function access(auth: string | undefined): Access {
    const m = /^(?:Bearer|token)\s+(\S+)$/i.exec(auth ?? '');
    const a = m ? s.tokens.get(m[1]) : undefined;
    if (!a) throw new HttpError(401, 'Bad credentials');
    return a;
  }

  async function route(method: string, url: URL, raw: string, auth: string | undefined): Promise<[number, unknown]> {
    const level = access(auth);
    const m = /^\/repos\/([^/]+)\/([^/]+)(\/.*)?$/.exec(url.pathname);
    if (!m) throw notFound();
    const full = `${m[1]}/${m[2]}`;
    const repo = s.repos.get(full);
    if (!repo) throw notFound();
    const rest = m[3] ?? '';
    const api = `${s.base}/repos/${full}`;
    const write = method !== 'GET';
    if (write && level !== 'write') throw new HttpError(403, 'Resource not accessible by personal access token');
    const body = write ? parseJson(raw) : null;
    let r: RegExpExecArray | null;

    if (method === 'GET' && rest === '') {
      const push = level === 'write';
      return [200, {
        id: 1, name: m[2], full_name: full, private: false, default_branch: 'main',
        html_url: `${WEB}/${full}`, url: api,
        permissions: { admin: false, maintain: false, push, triage: push, pull: true },
      }];
    }
    if (method === 'GET' && (r = /^\/git\/ref\/heads\/(.+)$/.exec(rest))) {
      const branch = decodeURIComponent(r[1]);
      const sha = await branchHead(repo, branch);
      if (!sha) throw notFound();
      return [200, refAnswer(api, branch, sha)];
    }
    if (method === 'GET' && (r = /^\/git\/commits\/([^/]+)$/.exec(rest))) {
      if ((await typeOf(repo, r[1])) !== 'commit') throw notFound();
      return [200, await commitAnswer(repo, api, full, r[1])];
    }
    if (method === 'GET' && (r = /^\/git\/trees\/([^/]+)$/.exec(rest))) {
      const t = await typeOf(repo, r[1]);
      if (t !== 'tree' && t !== 'commit') throw notFound();
      const recursive = url.searchParams.has('recursive');
      const items = await listTree(repo, r[1], recursive);
      const sha = t === 'tree' ? r[1] : (await readCommit(repo, r[1])).tree;
      const listed = typeof s.truncateTrees === 'number' ? items.slice(0, s.truncateTrees) : items;
      return [200, {
        sha, url: `${api}/git/trees/${sha}`, truncated: s.truncateTrees !== false,
        tree: listed.map(i => ({ ...i, url: `${api}/git/${i.type}s/${i.sha}` })),
      }];
    }
    // The contents of one file by path, at a branch or commit (`ref`; the default branch without).
    if (method === 'GET' && (r = /^\/contents\/(.+)$/.exec(rest))) {
      const path = decodeURIComponent(r[1]);
      const ref = url.searchParams.get('ref') ?? 'main';
      const commit = /^[0-9a-f]{40}$/.test(ref) ? ref : await branchHead(repo, ref);
      if (!commit || (await typeOf(repo, commit)) !== 'commit') throw notFound();
      const dir = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
      const entries = await listTree(repo, dir ? `${commit}:${dir}` : `${commit}^{tree}`, false).catch(() => []);
      const e = entries.find(i => i.path === path.slice(dir ? dir.length + 1 : 0));
      if (!e) throw notFound();
      if (e.type === 'tree') return [200, [{ type: 'dir', name: e.path, path, sha: e.sha }]];
      const o = await repo.object(e.sha);
      const data = o?.data ?? Buffer.alloc(0);
      const type = e.mode === '120000' ? 'symlink' : 'file';
      return [200, {
        type, encoding: 'base64', size: data.length, name: e.path, path, sha: e.sha,
        content: type === 'file' ? githubBase64(data) : '', ...(type === 'symlink' && { target: data.toString('utf8') }),
        url: `${api}/contents/${path}?ref=${ref}`, git_url: `${api}/git/blobs/${e.sha}`,
      }];
    }
    if (method === 'GET' && (r = /^\/git\/blobs\/([^/]+)$/.exec(rest))) {
      const o = await repo.object(r[1]);
      if (o?.type !== 'blob') throw notFound();
      const data = o.data;
      return [200, { sha: r[1], node_id: 'B_' + r[1], size: data.length, url: `${api}/git/blobs/${r[1]}`, content: githubBase64(data), encoding: 'base64' }];
    }
    if (method === 'POST' && rest === '/git/blobs') {
      if (typeof body?.content !== 'string') throw new HttpError(422, 'Invalid request. "content" wasn\'t supplied.');
      const enc = body.encoding ?? 'utf-8';
      if (enc !== 'utf-8' && enc !== 'base64') throw new HttpError(422, 'Invalid request. "encoding" is not a supported value.');
      const data = enc === 'base64' ? Buffer.from(body.content, 'base64') : Buffer.from(body.content, 'utf8');
      const sha = await writeBlob(repo, data);
      return [201, { url: `${api}/git/blobs/${sha}`, sha }];
    }
    if (method === 'POST' && rest === '/git/trees') {
      if (!Array.isArray(body?.tree)) throw new HttpError(422, 'Invalid request. "tree" wasn\'t supplied.');
      let base: string | null = null;
      if (body.base_tree) {
        if ((await typeOf(repo, body.base_tree)) !== 'tree') throw new HttpError(422, 'Invalid tree info');
        base = body.base_tree;
      }
      const entries: { path: string; mode: string; sha: string | null }[] = [];
      for (const e of body.tree) {
        if (typeof e?.path !== 'string' || !e.path || e.path.startsWith('/')) throw new HttpError(422, 'Invalid tree info');
        if (typeof e.content === 'string') {
          const sha = (await repo.git(['hash-object', '-w', '--no-filters', '--stdin'], e.content)).toString().trim();
          entries.push({ path: e.path, mode: e.mode ?? '100644', sha });
        } else if (e.sha === null) {
          entries.push({ path: e.path, mode: '0', sha: null });
        } else {
          if ((await typeOf(repo, e.sha)) !== 'blob' || e.type !== 'blob') throw new HttpError(422, 'Invalid tree info');
          entries.push({ path: e.path, mode: e.mode ?? '100644', sha: e.sha });
        }
      }
      const sha = await updateTree(repo, base, entries);
      const items = await listTree(repo, sha, false);
      return [201, { sha, url: `${api}/git/trees/${sha}`, truncated: false, tree: items }];
    }
    if (method === 'POST' && rest === '/git/commits') {
      if (typeof body?.message !== 'string' || typeof body.tree !== 'string') throw new HttpError(422, 'Invalid request.');
      if ((await typeOf(repo, body.tree)) !== 'tree') throw new HttpError(422, 'Tree SHA does not exist');
      const parents: unknown[] = Array.isArray(body.parents) ? body.parents : [];
      for (const p of parents) if ((await typeOf(repo, String(p))) !== 'commit') throw new HttpError(422, 'Parent SHA does not exist or is not a commit object');
      const args = ['commit-tree', body.tree, '-m', body.message];
      for (const p of parents) args.push('-p', String(p));
      const sha = (await repo.git(args, undefined, IDENTITY)).toString().trim();
      return [201, await commitAnswer(repo, api, full, sha)];
    }
    if (method === 'PATCH' && (r = /^\/git\/refs\/heads\/(.+)$/.exec(rest))) {
      const branch = decodeURIComponent(r[1]);
      const old = await branchHead(repo, branch);
      if (!old) throw new HttpError(422, 'Reference does not exist');
      const sha = String(body?.sha ?? '');
      if ((await typeOf(repo, sha)) !== 'commit') throw new HttpError(422, 'Object does not exist');
      if (!body.force && !(await isAncestor(repo, old, sha))) throw new HttpError(422, 'Update is not a fast forward');
      // The expected old value makes a concurrent move lose instead of being overwritten.
      await repo.git(['update-ref', `refs/heads/${branch}`, sha, old]);
      return [200, refAnswer(api, branch, sha)];
    }
    throw notFound();
  }

  await new Promise<void>(r => server.listen(0, '127.0.0.1', () => r()));
  s.port = (server.address() as AddressInfo).port;
  s.base = `${opts.tls ? 'https' : 'http'}://127.0.0.1:${s.port}`;
  return s;
}

const IDENTITY = {
  GIT_AUTHOR_NAME: 'Stand-in', GIT_AUTHOR_EMAIL: 'standin@example.invalid',
  GIT_COMMITTER_NAME: 'Stand-in', GIT_COMMITTER_EMAIL: 'standin@example.invalid',
};

function refAnswer(api: string, branch: string, sha: string) {
  return {
    ref: `refs/heads/${branch}`, node_id: 'REF_' + sha, url: `${api}/git/refs/heads/${branch}`,
    object: { sha, type: 'commit', url: `${api}/git/commits/${sha}` },
  };
}

async function commitAnswer(repo: Repo, api: string, full: string, sha: string) {
  const c = await readCommit(repo, sha);
  return {
    sha, node_id: 'C_' + sha, url: `${api}/git/commits/${sha}`, html_url: `${WEB}/${full}/commit/${sha}`,
    message: c.message.replace(/\n$/, ''),
    author: person(c.author), committer: person(c.committer),
    tree: { sha: c.tree, url: `${api}/git/trees/${c.tree}` },
    parents: c.parents.map(p => ({ sha: p, url: `${api}/git/commits/${p}`, html_url: `${WEB}/${full}/commit/${p}` })),
  };
}

function person(line: string) {
  const m = /^(.*) <(.*)> (\d+) [+-]\d{4}$/.exec(line);
  return m ? { name: m[1], email: m[2], date: new Date(Number(m[3]) * 1000).toISOString().replace('.000', '') } : { name: line, email: '', date: '' };
}

function parseJson(raw: string): any {
  try {
    return JSON.parse(raw);
  } catch {
    throw new HttpError(400, 'Problems parsing JSON');
  }
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    req.on('data', d => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', reject);
  });
}

function send(res: ServerResponse, status: number, body: unknown) {
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}
