// Reading robots.txt rules; shared by the site probe and the Auto-Fix plan.

/** Whether the rules shut every crawler out of the whole site (only the latest User-agent line counts). */
export function robotsBlocksAll(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  let allCrawlers = false;
  for (const raw of text.split('\n')) {
    const hash = raw.indexOf('#');
    const line = (hash >= 0 ? raw.slice(0, hash) : raw).trim();
    if (!line) continue;
    const colon = line.indexOf(':');
    const key = (colon >= 0 ? line.slice(0, colon) : line).trim().toLowerCase();
    const value = colon >= 0 ? line.slice(colon + 1).trim() : '';
    if (key === 'user-agent') allCrawlers = value === '*';
    else if (key === 'disallow' && value === '/' && allCrawlers) return true;
  }
  return false;
}
