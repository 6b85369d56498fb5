// Addresses as the user types them, and the host name used to compare and label sites.

/** The address parsed (against `base` when given), or null where the URL parser refuses it. */
export function tryUrl(address: string, base?: string): URL | null {
  try {
    return new URL(address, base);
  } catch {
    return null;
  }
}

/** What the user typed as an absolute web address, or null when it is no usable address. */
export function normUrl(input: unknown): string | null {
  let s = input === undefined || input === null ? '' : String(input).trim();
  if (!s) return null;
  if (!/^https?:\/\//i.test(s)) s = 'https://' + s.replace(/^\/+/, '');
  const u = tryUrl(s);
  if (!u) return null;
  // A name without a dot is a machine name or the remains of another scheme ("ftp://…"); only
  // localhost is meant as itself: the user's own staging server, reached in the user's scope.
  if ((!u.hostname.includes('.') && u.hostname !== 'localhost') || /\s/.test(u.hostname)) return null;
  return u.href;
}

/** Host name without port and without one leading "www."; unparsable input comes back as text. */
export function host(address: unknown): string {
  const s = address === undefined || address === null ? '' : String(address);
  const u = tryUrl(s);
  return u ? u.hostname.replace(/^www\./, '') : s;
}
