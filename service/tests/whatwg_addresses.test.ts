// The address table the service's own parser is tested with (whatwg_addresses.json) is
// what the page's URL parser says: Node's URL follows the same standard as the web view.
import { describe, expect, it } from 'vitest';
import rows from './whatwg_addresses.json';

type Row = { input: string; base?: string; href: string | null; hostname?: string; port?: number; refused?: string };

describe('address table for the service', () => {
  it.each(rows as Row[])('$input (base $base)', row => {
    if (row.href === null) {
      expect(() => new URL(row.input, row.base)).toThrow();
      return;
    }
    const u = new URL(row.input, row.base);
    expect(u.href).toBe(row.href);
    expect(u.hostname).toBe(row.hostname);
    expect(Number(u.port || (u.protocol === 'https:' ? 443 : 80))).toBe(row.port);
  });

  it('refuses exactly the addresses with credentials or that the standard rejects', () => {
    for (const row of rows as Row[]) {
      const u = row.href === null ? null : new URL(row.input, row.base);
      const expected = u === null ? 'invalid' : u.username || u.password || /@[^/]*$/.test(authorityOf(row)) ? 'credentials' : undefined;
      expect(row.refused, row.input).toBe(expected);
    }
  });
});

// The authority as written (after the standard's backslash rule), to spot an empty "user@".
function authorityOf(row: Row): string {
  const s = row.input.trim().replace(/^[a-z]+:/i, '').split(/[?#]/)[0].replace(/\\/g, '/').replace(/^\/+/, '');
  return s.split('/')[0];
}
