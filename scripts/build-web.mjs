// Builds the application page and its companions into dist/: exactly the files the host embeds.
//   dist/index.html                         start page, replaces itself with the application page
//   dist/orvix-ranking/index.html           one self-contained page: styles, font and logos inline
//   dist/orvix-ranking/manifest.webmanifest
//   dist/assets/appicons/orvix-ranking-{180,512}.png, dist/assets/logo-mark-white.png
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';

const root = new URL('..', import.meta.url).pathname;
const page = root + 'web/page/';
const out = root + 'dist/';
// A file is written only when its bytes change: an unchanged dist/ keeps its times, so the
// asset packer and the host link are skipped and a start with no edits takes about a second.
async function put(path, data) {
  const bytes = typeof data === 'string' ? Buffer.from(data, 'utf8') : data;
  const old = await readFile(path).catch(() => null);
  if (old && old.equals(bytes)) return;
  await writeFile(path, bytes);
}

await mkdir(out + 'orvix-ranking', { recursive: true });
await mkdir(out + 'assets/appicons', { recursive: true });

const startPage = `<!doctype html>
<html lang="de"><head><meta charset="utf-8"><title>Orvix Ranking</title>
<style>html,body{margin:0;background:#181818}</style>
<script>location.replace('orvix-ranking/index.html')</script></head><body></body></html>
`;
await put(out + 'index.html', startPage);

// Images and the font travel inside the page as data addresses.
const inline = { '.png': 'dataurl', '.woff': 'dataurl' };

const js = await build({
  entryPoints: [root + 'web/app.ts'],
  bundle: true, format: 'iife', target: 'es2022', minify: true, write: false, loader: inline, charset: 'utf8',
});
// The theme first, then any style sheet a view folder brings along, in a fixed order.
const viewCss = [];
for (const dir of ['analysis', 'competition', 'autofix', 'report']) {
  const files = await readdir(root + 'web/' + dir, { recursive: true }).catch(() => []);
  viewCss.push(...files.filter(f => f.endsWith('.css')).sort().map(f => `./${dir}/${f}`));
}
const css = await build({
  stdin: { contents: ['./page/style.css', ...viewCss].map(f => `@import ${JSON.stringify(f)};`).join('\n'), resolveDir: root + 'web', loader: 'css' },
  bundle: true, minify: true, write: false, loader: inline, charset: 'utf8',
});

async function dataUrl(rel) {
  const bytes = await readFile(page + rel);
  return `data:image/png;base64,${bytes.toString('base64')}`;
}

let html = await readFile(page + 'index.html', 'utf8');
for (const rel of new Set(html.match(/img\/[\w.-]+\.png/g) ?? [])) {
  const uri = await dataUrl(rel);
  html = html.replaceAll(`src="${rel}"`, () => `src="${uri}"`);
}
const script = js.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
// Only the page's own script may run, and the page frames nothing: markup slipped in through
// an analysed page can neither run a script nor open a frame with a way to the host. Styles
// stay inline-capable, since the views write style attributes into their markup.
const scriptHash = createHash('sha256').update(script).digest('base64');
const policy = [
  "default-src 'self'",
  `script-src 'sha256-${scriptHash}'`,
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: https:",
  "font-src 'self' data:",
  "connect-src 'self' https://www.googleapis.com https://api.github.com",
  "frame-src 'none'",
  "child-src 'none'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
html = html
  .replace('<meta charset="utf-8">', () => `<meta charset="utf-8">\n<meta http-equiv="Content-Security-Policy" content="${policy}">`)
  .replace('<!--STYLE-->', () => `<style>${css.outputFiles[0].text.trim()}</style>`)
  .replace('<!--APP-->', () => `<script>${script}</script>`);
await put(out + 'orvix-ranking/index.html', html);

const manifest = {
  name: 'Orvix Ranking',
  short_name: 'Ranking',
  id: '/orvix-ranking/',
  start_url: './',
  scope: './',
  display: 'standalone',
  background_color: '#0d0d10',
  theme_color: '#0d0d10',
  lang: 'de',
  description: 'Orvix Ranking – Kalmundo',
  icons: [
    { src: '../assets/appicons/orvix-ranking-512.png', sizes: '512x512', type: 'image/png', purpose: 'any' },
    { src: '../assets/appicons/orvix-ranking-180.png', sizes: '180x180', type: 'image/png' },
  ],
};
await put(out + 'orvix-ranking/manifest.webmanifest', JSON.stringify(manifest, null, 2) + '\n');

for (const size of [180, 512]) {
  await put(out + `assets/appicons/orvix-ranking-${size}.png`, await readFile(page + `img/appicons/orvix-ranking-${size}.png`));
}
await put(out + 'assets/logo-mark-white.png', await readFile(page + 'img/logo-mark-white.png'));
