// Escaping for values that Auto-Fix splices into the user's HTML files. The input is always
// plain text, never markup, so an entity already in it is escaped again.

/** Text safe inside a double-quoted attribute value; single quotes stay. */
export function attr(s: string): string {
  return String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** Text safe as element content; quotes stay. */
export function textEsc(s: string): string {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
