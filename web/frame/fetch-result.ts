// The record every request through `net` ends in. A module of its own, without the DOM, so
// the pure engine (the site crawl) can name it too.

export interface FetchResult {
  ok: boolean;
  status?: number;
  /** Final address after redirects. */
  url?: string;
  ms?: number;
  size?: number;
  /** Lower-case header names. */
  headers?: Record<string, string>;
  body?: string;
  redirects?: number;
  /** Of a redirect asked not to be followed: the absolute address it leads to. */
  location?: string;
  error?: string;
  /** Kind of failure beside the German text: "notls" when no TLS connection could be made at all (refused, no TLS on the port). */
  reason?: string;
  /** The body was cut at the service's size limit. */
  truncated?: boolean;
  /** The service would not fetch the address: it is not public. */
  refused?: boolean;
  /** Of an address the user chose: whether it answered from the user's own network. */
  private?: boolean;
}
