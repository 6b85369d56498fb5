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
