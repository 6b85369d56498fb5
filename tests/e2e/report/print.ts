// What the report tests share: the bundled scenario script and the checks of a printed report.
import { build } from 'esbuild';
import { fileURLToPath } from 'node:url';

/** The scenario as one script that a page can run (see scenario.ts). */
export async function scenarioScript(): Promise<string> {
  const out = await build({
    entryPoints: [fileURLToPath(new URL('./scenario.ts', import.meta.url))],
    bundle: true, format: 'iife', target: 'es2022', write: false, loader: { '.png': 'dataurl' }, charset: 'utf8',
  });
  return out.outputFiles[0].text;
}

/** Texts of the application frame that must never reach paper. */
export const FRAME_TEXTS = ['Analysieren', 'Einstellungen', 'Schritte kopieren', 'PDF-Bericht', 'Google-Vorschau', 'Deine nächsten Schritte'];

/** The positions of the given texts in the joined text, -1 for a missing one. */
export function positions(text: string, parts: string[]): number[] {
  let from = 0;
  return parts.map(p => {
    const at = text.indexOf(p, from);
    if (at >= 0) from = at + p.length;
    return at;
  });
}
