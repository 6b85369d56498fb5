// A customer's workspace: what belongs to one site (its origin, the history's site key) besides
// the analyses and site audits the history keeps for it – the competition, the Auto-Fix binding
// and the last fixes commit. Declared once as shapes; stored records are read back through them.
// Pure: no DOM, no network.

import { arr, bool, Invalid, int, nul, obj, str, type Infer, type Shape } from '../engine/shape';
import { ANALYSIS_RESULT, FIELD } from '../engine/types';
import { SITE_SHAPE } from '../history/types';

const { url, moment } = FIELD;

const SERP_ENTRY = obj({ pos: int(1, 1000), title: str(10_000), link: url, host: str(2048) });
const SERP = obj({ kw: str(10_000), list: arr(SERP_ENTRY, 1000), mine: nul(int(1, 1000)), me: str(2048) });
const RIVAL_ERROR = obj({ url, error: str(10_000) });
const RIVAL: Shape<Infer<typeof ANALYSIS_RESULT> | Infer<typeof RIVAL_ERROR>> = (v, at) =>
  v && typeof v === 'object' && 'd' in v ? ANALYSIS_RESULT(v, at) : RIVAL_ERROR(v, at);

/** The competition of the site: the term, the competitor list as typed, the last search and comparison. */
export const COMPETITION = obj({ kw: str(10_000), list: str(100_000), serp: nul(SERP), rivals: arr(RIVAL, 20) });

/** The repository the site's pages live in; `confirmed` once the user said it belongs to the site. */
export const BINDING = obj({ repo: str(300), branch: str(300), base: url, confirmed: bool });

const COMMIT = obj({ repo: str(300), branch: str(300), before: str(64), after: str(64), at: moment, url });

export const WORKSPACE = obj({
  site: SITE_SHAPE,
  /** When the workspace was last opened. */
  used: moment,
  /** The address analysed last in it, shown again when it is opened. */
  page: nul(url),
  comp: nul(COMPETITION),
  fix: nul(BINDING),
  lastCommit: nul(COMMIT),
});

export type Competition = Infer<typeof COMPETITION>;
export type Binding = Infer<typeof BINDING>;
export type Workspace = Infer<typeof WORKSPACE>;

/** An empty workspace of the site. */
export function newWorkspace(site: string, now = Date.now()): Workspace {
  return { site, used: now, page: null, comp: null, fix: null, lastCommit: null };
}

/** The stored record as a clean copy, or null when it is no usable workspace. */
export function validWorkspace(v: unknown): Workspace | null {
  try {
    return WORKSPACE(v, 'Arbeitsbereich');
  } catch (err) {
    if (err instanceof Invalid) return null;
    throw err;
  }
}
