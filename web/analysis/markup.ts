// Markup pieces shared by every view that shows a score or checks: the score ring and one check entry.
// Views import these, never each other.

import { esc } from '../frame/format';
import { STL } from '../engine/score';
import type { Check } from '../engine/types';

const RING_C = 2 * Math.PI * 42;

/** The score ring as inline SVG; the layout turns it by −90° so the arc starts at the top. */
export function ringSvg(v: number): string {
  const col = v >= 80 ? '#6EE7A8' : v >= 55 ? '#FFC56B' : '#FF8A8A';
  const off = RING_C * (1 - v / 100);
  return (
    '<svg viewBox="0 0 96 96" width="100%" height="100%">' +
    '<circle cx="48" cy="48" r="42" fill="none" stroke="rgba(255,255,255,.08)" stroke-width="8"/>' +
    `<circle cx="48" cy="48" r="42" fill="none" stroke="${col}" stroke-width="8" stroke-linecap="round"` +
    ` stroke-dasharray="${RING_C}" stroke-dashoffset="${off}"` +
    ' style="transition:stroke-dashoffset 1s cubic-bezier(.22,.61,.36,1)"/>' +
    '</svg>'
  );
}

/** One collapsible check entry. */
export function chkHtml(c: Check): string {
  // Advice, code and the Auto-Fix tag only for what is still to do (info included).
  const todo = c.status !== 'ok';
  const auto = c.auto && todo
    ? '<span class="tag auto" title="Kann Auto-Fix automatisch beheben">Auto-Fix</span> '
    : '';
  let body: string;
  if (!todo) {
    body = `<p>${esc(c.gain)}</p>`;
  } else {
    body = `<p><span class="lb">So geht's</span> ${esc(c.fix)}</p><p><span class="lb">Bringt</span> ${esc(c.gain)}</p>`;
    if (c.code) {
      body += `<pre class="code">${esc(c.code)}</pre><div><button class="sbtn" type="button" data-copy="${esc(c.code)}">Code kopieren</button></div>`;
    }
  }
  return (
    `<details class="chk"><summary><i class="dot ${esc(c.status)}"></i>` +
    `<span><span class="ti">${esc(c.title)}</span><div class="fo">${esc(c.found)}</div></span>` +
    `<span>${auto}<span class="tag">${esc((STL as Record<string, string>)[c.status] ?? c.status)}</span></span>` +
    `</summary><div class="body">${body}</div></details>`
  );
}
