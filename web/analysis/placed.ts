// Whether the address in the address field is the user's own. A row of the site table puts its
// page there and submits the form; that address was named by a site's content, so it is analysed
// in the scope of that site, also when submitted again, until the user edits the field.

let placed: { url: string; from: string } | null = null;

/** The app puts `url` into the address field; `from` is the site whose content named it. */
export function placeAddress(url: string, from: string): void {
  placed = { url, from };
}

/** The user edited the field: what is there now is theirs. */
export function forgetPlaced(): void {
  placed = null;
}

/** For the text now in the address field: the site that named it, or null when it is the user's own. */
export function placedFrom(fieldText: string): string | null {
  if (placed && fieldText.trim() === placed.url) return placed.from;
  placed = null;
  return null;
}
