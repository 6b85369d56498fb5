// Fails when the modules of web/ import each other in a circle (type-only imports included:
// they tie the modules together just the same). Uses the TypeScript compiler's own import scan.
//   node scripts/check-cycles.mjs [folder]
import ts from 'typescript';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

const root = resolve(new URL('..', import.meta.url).pathname);
const top = resolve(root, process.argv[2] ?? 'web');

function sources(dir) {
  return readdirSync(dir).flatMap(name => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.tsx?$/.test(name) && !name.endsWith('.d.ts') ? [p] : [];
  });
}

// Relative specifiers only: packages cannot import our modules back.
function target(from, spec) {
  if (!spec.startsWith('.')) return null;
  const base = resolve(dirname(from), spec);
  for (const cand of [base, base + '.ts', base + '.tsx', join(base, 'index.ts')]) {
    if (existsSync(cand) && statSync(cand).isFile() && /\.tsx?$/.test(cand)) return cand;
  }
  return null;
}

const files = sources(top);
const edges = new Map(files.map(f => [f, []]));
for (const f of files) {
  const { importedFiles } = ts.preProcessFile(readFileSync(f, 'utf8'), true, true);
  for (const { fileName } of importedFiles) {
    const t = target(f, fileName);
    if (t && edges.has(t)) edges.get(f).push(t);
  }
}

// Tarjan's strongly connected components: every component of more than one module (or a module
// importing itself) is a cycle.
let index = 0;
const idx = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const cycles = [];
function visit(v) {
  idx.set(v, index);
  low.set(v, index);
  index++;
  stack.push(v);
  onStack.add(v);
  for (const w of edges.get(v)) {
    if (!idx.has(w)) {
      visit(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) {
      low.set(v, Math.min(low.get(v), idx.get(w)));
    }
  }
  if (low.get(v) === idx.get(v)) {
    const comp = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      comp.push(w);
    } while (w !== v);
    if (comp.length > 1 || edges.get(v).includes(v)) cycles.push(comp);
  }
}
for (const f of files) if (!idx.has(f)) visit(f);

const rel = f => relative(root, f);
if (cycles.length) {
  console.error(`import cycles in ${rel(top)}/:`);
  for (const c of cycles) {
    const inside = new Set(c);
    console.error('  ' + c.map(rel).sort().join(', '));
    for (const f of c.sort()) for (const t of edges.get(f)) if (inside.has(t)) console.error(`    ${rel(f)} → ${rel(t)}`);
  }
  process.exit(1);
}
console.log(`no import cycles: ${files.length} modules in ${rel(top)}/`);
