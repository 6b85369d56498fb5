// Every request to a foreign page or a public API goes through `net`, which never throws:
// whatever happens, the caller gets a FetchResult.

import type { FetchResult } from './fetch-result';
export type { FetchResult };

/** Path of the companion web service, relative to the page's own origin. */
export const API = '/api/ranking';

export interface NetOptions {
  direct?: boolean;
  /**
   * The user typed this address. Only such an address, and later what that site names on its
   * own origin (see `from`) once it turned out to be in the user's own network, may be fetched
   * from there by the service inside the app; an address taken from other content (a search
   * result, a foreign Sitemap line) never.
   */
  chosen?: boolean;
  /**
   * The address whose content named this one (a page's link, a robots.txt Sitemap line, a row of
   * the site table). Content never makes a choice for the user: what it names reaches the user's
   * own network only on that content's own origin, and only where the user's choice found it there.
   */
  from?: string;
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  /** Through the service: a redirect is the answer (with its `location`) instead of being followed. */
  follow?: boolean;
  /** Ends the request: its answer, however late, is never read (see `CANCELLED`). */
  signal?: AbortSignal;
}

const OFFLINE = 'Keine Verbindung. Bitte Internet prüfen.';

/** The `error` of a request its caller ended; nobody shows it, the caller knows why. */
export const CANCELLED = 'Abgebrochen.';

// A request that never answers must not freeze an analysis; PageSpeed alone can take a minute.
let timeoutMs = 120_000;

/** Only for tests: a shorter time-out, so a server that never answers can be shown to end. */
export function setNetTimeout(ms: number): void {
  timeoutMs = ms;
}

// The page resolves API against its own origin. Node has no page origin, so tests set one here.
let apiOrigin: string | null = null;

/** Only for runs outside the page (tests, benchmarks): the origin that API is resolved against. */
export function setApiOrigin(origin: string | null): void {
  apiOrigin = origin;
}

// Older web views lack AbortSignal.timeout; they simply wait as long as the connection lives.
function deadline(): AbortSignal | undefined {
  return typeof AbortSignal !== 'undefined' && typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(timeoutMs) : undefined;
}

/** The time-out and the caller's own end in one signal (AbortSignal.any is too new for older web views). */
function endOf(o: NetOptions): AbortSignal | undefined {
  const limit = deadline();
  if (!o.signal || !limit) return o.signal ?? limit;
  const both = new AbortController();
  for (const s of [o.signal, limit]) {
    if (s.aborted) both.abort();
    else s.addEventListener('abort', () => both.abort(), { once: true });
  }
  return both.signal;
}

/** Address of one request to the companion service; `query` starts with "?". */
function serviceAddress(query: string): string {
  const path = API + query;
  return apiOrigin ? new URL(path, apiOrigin).href : path;
}

function proxyAddress(target: string, asUser: boolean, o: NetOptions): string {
  return serviceAddress('?a=fetch&u=' + encodeURIComponent(target) + (asUser ? '&src=user' : '') +
    (o.method === 'HEAD' ? '&m=head' : '') + (o.follow === false ? '&follow=0' : ''));
}

/**
 * The site the user chose is one scope for the rest of the run: an origin found in the user's
 * own network stays reachable for the crawl, its sitemap and every re-check; an origin found
 * public stays public, even when its name later resolves into the user's network (rebinding).
 */
export type Scope = 'private' | 'public';
const scopes = new Map<string, Scope>();

function originOf(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  try {
    const u = new URL(address);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.origin : null;
  } catch {
    return null;
  }
}

/** The scope the user's choice fixed for the origin of `address`, if any. */
export function scopeOf(address: string): Scope | undefined {
  const o = originOf(address);
  return o ? scopes.get(o) : undefined;
}

/** Only for tests: a new run, no site chosen yet. */
export function resetScopes(): void {
  scopes.clear();
}

// The service says whether the address the user chose answered from the user's own network.
function learnScope(asked: string, r: FetchResult): void {
  if (r.ok !== true || typeof r.private !== 'boolean') return;
  const final = originOf(r.url);
  const scope: Scope = r.private ? 'private' : 'public';
  if (final && !scopes.has(final)) scopes.set(final, scope);
  // A private address that sent us to the internet says nothing about itself; every hop of a
  // private answer was private, since a public hop ends the user's choice.
  if ((r.private || !r.redirects || asked === final) && !scopes.has(asked)) scopes.set(asked, scope);
}

/** JSON.parse that yields null instead of throwing. */
export function jparse(text: unknown): any {
  if (typeof text !== 'string') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export async function net(address: string, options: NetOptions = {}): Promise<FetchResult> {
  const cancelled = (): FetchResult => ({ ok: false, error: CANCELLED });
  if (options.signal?.aborted) return cancelled();
  try {
    const r = options.direct ? await direct(address, options) : await proxy(address, options);
    return options.signal?.aborted ? cancelled() : r;
  } catch {
    return options.signal?.aborted ? cancelled() : { ok: false, error: OFFLINE };
  }
}

async function direct(address: string, o: NetOptions): Promise<FetchResult> {
  const t0 = performance.now();
  const res = await fetch(address, {
    method: o.method || 'GET',
    headers: o.headers || {},
    body: o.body,
    cache: 'no-store',
    redirect: 'follow',
    signal: endOf(o),
  });
  const body = await res.text();
  return {
    ok: true,
    status: res.status,
    url: res.url || address,
    ms: Math.round(performance.now() - t0),
    size: body.length,
    body,
  };
}

async function proxy(target: string, o: NetOptions): Promise<FetchResult> {
  const origin = originOf(target);
  const pinned = origin ? scopes.get(origin) : undefined;
  // A pin only keeps what the user chose in its scope; it never lends that scope to a public
  // site that names the origin (a Sitemap line, a search result, a link).
  const asUser = o.chosen === true ? pinned !== 'public' : pinned === 'private' && originOf(o.from) === origin;
  const res = await fetch(proxyAddress(target, asUser, o), { cache: 'no-store', signal: endOf(o) });
  const r = jparse(await res.text());
  // The service's own HTTP status is not looked at; a reply that is no JSON object is no answer.
  if (!r || typeof r !== 'object' || Array.isArray(r)) return { ok: false, error: OFFLINE };
  // An ended request teaches nothing: its answer came for a run that is over.
  if (o.signal?.aborted) return { ok: false, error: CANCELLED };
  if (asUser && !pinned && origin) learnScope(origin, r as FetchResult);
  return r as FetchResult;
}

export const NOT_JSON = 'Der Dienst hat keine gültige Antwort geliefert.';

/**
 * One call of a service action (`query` such as "?a=fx"); the reply is read whatever its status.
 * Fails with a German message when no reply came or the reply is no JSON.
 */
export async function callService(query: string, init: { method?: string; headers?: Record<string, string>; body?: string } = {}): Promise<unknown> {
  let text: string;
  try {
    const res = await fetch(serviceAddress(query), { ...init, cache: 'no-store', signal: deadline() });
    text = await res.text();
  } catch {
    throw new Error(OFFLINE);
  }
  const r = jparse(text);
  if (r === null) throw new Error(NOT_JSON);
  return r;
}
