// The web platform classes the engine uses beside the language itself: the URL parser and TextEncoder.
// Only the engine's type check (tsconfig.engine.json) reads this; the page's has the DOM library.
declare class URL {
  constructor(url: string, base?: string);
  readonly href: string;
  readonly origin: string;
  readonly protocol: string;
  readonly username: string;
  readonly password: string;
  readonly host: string;
  readonly hostname: string;
  readonly port: string;
  readonly pathname: string;
  readonly search: string;
  readonly hash: string;
}

// Text to UTF-8 bytes, for sizes and hashes of repository files.
declare class TextEncoder {
  encode(input?: string): Uint8Array;
}

// Clocks and timers, for the crawl's pacing of its progress reports.
declare const performance: { now(): number };
declare function setTimeout(handler: () => void, ms?: number): number;
declare function clearTimeout(id: number | null | undefined): void;
