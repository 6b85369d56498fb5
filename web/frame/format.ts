// Escaping and the German number format, shared by every view.

const ESC: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** The value as text, safe for markup and attribute values; absent gives "". */
export function esc(value: unknown): string {
  if (value === undefined || value === null) return '';
  return String(value).replace(/[&<>"']/g, c => ESC[c]);
}

const DE = new Intl.NumberFormat('de-DE', { maximumFractionDigits: 3 });

/** German number format: 1.234,5 – at most three decimals. */
export function nf(n: number): string {
  return DE.format(n);
}

// Two decimal-comma formats, because their rounding differs on purpose.

/** A lab measurement (seconds, layout shift) with `places` decimals; halves of the shown decimal round up, so 4.35 s reads 4,4 s. */
export function measureDe(x: number, places: number): string {
  const f = 10 ** places;
  return (Math.round(x * f) / f).toFixed(places).replace('.', ',');
}

/** A percentage with one decimal; rounds the exact double value (toFixed), so the golden densities stay as computed. */
export function percentDe(x: number): string {
  return x.toFixed(1).replace('.', ',');
}

/** The word for a count: the singular for exactly 1 ("1 Seite", "0 Seiten", "2 Seiten"). */
export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

const LONG_DATE = new Intl.DateTimeFormat('de-DE', { day: 'numeric', month: 'long', year: 'numeric' });

/** Long German date of a moment in milliseconds: 5. Januar 2026. */
export function longDate(ms: number): string {
  return LONG_DATE.format(new Date(ms));
}

/** Short numeric German date without leading zeros: 5.1.2026. */
export function shortDate(ms: number): string {
  const d = new Date(ms);
  return d.getDate() + '.' + (d.getMonth() + 1) + '.' + d.getFullYear();
}
