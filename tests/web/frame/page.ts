// Loads the application page's template into the jsdom document, so frame code meets the
// real ids and classes.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// jsdom gives modules an http import.meta.url, so the path is taken from this file's directory.
const TEMPLATE = readFileSync(resolve(__dirname, '../../../web/page/index.html'), 'utf8');

/** Puts the page's real body markup, without the build's script marker, into the jsdom document. */
export function loadPage(): void {
  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(TEMPLATE)?.[1] ?? '';
  document.body.innerHTML = body.replace('<!--APP-->', '');
}
