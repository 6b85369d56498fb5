// @vitest-environment jsdom
import { execFileSync } from 'node:child_process';
import { describe, expect, it, vi } from 'vitest';
import { b64ToFile, b64ToText, gh, refPath } from '../../../web/autofix/github';
import { attr, textEsc } from '../../../web/engine/autofix/escape';
import { pool } from '../../../web/autofix/pool';
import { store } from '../../../web/frame/store';
import { githubBase64, startGitHub, type GitHubStandin } from '../../standins/github/server';
import { routeGitHub } from '../../standins/github/route';
import { useGitHubStandin } from './standin';

const MSG_401 = 'GitHub-Token ist ungültig oder abgelaufen.';
const MSG_404 = 'Projekt nicht gefunden – Name prüfen, oder der Token hat keinen Zugriff darauf.';
const msg403 = (m: string) => `Keine Berechtigung: Der Token braucht „Contents: Read and write“. (${m})`;

let s: GitHubStandin;
let head: string;
let blob: string;

useGitHubStandin(async started => {
  s = started;
  head = await s.addRepo('kalle/website', { 'index.html': '<h1>Hallo</h1>\n', 'css/a.css': 'p{}' });
  blob = (await s.repos.get('kalle/website')!.git(['rev-parse', 'main:index.html'])).toString().trim();
});

describe('gh against the stand-in', { timeout: 30_000 }, () => {
  it('reads the git data of a real repository', async () => {
    const ref = await gh('/repos/kalle/website/git/ref/heads/main');
    expect(ref.object.sha).toBe(head);
    const c = await gh(`/repos/kalle/website/git/commits/${head}`);
    const t = await gh(`/repos/kalle/website/git/trees/${c.tree.sha}?recursive=1`);
    expect(t.tree.map((e: any) => `${e.type} ${e.path}`)).toEqual(['tree css', 'blob css/a.css', 'blob index.html']);
    expect(t.tree.find((e: any) => e.path === 'index.html').sha).toBe(blob);
    const b = await gh(`/repos/kalle/website/git/blobs/${blob}`);
    expect(b.encoding).toBe('base64');
    expect(b64ToText(b.content)).toBe('<h1>Hallo</h1>\n');
  });

  it('sends the token as Bearer, the API headers, and Content-Type only with a body', async () => {
    await gh('/repos/kalle/website');
    await gh('/repos/kalle/website/git/blobs', { method: 'POST', body: { content: 'x', encoding: 'utf-8' } });
    const [get, post] = s.calls;
    expect(get.auth).toBe('Bearer tok-write');
    expect(get.headers.accept).toBe('application/vnd.github+json');
    expect(get.headers['x-github-api-version']).toBe('2022-11-28');
    expect(get.headers['content-type']).toBeUndefined();
    expect(post.method).toBe('POST');
    expect(post.headers['content-type']).toBe('application/json');
    expect(JSON.parse(post.body)).toEqual({ content: 'x', encoding: 'utf-8' });
  });

  it('without a stored token still sends the Bearer scheme and gets the 401 message', async () => {
    localStorage.clear();
    await expect(gh('/repos/kalle/website')).rejects.toThrow(MSG_401);
    // fetch trims header values, so "Bearer " arrives as "Bearer"; the scheme is never left out.
    expect(s.calls[0].auth?.trim()).toBe('Bearer');
  });

  it('reads the token afresh for every request', async () => {
    store.set('ghToken', 'falsch');
    await expect(gh('/repos/kalle/website')).rejects.toThrow(MSG_401);
    store.set('ghToken', 'tok-write');
    await expect(gh('/repos/kalle/website')).resolves.toMatchObject({ full_name: 'kalle/website' });
  });

  it('in the desktop host sends the token from the keyring', async () => {
    localStorage.clear();
    const invoke = vi.fn(async (cmd: string, args: { name: string }) =>
      cmd === 'secret_get' && args.name === 'ghToken' ? { value: 'tok-write', kept: 'keyring' } : { kept: 'keyring' });
    vi.stubGlobal('__orvixIpc', { invoke });
    try {
      await expect(gh('/repos/kalle/website')).resolves.toMatchObject({ full_name: 'kalle/website' });
      expect(s.calls[0].auth).toBe('Bearer tok-write');
      expect(invoke).toHaveBeenCalledWith('secret_get', { name: 'ghToken' });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['repository', () => '/repos/kalle/gibtsnicht'],
    ['branch head', () => '/repos/kalle/website/git/ref/heads/gibtsnicht'],
    ['commit', () => '/repos/kalle/website/git/commits/' + '0'.repeat(40)],
    ['file tree', () => `/repos/kalle/website/git/trees/${'1'.repeat(40)}?recursive=1`],
    ['file content', () => `/repos/kalle/website/git/blobs/${head}`],
  ])('404 on the %s request gives the one 404 message', async (_, path) => {
    await expect(gh(path())).rejects.toThrow(MSG_404);
  });

  it.each([
    { why: '403 with message (read-only token writing)', token: 'tok-read', fault: undefined, msg: msg403('Resource not accessible by personal access token') },
    { why: '403 without message', token: 'tok-write', fault: { status: 403, body: {} }, msg: msg403('Fehler 403') },
    { why: '403 with a body that is no JSON', token: 'tok-write', fault: { status: 403, body: '<html>Forbidden</html>' }, msg: msg403('Fehler 403') },
    { why: '422 without message', token: 'tok-write', fault: { status: 422, body: { errors: [] } }, msg: 'GitHub: Fehler 422' },
    { why: '500 with message', token: 'tok-write', fault: { status: 500, body: { message: 'Server Error' } }, msg: 'GitHub: Server Error' },
    { why: '409 with an empty message', token: 'tok-write', fault: { status: 409, body: { message: '' } }, msg: 'GitHub: Fehler 409' },
  ])('$why', async ({ token, fault, msg }) => {
    store.set('ghToken', token);
    if (fault) s.failNext({ method: 'POST', ...fault });
    await expect(gh('/repos/kalle/website/git/blobs', { method: 'POST', body: { content: 'x', encoding: 'utf-8' } })).rejects.toThrow(msg);
  });

  it('a read-only token may read: the repository reports push false', async () => {
    store.set('ghToken', 'tok-read');
    const r = await gh('/repos/kalle/website');
    expect(r.permissions.push).toBe(false);
  });

  it('commits through blob, tree, commit and a fast-forward branch move; refuses a move that is none', async () => {
    const base = await gh(`/repos/kalle/website/git/commits/${head}`);
    const b = await gh('/repos/kalle/website/git/blobs', { method: 'POST', body: { content: '<h1>Grüß Gott</h1>\n', encoding: 'utf-8' } });
    const t = await gh('/repos/kalle/website/git/trees', {
      method: 'POST', body: { base_tree: base.tree.sha, tree: [{ path: 'index.html', mode: '100644', type: 'blob', sha: b.sha }] },
    });
    const c = await gh('/repos/kalle/website/git/commits', { method: 'POST', body: { message: 'Fix', tree: t.sha, parents: [head] } });
    expect(c.html_url).toBe(`https://github.com/kalle/website/commit/${c.sha}`);
    await gh('/repos/kalle/website/git/refs/heads/main', { method: 'PATCH', body: { sha: c.sha, force: false } });

    const git = (...a: string[]) => execFileSync('git', ['--git-dir', s.repos.get('kalle/website')!.dir, ...a], { encoding: 'utf8' });
    expect(git('show', 'main:index.html')).toBe('<h1>Grüß Gott</h1>\n');
    expect(git('show', 'main:css/a.css')).toBe('p{}'); // other files came from the base tree
    expect(git('rev-parse', 'main^')).toBe(head + '\n');

    // Moving back to the old head is no fast-forward.
    await expect(
      gh('/repos/kalle/website/git/refs/heads/main', { method: 'PATCH', body: { sha: head, force: false } }),
    ).rejects.toThrow('GitHub: Update is not a fast forward');
    expect(git('rev-parse', 'main')).toBe(c.sha + '\n');
  });

  it('finds a branch whose name holds "/" when it comes as %2F', async () => {
    await s.addRepo('kalle/zweig', { 'index.html': 'x' }, 'feature/neu');
    const ref = await gh('/repos/kalle/zweig/git/ref/heads/' + encodeURIComponent('feature/neu'));
    expect(ref.ref).toBe('refs/heads/feature/neu');
  });

  it('a host that cannot be reached gives the network message', async () => {
    const dead = await startGitHub();
    const base = dead.base;
    await dead.close();
    // Routed on top of the file's own route, and taken off again afterwards.
    const undo = routeGitHub(base);
    try {
      await expect(gh('/repos/kalle/website')).rejects.toThrow('Keine Verbindung. Bitte Internet prüfen.');
    } finally {
      undo();
    }
  });
});

describe('b64ToFile: what a file written back must keep', () => {
  const b64 = (...parts: (number[] | string)[]) => Buffer.concat(parts.map(p => Buffer.from(p as any))).toString('base64');
  it.each([
    ['UTF-8', b64('<p>ü</p>'), { text: '<p>ü</p>', bom: false, utf8: true }],
    ['UTF-8 with a byte-order mark', b64([0xef, 0xbb, 0xbf], '<p>ü</p>'), { text: '<p>ü</p>', bom: true, utf8: true }],
    ['windows-1252', b64([0x3c, 0x70, 0x3e, 0xfc, 0x3c]), { text: '<p>\uFFFD<', bom: false, utf8: false }],
    ['empty', '', { text: '', bom: false, utf8: true }],
  ])('%s', (_, input, out) => expect(b64ToFile(input)).toEqual(out));
});

describe('refPath', () => {
  it.each([
    ['main', 'main'],
    ['feature/seo', 'feature/seo'],
    ['größe/über', 'gr%C3%B6%C3%9Fe/%C3%BCber'],
    ['a#b%c', 'a%23b%25c'],
  ])('%s → %s', (branch, path) => expect(refPath(branch)).toBe(path));
});

describe('b64ToText', () => {
  const text = 'Grüße aus Köln – „Straße“ 😀\r\n<p>ok</p>\n'.repeat(5);
  it.each([
    ['GitHub lines of 60', githubBase64(Buffer.from(text))],
    ['one line', Buffer.from(text).toString('base64')],
    ['CRLF and tabs', Buffer.from(text).toString('base64').replace(/(.{30})/g, '$1\r\n\t')],
  ])('%s decode to the same text', (_, b64) => {
    expect(b64ToText(b64)).toBe(text);
  });

  it('drops a leading byte-order mark, keeps a later one', () => {
    const b = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('<p>\uFEFF</p>')]);
    expect(b64ToText(githubBase64(b))).toBe('<p>\uFEFF</p>');
  });

  it('turns malformed UTF-8 into U+FFFD', () => {
    expect(b64ToText(Buffer.from([0x61, 0xff, 0x62, 0xc3]).toString('base64'))).toBe('a\uFFFDb\uFFFD');
  });

  it('fails with a German message on text that is no Base64', () => {
    expect(() => b64ToText('ab*cd')).toThrow('GitHub: Dateiinhalt ist kein gültiges Base64.');
  });
});

describe('attr and textEsc', () => {
  it.each([
    ['a & b <c>', 'a &amp; b &lt;c&gt;', 'a &amp; b &lt;c&gt;'],
    ['"zitat" \'x\'', '&quot;zitat&quot; \'x\'', '"zitat" \'x\''],
    ['&amp; schon', '&amp;amp; schon', '&amp;amp; schon'],
    ['$& \\1', '$&amp; \\1', '$&amp; \\1'],
  ])('%s', (input, a, t) => {
    expect(attr(input)).toBe(a);
    expect(textEsc(input)).toBe(t);
  });
});

describe('pool', { timeout: 30_000 }, () => {
  it('returns results in item order although later items finish first, and never exceeds n', async () => {
    let running = 0;
    let most = 0;
    const order: number[] = [];
    const out = await pool([...Array(10).keys()], 6, async (x, i) => {
      running++;
      most = Math.max(most, running);
      await new Promise(r => setTimeout(r, 5 + (10 - i) * 3));
      running--;
      order.push(i);
      return x * 10;
    });
    expect(out).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
    expect(order).not.toEqual([...Array(10).keys()]); // completion order differed
    expect(most).toBe(6);
  });

  it('over an empty list returns an empty list without calling fn', async () => {
    let calls = 0;
    expect(await pool([], 6, async () => ++calls)).toEqual([]);
    expect(calls).toBe(0);
  });

  it('keeps at most n GitHub requests in flight (counted by the stand-in)', async () => {
    s.latency = 30;
    s.resetCounts();
    const shas = Array(14).fill(blob);
    const texts = await pool(shas, 6, async sha => b64ToText((await gh(`/repos/kalle/website/git/blobs/${sha}`)).content));
    expect(texts).toEqual(Array(14).fill('<h1>Hallo</h1>\n'));
    expect(s.calls).toHaveLength(14);
    expect(s.maxInFlight).toBe(6);
  });

  it('fails with the first failure and takes no new items after it', async () => {
    s.latency = 20;
    const paths = Array.from({ length: 20 }, (_, i) => (i === 3 ? '/repos/kalle/weg' : '/repos/kalle/website'));
    await expect(pool(paths, 4, p => gh(p))).rejects.toThrow(MSG_404);
    await new Promise(r => setTimeout(r, 100));
    // 4 running when item 3 failed; the three others may finish, but nothing new is started.
    expect(s.calls.length).toBeLessThanOrEqual(4 + 3);
  });
});

describe('the stand-in', { timeout: 30_000 }, () => {
  it('answers a browser preflight without counting it as a call', async () => {
    const r = await fetch(s.base + '/repos/kalle/website/git/blobs', {
      method: 'OPTIONS', headers: { Origin: 'http://127.0.0.1:1', 'Access-Control-Request-Method': 'POST' },
    });
    expect(r.status).toBe(204);
    expect(r.headers.get('access-control-allow-headers')).toContain('Authorization');
    expect(s.calls).toHaveLength(0);
  });

  it('lets another writer push on top of the branch, which a stale fast-forward then loses against', async () => {
    const start = await s.addRepo('zwei/schreiber', { 'index.html': 'alt' });
    const other = await s.push('zwei/schreiber', { 'kontakt.html': 'neu' });
    const git = s.repos.get('zwei/schreiber')!;
    const rev = async (r: string) => (await git.git(['rev-parse', r])).toString().trim();
    expect(await rev('main')).toBe(other);
    expect(await rev('main^')).toBe(start);
    expect((await git.git(['cat-file', 'blob', 'main:index.html'])).toString()).toBe('alt');
    // A commit made on the old head cannot move the branch without force, and can with it.
    const t = await gh(`/repos/zwei/schreiber/git/commits/${start}`);
    const c = await gh('/repos/zwei/schreiber/git/commits', { method: 'POST', body: { message: 'Fix', tree: t.tree.sha, parents: [start] } });
    await expect(gh('/repos/zwei/schreiber/git/refs/heads/main', { method: 'PATCH', body: { sha: c.sha, force: false } })).rejects.toThrow(
      'GitHub: Update is not a fast forward',
    );
    await gh('/repos/zwei/schreiber/git/refs/heads/main', { method: 'PATCH', body: { sha: c.sha, force: true } });
    expect(await rev('main')).toBe(c.sha);
  });

  it('seeds commits deterministically and keeps the files byte for byte', async () => {
    const files = { 'a.html': 'Zeile\r\nZwei\r\n', 'b/c.html': '\uFEFF<p>ü</p>' };
    const one = await s.addRepo('det/a', files);
    const two = await s.addRepo('det/b', files);
    expect(one).toBe(two);
    const git = s.repos.get('det/a')!;
    expect((await git.git(['cat-file', 'blob', 'main:a.html'])).toString('latin1')).toBe('Zeile\r\nZwei\r\n');
    expect(b64ToText((await gh(`/repos/det/a/git/blobs/${(await git.git(['rev-parse', 'main:b/c.html'])).toString().trim()}`)).content)).toBe('<p>ü</p>');
  });
});
