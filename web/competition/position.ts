// The Google position search of the competition tab: asks before each paid search, stores the
// result in S.serp and the site's workspace, fills the competitor field and draws the position card.

import { clean } from '../engine/text';
import { esc } from '../frame/format';
import { callService } from '../frame/net';
import { getSecret } from '../frame/secrets';
import { S } from '../frame/state';
import { host, normUrl } from '../frame/url';
import { $, ask, busy, setTab, toast } from '../frame/ui';
import { eurRate } from './rate';
import { costText, ownPosition, pickRivals, posText, rateText, serpEntries } from './serp';
import type { SerpState } from './types';
import { updateWorkspace, workspaceOf } from '../workspace/workspace';

const REJECTED = 'Serper hat die Anfrage abgelehnt (Key prüfen).';

function input(id: string): HTMLInputElement | HTMLTextAreaElement | null {
  return $('#' + id) as HTMLInputElement | HTMLTextAreaElement | null;
}

/** The host the search compares against: the analysed site, else the address field; may be empty. */
function ownHost(): string {
  if (S.res) return host(S.res.url);
  const typed = normUrl(input('url')?.value);
  return typed ? host(typed) : '';
}

function confirmBody(kw: string, rate: number): string {
  return (
    `<p>Orvix Ranking sucht bei Google nach <b>„${esc(kw)}“</b> (Top 100, Deutschland).</p>` +
    `<p>Ca. <b>${esc(costText(rate))} €</b> gehen von Ihrem Serper-Guthaben ab (2 Credits · Kurs 1 $ = ${esc(rateText(rate))} €). ` +
    'In den 2.500 Gratis-Suchen ist es kostenlos.</p>'
  );
}

async function search(key: string, kw: string): Promise<SerpState> {
  const reply = await callService('?a=serp', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ key, q: kw, gl: 'de', hl: 'de', num: 100 }),
  });
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  if (r.ok !== true) throw new Error(typeof r.error === 'string' && r.error.trim() ? r.error : REJECTED);
  const data = typeof r.data === 'object' && r.data !== null ? (r.data as Record<string, unknown>) : {};
  const list = serpEntries(data.organic);
  const me = ownHost();
  return { kw, list, mine: ownPosition(list, me), me };
}

/** Click handler of `serpBtn`. */
export async function findRivals(): Promise<void> {
  const kwEl = input('kw2');
  const kw = clean(kwEl?.value);
  if (!kw) {
    toast('Bitte einen Suchbegriff eingeben.');
    kwEl?.focus();
    return;
  }
  const key = await getSecret('serperKey');
  if (!key) {
    toast('Erst den Serper API-Key in den Einstellungen eintragen.', 4000);
    setTab('settings');
    input('serperKey')?.focus();
    return;
  }
  const rate = await eurRate();
  if (!(await ask('Sind Sie sicher?', confirmBody(kw, rate), 'Ja, suchen'))) return;

  busy(true, 'Suche bei Google …');
  // The search belongs to the site on screen when it started, wherever the user is when it ends.
  const site = S.ws?.site ?? null;
  try {
    const serp = await search(key, kw);
    const list = pickRivals(serp.list, serp.me).join('\n');
    if (site) {
      const comp = workspaceOf(site).comp;
      updateWorkspace(site, { comp: { kw, list, serp, rivals: comp?.rivals ?? [] } });
    }
    if ((S.ws?.site ?? null) !== site) return;
    S.serp = serp;
    const field = input('rivals');
    if (field) field.value = list;
    renderPos();
    toast(serp.mine !== null ? `Du stehst auf Platz ${serp.mine}.` : 'Du bist nicht in den Top 100.', 3500);
  } catch (err) {
    toast((err as Error)?.message || REJECTED, 5000);
  } finally {
    busy(false);
  }
}

/** Fills the card `posCard` from S.serp; nothing before the first search. */
export function renderPos(): void {
  const serp = S.serp;
  const card = $('#posCard');
  if (!serp || !card) return;
  const rows = serp.list
    .slice(0, 10)
    .map(e =>
      `<div${e.host === serp.me ? ' class="me"' : ''}><b>${esc(e.pos)}</b>` +
      `<span title="${esc(e.title)}">${esc(e.title)}<br><small>${esc(e.host)}</small></span>` +
      `<a class="sbtn" href="${esc(e.link)}" data-ext="${esc(e.link)}" title="Öffnen">↗</a></div>`)
    .join('');
  card.innerHTML =
    `<h3>Google-Platz <span class="sp muted">„${esc(serp.kw)}“</span></h3>` +
    `<div class="pos"><b>${serp.mine !== null ? esc(serp.mine) : '100+'}</b><span class="muted">${esc(posText(serp.mine))}</span></div>` +
    `<div class="rank" style="margin-top:10px">${rows}</div>`;
  card.hidden = false;
}
