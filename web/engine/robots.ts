// robots.txt, read once for every use: the check, the probe, the crawl and the Auto-Fix warning.
// A group is a run of User-agent lines followed by its rules; a crawler without a group of its
// own follows the groups that name "*". The longest matching pattern wins, Allow on a tie.

import { tryUrl } from '../frame/url';

export interface RobotsRule {
  allow: boolean;
  /** The pattern as written after the colon ("*" for any run, "$" at the end anchors). */
  path: string;
  re: RegExp;
}

// Characters outside ASCII are written percent-encoded in an address, so patterns must be too.
function encodePattern(p: string): string {
  return p.replace(/[^\x21-\x7e]/gu, c => encodeURIComponent(c));
}

function patternRe(p: string): RegExp {
  const anchored = p.endsWith('$');
  const body = (anchored ? p.slice(0, -1) : p)
    .split('*')
    .map(s => s.replace(/[.+?^${}()|[\]\\]/g, '\\$&'))
    .join('.*');
  return new RegExp('^' + body + (anchored ? '$' : ''));
}

/** The Allow and Disallow lines of every group that names "*"; other crawlers' groups are skipped. */
export function robotsRules(text: unknown): RobotsRule[] {
  if (typeof text !== 'string') return [];
  const rules: RobotsRule[] = [];
  let agents: string[] = [];
  let inRules = false; // a rule line ends the run of User-agent lines that opens a group
  for (const raw of text.split('\n')) {
    const hash = raw.indexOf('#');
    const line = (hash >= 0 ? raw.slice(0, hash) : raw).trim();
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    if (key === 'user-agent') {
      if (inRules) agents = [];
      inRules = false;
      agents.push(value);
    } else if (key === 'allow' || key === 'disallow') {
      inRules = true;
      // An empty Disallow allows everything, which is what no rule says too.
      if (!value || !agents.includes('*')) continue;
      const path = encodePattern(value);
      rules.push({ allow: key === 'allow', path, re: patternRe(path) });
    }
  }
  return rules;
}

/** Whether the rules let a crawler fetch the address (path and query); no rule means yes. */
export function robotsAllows(rules: RobotsRule[], address: string): boolean {
  const u = tryUrl(address, 'http://robots.invalid/');
  if (!u) return true;
  const target = u.pathname + u.search;
  let best: RobotsRule | null = null;
  for (const r of rules) {
    if (!r.re.test(target)) continue;
    if (!best || r.path.length > best.path.length || (r.path.length === best.path.length && r.allow)) best = r;
  }
  return best ? best.allow : true;
}

/** Whether the rules for a crawler without a group of its own shut it out of the start page "/". */
export function robotsBlocksAll(text: unknown): boolean {
  return !robotsAllows(robotsRules(text), '/');
}

/** The first "Sitemap:" value, as written; null when the file names none. */
export function robotsSitemap(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  for (const line of text.split('\n')) {
    const m = /^\s*sitemap:\s*(\S+)/i.exec(line);
    if (m) return m[1];
  }
  return null;
}
