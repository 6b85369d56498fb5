// The agency's own name, contact line and logo for the customer report: the settings card
// "Bericht" keeps them in the app's profile (the web view's local storage, like every other
// setting), and only the report shows them. A logo is checked by its bytes, kept as a data
// address of the type found there, and only ever shown through <img>, never as markup.

import { esc } from '../frame/format';
import { store } from '../frame/store';
import { $, toast } from '../frame/ui';

export interface Agency {
  name: string;
  contact: string;
  /** data: address of a PNG, JPEG or SVG image, or "" for none. */
  logo: string;
}

export const LOGO_MAX_BYTES = 1024 * 1024;
const NAME_MAX = 80;
const CONTACT_MAX = 160;
const KEYS = { name: 'rpName', contact: 'rpContact', logo: 'rpLogo' } as const;

const text = (v: unknown, max: number): string =>
  typeof v === 'string' ? v.replace(/[\u0000-\u001f\u007f]+/g, ' ').replace(/\s+/g, ' ').trim().slice(0, max) : '';

const LOGO_ADDRESS = /^data:image\/(png|jpeg|svg\+xml);base64,[A-Za-z0-9+/]+={0,2}$/;
const SVG_PREFIX = 'data:image/svg+xml;base64,';

// A document type declaration may declare entities that expand into each other: a 1 KB file
// grows to gigabytes in the parser ("billion laughs"). A logo needs neither, so the text is
// refused before anything parses it. NULs are dropped first, so UTF-16 text cannot hide one.
const DECLARATION = /<!\s*(doctype|entity)/i;
const hasDeclaration = (source: string) => DECLARATION.test(source.replace(/\0/g, ''));
const NO_DECLARATIONS = 'Das SVG enthält eine DOCTYPE- oder ENTITY-Deklaration; solche Logos werden aus Sicherheitsgründen nicht übernommen. Bitte das SVG ohne sie speichern oder ein PNG wählen.';

/** A stored logo as the report may show it: an SVG with a declaration (kept by an older version) or unreadable is none. */
function shownLogo(address: string): string {
  if (!address.startsWith(SVG_PREFIX)) return address;
  try {
    return hasDeclaration(atob(address.slice(SVG_PREFIX.length))) ? '' : address;
  } catch {
    return '';
  }
}

/** The stored agency, or null when nothing is set: the report then stays the maker's. */
export function readAgency(): Agency | null {
  const name = text(store.get<unknown>(KEYS.name, ''), NAME_MAX);
  const contact = text(store.get<unknown>(KEYS.contact, ''), CONTACT_MAX);
  const raw = store.get<unknown>(KEYS.logo, '');
  // Storage is outside input too: only an address of the form we write is used.
  const logo = typeof raw === 'string' && LOGO_ADDRESS.test(raw) ? shownLogo(raw) : '';
  return name || contact || logo ? { name, contact, logo } : null;
}

const startsWith = (b: Uint8Array, sig: number[]) => sig.every((v, i) => b[i] === v);

/**
 * Whether the text is an SVG document: well-formed XML whose root is <svg> in the SVG namespace.
 * 'declared' when it carries a document type declaration or entities, which are never parsed.
 */
function svgKind(bytes: Uint8Array): 'svg+xml' | 'declared' | null {
  let source: string;
  try {
    source = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  if (hasDeclaration(source)) return 'declared';
  const doc = new DOMParser().parseFromString(source, 'image/svg+xml');
  const root = doc.documentElement;
  return !doc.querySelector('parsererror') && root?.localName === 'svg' && root.namespaceURI === 'http://www.w3.org/2000/svg' ? 'svg+xml' : null;
}

function base64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

/** The logo as a data address of the type its bytes show, or a German reason why it cannot be used. */
export function logoAddress(bytes: Uint8Array): { logo: string } | { error: string } {
  if (bytes.length === 0) return { error: 'Die Bilddatei ist leer.' };
  if (bytes.length > LOGO_MAX_BYTES) return { error: 'Das Logo ist größer als 1 MB. Bitte eine kleinere Datei wählen.' };
  const type = startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) ? 'png'
    : startsWith(bytes, [0xff, 0xd8, 0xff]) ? 'jpeg'
    : svgKind(bytes);
  if (type === 'declared') return { error: NO_DECLARATIONS };
  if (!type) return { error: 'Das ist kein PNG-, JPEG- oder SVG-Bild.' };
  return { logo: `data:image/${type};base64,${base64(bytes)}` };
}

/** Stores the value and reads it back: a full storage must not look like a saved setting. */
function keep(key: string, value: string): boolean {
  if (!value) {
    store.remove(key);
    return true;
  }
  store.set(key, value);
  return store.get<unknown>(key, null) === value;
}

function showLogoState(): void {
  const line = $('#rpLogoState');
  const drop = $('#rpLogoDrop') as HTMLButtonElement | null;
  const logo = readAgency()?.logo ?? '';
  const kind = /^data:image\/(png|jpeg|svg)/.exec(logo)?.[1];
  if (line) line.textContent = kind ? `Logo hinterlegt (${kind === 'jpeg' ? 'JPEG' : kind.toUpperCase()}, ${Math.ceil((logo.length - logo.indexOf(',') - 1) * 3 / 4 / 1024)} KB).` : 'Kein Logo hinterlegt.';
  if (drop) drop.hidden = !kind;
}

async function takeLogo(input: HTMLInputElement): Promise<void> {
  const file = input.files?.[0];
  input.value = '';
  if (!file) return;
  if (file.size > LOGO_MAX_BYTES) return toast('Das Logo ist größer als 1 MB. Bitte eine kleinere Datei wählen.', 5000);
  const checked = logoAddress(new Uint8Array(await file.arrayBuffer()));
  if ('error' in checked) return toast(checked.error, 5000);
  if (!keep(KEYS.logo, checked.logo)) return toast('Das Logo konnte nicht gespeichert werden: Der Speicher der App ist voll.', 5000);
  showLogoState();
  toast('Logo gespeichert – es erscheint nur im PDF-Bericht.');
}

/** Fills the card "Bericht" from storage and wires its fields; called once at page load. */
export function initAgency(): void {
  const fields = [
    { el: $('#rpName') as HTMLInputElement | null, key: KEYS.name, max: NAME_MAX },
    { el: $('#rpContact') as HTMLInputElement | null, key: KEYS.contact, max: CONTACT_MAX },
  ];
  for (const { el, key, max } of fields) {
    if (!el) continue;
    el.maxLength = max;
    el.value = text(store.get<unknown>(key, ''), max);
    el.addEventListener('change', () => {
      const value = text(el.value, max);
      el.value = value;
      toast(keep(key, value) ? 'Gespeichert.' : 'Konnte nicht gespeichert werden: Der Speicher der App ist voll.');
    });
  }
  const file = $('#rpLogo') as HTMLInputElement | null;
  file?.addEventListener('change', () => { void takeLogo(file); });
  $('#rpLogoDrop')?.addEventListener('click', () => {
    keep(KEYS.logo, '');
    showLogoState();
    toast('Logo entfernt.');
  });
  showLogoState();
}

/** The report's head logo or name, when the agency set one; "" otherwise. */
export function agencyHeadHtml(a: Agency): string {
  if (a.logo) return `<img class="rp-logo" src="${esc(a.logo)}" alt="${esc(a.name || 'Logo')}">`;
  return a.name ? `<b class="rp-agency">${esc(a.name)}</b>` : '';
}
