// Builds the application page and its companions into dist/: the files the host embeds.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';

const root = new URL('..', import.meta.url).pathname;
const out = root + 'dist/';
await mkdir(out + 'orvix-ranking', { recursive: true });

const startPage = `<!doctype html>
<html lang="de"><head><meta charset="utf-8"><title>Orvix Ranking</title>
<style>html,body{margin:0;background:#181818}</style>
<script>location.replace('orvix-ranking/index.html')</script></head><body></body></html>
`;
await writeFile(out + 'index.html', startPage);

const entry = root + 'web/app.ts';
const template = root + 'web/page/index.html';
if (existsSync(entry) && existsSync(template)) {
  const js = await build({ entryPoints: [entry], bundle: true, format: 'iife', target: 'es2022', minify: true, write: false });
  const html = (await readFile(template, 'utf8')).replace('<!--APP-->', () => `<script>${js.outputFiles[0].text}</script>`);
  await writeFile(out + 'orvix-ranking/index.html', html);
}
