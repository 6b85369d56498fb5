// @vitest-environment jsdom
// The agency's name, contact line and logo: the logo checked by its bytes, storage read warily,
// and the report's head and foot showing the agency instead of the maker.

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LOGO_MAX_BYTES, logoAddress, readAgency, initAgency } from '../../../web/report/agency';
import { printReport, reportHtml } from '../../../web/report/report';
import { S, newState } from '../../../web/frame/state';
import { METRICS } from '../../../web/competition/metrics';
import { store } from '../../../web/frame/store';
import { chk, loadPage, result } from '../analysis/view-fixtures';

const bytes = (s: string | number[]) => (typeof s === 'string' ? new TextEncoder().encode(s) : new Uint8Array(s));
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13];
const SVG = '<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>';
const NOT_AN_IMAGE = 'Das ist kein PNG-, JPEG- oder SVG-Bild.';
const DECLARED = 'Das SVG enthält eine DOCTYPE- oder ENTITY-Deklaration; solche Logos werden aus Sicherheitsgründen nicht übernommen. Bitte das SVG ohne sie speichern oder ein PNG wählen.';

/** "Billion laughs": each entity ten of the one before; about 1 KB that a parser expands to 10^depth laughs. */
function laughs(depth: number): string {
  let entities = '<!ENTITY l0 "ha">';
  for (let i = 1; i <= depth; i++) entities += `<!ENTITY l${i} "${`&l${i - 1};`.repeat(10)}">`;
  return `<?xml version="1.0"?><!DOCTYPE svg [${entities}]><svg xmlns="http://www.w3.org/2000/svg"><text>&l${depth};</text></svg>`;
}
const utf16 = (s: string) => new Uint8Array([...s].flatMap(c => [c.charCodeAt(0), 0]));

beforeEach(() => {
  localStorage.clear();
  loadPage();
});

describe('logoAddress', () => {
  it.each<[string, Uint8Array, string]>([
    ['PNG by its signature', bytes(PNG), 'data:image/png;base64,'],
    ['JPEG by its signature', bytes([0xff, 0xd8, 0xff, 0xe0, 1, 2]), 'data:image/jpeg;base64,'],
    ['SVG: well-formed, <svg> in the SVG namespace', bytes(SVG), 'data:image/svg+xml;base64,'],
    // Shown only through <img>, where no script of it ever runs.
    ['SVG with a script inside', bytes('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>'), 'data:image/svg+xml;base64,'],
  ])('%s', (_, b, prefix) => {
    const r = logoAddress(b) as { logo: string };
    expect(r.logo.startsWith(prefix)).toBe(true);
    expect(atob(r.logo.slice(prefix.length))).toBe(String.fromCharCode(...b));
  });

  it.each<[string, Uint8Array, string]>([
    ['empty', bytes(''), 'Die Bilddatei ist leer.'],
    ['over 1 MB', new Uint8Array(LOGO_MAX_BYTES + 1).fill(0xff), 'Das Logo ist größer als 1 MB. Bitte eine kleinere Datei wählen.'],
    ['HTML named .svg', bytes('<html><body onload="alert(1)">x</body></html>'), 'Das ist kein PNG-, JPEG- oder SVG-Bild.'],
    ['<svg> outside the SVG namespace', bytes('<svg><rect/></svg>'), 'Das ist kein PNG-, JPEG- oder SVG-Bild.'],
    ['broken SVG', bytes('<svg xmlns="http://www.w3.org/2000/svg"><rect></svg>'), 'Das ist kein PNG-, JPEG- oder SVG-Bild.'],
    ['GIF', bytes('GIF89a\x01\x00'), 'Das ist kein PNG-, JPEG- oder SVG-Bild.'],
    ['not UTF-8', bytes([0x3c, 0x73, 0x76, 0x67, 0xff, 0xfe]), 'Das ist kein PNG-, JPEG- oder SVG-Bild.'],
    // Refused before any parser sees it: the depth-9 file froze the app for good.
    ['nested entities ("billion laughs", depth 9)', bytes(laughs(9)), DECLARED],
    ['one entity declared', bytes('<!DOCTYPE svg [<!ENTITY n "Muster">]><svg xmlns="http://www.w3.org/2000/svg"><text>&n;</text></svg>'), DECLARED],
    ['a document type naming an outside DTD', bytes('<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd"><svg xmlns="http://www.w3.org/2000/svg"/>'), DECLARED],
    ['a declaration in UTF-16 without byte order mark', utf16(laughs(3)), DECLARED],
  ])('refused: %s', (_, b, error) => expect(logoAddress(b)).toEqual({ error }));

  // Each byte of the signature counts: one changed anywhere and the file is no such image.
  it.each<[string, number, number[]]>([
    ...PNG.slice(0, 8).map((_, i) => ['PNG', i, PNG] as [string, number, number[]]),
    ...[0, 1, 2].map(i => ['JPEG', i, [0xff, 0xd8, 0xff, 0xe0, 1, 2]] as [string, number, number[]]),
  ])('a %s signature with byte %i changed is refused', (_, i, sig) => {
    const b = bytes(sig);
    b[i] ^= 0x01;
    expect(logoAddress(b)).toEqual({ error: NOT_AN_IMAGE });
  });

  it('exactly 1 MB is taken', () => {
    const jpeg = new Uint8Array(LOGO_MAX_BYTES);
    jpeg.set([0xff, 0xd8, 0xff]);
    expect('logo' in logoAddress(jpeg)).toBe(true);
  });
});

describe('readAgency', () => {
  it.each<[string, Record<string, unknown>, object | null]>([
    ['nothing set: the maker\'s report', {}, null],
    ['name and contact, trimmed, control characters gone', { rpName: '  Web\u0000agentur  Muster ', rpContact: 'muster.de\n· 0521' }, { name: 'Web agentur Muster', contact: 'muster.de · 0521', logo: '' }],
    ['a stored logo of another form is not used', { rpLogo: 'javascript:alert(1)' }, null],
    ['an SVG logo as stored', { rpLogo: 'data:image/svg+xml;base64,PHN2Zy8+' }, { name: '', contact: '', logo: 'data:image/svg+xml;base64,PHN2Zy8+' }],
    // Taken by an older version; the report's image would expand it.
    ['a stored SVG logo with nested entities is not used', { rpName: 'Muster', rpLogo: 'data:image/svg+xml;base64,' + btoa(laughs(7)) }, { name: 'Muster', contact: '', logo: '' }],
    ['a number for a name', { rpName: 42 }, null],
  ])('%s', (_, stored, want) => {
    for (const [k, v] of Object.entries(stored)) store.set(k, v);
    expect(readAgency()).toEqual(want);
  });
});

describe('the report with the agency', () => {
  const res = result([chk('tech', 'a', 'ok'), chk('tech', 'b', 'bad')]);
  const html = (agency: Parameters<typeof reportHtml>[0]['agency']) => {
    document.getElementById('report')!.innerHTML = reportHtml({ res, serp: null, rivals: [], metrics: METRICS, agency });
    return document.getElementById('report')!;
  };

  it('head and foot show the agency, and the maker\'s name appears nowhere', () => {
    const el = html({ name: 'Webagentur <b>Muster</b>', contact: 'muster.de · hallo@muster.de', logo: 'data:image/png;base64,iVBORw0KGgo=' });
    const img = el.querySelector<HTMLImageElement>('.rp-head img')!;
    expect([img.className, img.getAttribute('src'), img.alt]).toEqual(['rp-logo', 'data:image/png;base64,iVBORw0KGgo=', 'Webagentur <b>Muster</b>']);
    expect(el.querySelector('.rp-head div')!.innerHTML).toBe('Website-Analyse<br>5. Januar 2026');
    expect([...el.querySelector('.rp-foot')!.children].map(s => s.textContent)).toEqual(['Webagentur <b>Muster</b>', 'muster.de · hallo@muster.de']);
    expect(el.innerHTML).not.toMatch(/kalmundo|logo-word-dark/i);
    expect(el.querySelector('.rp-foot b')).toBeNull();
  });

  // Quotes, ampersands and markup in the name stay text, beside the logo and in its place.
  it.each<[string, string]>([['with a logo', 'data:image/png;base64,iVBORw0KGgo='], ['without a logo', '']])('the agency name is escaped in the head, %s', (_, logo) => {
    const name = 'Muster & Söhne "<i>Web</i>" <img src=x onerror=alert(1)>\'';
    const head = html({ name, contact: '', logo }).querySelector('.rp-head')!;
    const shown = logo ? head.querySelector<HTMLImageElement>('img.rp-logo')!.alt : head.querySelector('.rp-agency')!.textContent;
    expect(shown).toBe(name);
    expect(head.querySelectorAll('i, [onerror]')).toHaveLength(0);
  });

  it('a name without a logo heads the report as text', () => {
    const el = html({ name: 'Webagentur Muster', contact: '', logo: '' });
    expect(el.querySelector('.rp-head img')).toBeNull();
    expect(el.querySelector('.rp-head .rp-agency')!.textContent).toBe('Webagentur Muster');
  });

  it('without an agency the report stays the maker\'s', () => {
    const el = html(null);
    expect(el.querySelector<HTMLImageElement>('.rp-head img')!.alt).toBe('KALMUNDO');
    expect(el.querySelector('.rp-foot')!.textContent).toContain('KALMUNDO');
  });

  // A PDF printer names the file and its title after the document's title.
  it.each<[string, Record<string, string>, string]>([
    ['with a name', { rpName: 'Webagentur Muster', rpContact: 'muster.de' }, 'Webagentur Muster – holzmann-tischlerei.de – 5.1.2026'],
    ['with only a contact line', { rpContact: 'muster.de' }, 'Website-Analyse – holzmann-tischlerei.de – 5.1.2026'],
    ['without an agency', {}, 'Orvix Ranking – holzmann-tischlerei.de – 5.1.2026'],
  ])('the printed document\'s title %s', async (_, kept, title) => {
    vi.useFakeTimers();
    try {
      vi.setSystemTime(new Date(2026, 0, 5, 10, 0));
      for (const [k, v] of Object.entries(kept)) store.set(k, v);
      Object.assign(S, newState(), { res });
      const titles: string[] = [];
      vi.spyOn(window, 'print').mockImplementation(() => { titles.push(document.title); });
      const done = printReport();
      await vi.advanceTimersByTimeAsync(150);
      await done;
      expect(titles).toEqual([title]);
      await vi.advanceTimersByTimeAsync(1500);
    } finally {
      vi.restoreAllMocks();
      vi.useRealTimers();
    }
  });
});

describe('the card "Bericht"', () => {
  it('keeps name and contact as typed, cleaned, and says so', () => {
    initAgency();
    const name = document.getElementById('rpName') as HTMLInputElement;
    name.value = '  Webagentur   Muster ';
    name.dispatchEvent(new Event('change'));
    expect([name.value, store.get('rpName', null), document.getElementById('toast')!.textContent]).toEqual(['Webagentur Muster', 'Webagentur Muster', 'Gespeichert.']);
    expect(document.getElementById('rpLogoState')!.textContent).toBe('Kein Logo hinterlegt.');
    expect((document.getElementById('rpLogoDrop') as HTMLButtonElement).hidden).toBe(true);
  });

  it('a logo that is there can be removed', () => {
    store.set('rpLogo', 'data:image/png;base64,' + btoa('x'.repeat(3000)));
    initAgency();
    expect(document.getElementById('rpLogoState')!.textContent).toBe('Logo hinterlegt (PNG, 3 KB).');
    document.getElementById('rpLogoDrop')!.click();
    expect([store.get('rpLogo', null), document.getElementById('rpLogoState')!.textContent]).toEqual([null, 'Kein Logo hinterlegt.']);
  });
});
