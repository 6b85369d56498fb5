// The single road to the GitHub REST API: one request, the user's token, German failures.
// The page calls GitHub directly (not through the companion service).

import { jparse, net } from '../frame/net';
import { getSecret } from '../frame/secrets';

/** GitHub's API host; every request address is GH plus a path beginning with "/". */
export const GH = 'https://api.github.com';

export interface GhOptions {
  method?: string;
  body?: unknown;
  /** A 404 resolves with null: the caller asks whether something exists. */
  absentIsNull?: boolean;
}

export const TOKEN_CHARS = 'Der GitHub-Schlüssel (Token) enthält Leer- oder Sonderzeichen – bitte neu einfügen.';
const MSG_401 = 'GitHub-Token ist ungültig oder abgelaufen.';
const MSG_404 = 'Projekt nicht gefunden – Name prüfen, oder der Token hat keinen Zugriff darauf.';

/** The stored access token (in the desktop's keyring when the host runs the page). */
export function ghToken(): Promise<string> {
  return getSecret('ghToken');
}

/** One request; resolves with the parsed JSON answer (null when not JSON) or fails with a German message. */
export async function gh<T = any>(path: string, opts: GhOptions = {}): Promise<T> {
  const token = await ghToken();
  // fetch refuses such a header outright, which would read as "no connection".
  if (/[^\x21-\x7e]/.test(token)) throw new Error(TOKEN_CHARS);
  const headers: Record<string, string> = {
    // Sent even without a token, so GitHub answers 401 rather than treating us as anonymous.
    Authorization: 'Bearer ' + token,
    Accept: 'application/vnd.github+json',
    'X-GitHub-Api-Version': '2022-11-28',
  };
  const hasBody = opts.body !== undefined;
  if (hasBody) headers['Content-Type'] = 'application/json';
  const r = await net(GH + path, {
    direct: true,
    method: opts.method || 'GET',
    headers,
    body: hasBody ? JSON.stringify(opts.body) : undefined,
  });
  if (!r.ok) throw new Error(r.error || 'GitHub nicht erreichbar.');
  const j = jparse(r.body);
  const status = r.status ?? 0;
  if (status >= 400) {
    const m = j && typeof j === 'object' && typeof j.message === 'string' && j.message ? j.message : 'Fehler ' + status;
    if (status === 401) throw new Error(MSG_401);
    if (status === 404 && opts.absentIsNull) return null as T;
    if (status === 404) throw new Error(MSG_404);
    if (status === 403) throw new Error('Keine Berechtigung: Der Token braucht „Contents: Read and write“. (' + m + ')');
    throw new Error('GitHub: ' + m);
  }
  return j as T;
}

function b64ToBytes(b64: string): Uint8Array {
  let bin: string;
  try {
    bin = atob(String(b64 ?? '').replace(/\s+/g, ''));
  } catch {
    throw new Error('GitHub: Dateiinhalt ist kein gültiges Base64.');
  }
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

/** GitHub's Base64 file content (broken into lines) as UTF-8 text, without a leading byte-order mark. */
export function b64ToText(b64: string): string {
  // Not fatal: malformed sequences become U+FFFD; the decoder drops a leading BOM by default.
  return new TextDecoder('utf-8').decode(b64ToBytes(b64));
}

/** A file's text as read for changing it: whether it began with a BOM, and whether it is UTF-8 at all. */
export interface FileText {
  text: string;
  bom: boolean;
  /** False when the bytes are no valid UTF-8: written back, every such byte would become U+FFFD. */
  utf8: boolean;
}

/** Like b64ToText, but says what the text lost, so a file is only written back when nothing else changes. */
export function b64ToFile(b64: string): FileText {
  const bytes = b64ToBytes(b64);
  const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), bom, utf8: true };
  } catch {
    return { text: new TextDecoder('utf-8').decode(bytes), bom, utf8: false };
  }
}

/** The branch as part of a request path: each segment percent-encoded, "/" kept between them. */
export function refPath(branch: string): string {
  return branch.split('/').map(encodeURIComponent).join('/');
}
