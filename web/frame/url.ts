// Addresses as the user types them, and the host name used to compare and label sites.

/** What the user typed as an absolute web address, or null when it is no usable address. */
export function normUrl(input: unknown): string | null {
  let s = input === undefined || input === null ? '' : String(input).trim();
  if (!s) return null;
  if (!/^https?:\/\//i.test(s)) s = 'https://' + s.replace(/^\/+/, '');
  let u: URL;
  try {
    u = new URL(s);
  } catch {
    return null;
  }
  // A name without a dot is a machine name or the remains of another scheme ("ftp://…").
  if (!u.hostname.includes('.') || /\s/.test(u.hostname)) return null;
  return u.href;
}

/** Host name without port and without one leading "www."; unparsable input comes back as text. */
export function host(address: unknown): string {
  const s = address === undefined || address === null ? '' : String(address);
  try {
    return new URL(s).hostname.replace(/^www\./, '');
  } catch {
    return s;
  }
}
