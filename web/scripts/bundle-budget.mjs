// Prints the served and the Brotli-compressed size of every script a built page loads at start (the
// page's module scripts, its module preloads and everything they import statically), and fails when
// their sum outgrows the budget. Chunks loaded on demand (dynamic import) are listed but not counted.
//
//   node scripts/bundle-budget.mjs [dist folder ...]     (default: dist and dist-native, when built)
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, posix, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

// The start-up scripts are the sign-in face only (258,943 B served, 70,585 B Brotli when this was set);
// the budget leaves about 4 % for it to grow. The signed-in screens load on demand and are not counted.
export const BUDGET = { served: 270_000, brotli: 74_000 };

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");

const brotliSize = (bytes) =>
  brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }).length;

/**
 * Script addresses the page names itself: module scripts, module preloads, and the entry a start
 * script loads once the page is painted (its data-entry).
 */
export function pageScripts(html) {
  const found = [];
  for (const tag of html.match(/<(script|link)\b[^>]*>/gi) ?? []) {
    const scriptTag = /^<script/i.test(tag);
    const isScript = scriptTag && /\btype=["']module["']/i.test(tag);
    const isPreload = !scriptTag && /\brel=["']modulepreload["']/i.test(tag);
    const src = /\b(?:src|href)=["']([^"']+)["']/i.exec(tag)?.[1];
    const entry = scriptTag ? /\bdata-entry=["']([^"']+)["']/i.exec(tag)?.[1] : undefined;
    if ((isScript || isPreload) && src) found.push(src);
    if (entry) found.push(entry);
  }
  return found;
}

/** Static imports of a built module (`import … from "./x.js"`, `import "./x.js"`, `export … from`). */
export function staticImports(code) {
  const specifiers = [];
  const re = /(?:^|[;\s}])(?:import|export)\s*(?:[\w$*{}\s,]*?\s*from\s*)?["']([^"']+\.m?js)["']/g;
  for (let m = re.exec(code); m; m = re.exec(code)) specifiers.push(m[1]);
  return specifiers;
}

/** Dynamic imports, only for the report. */
function dynamicImports(code) {
  return [...code.matchAll(/\bimport\(\s*["'`]([^"'`]+\.m?js)["'`]\s*\)/g)].map((m) => m[1]);
}

function toFile(fromFile, specifier) {
  if (/^[a-z]+:/i.test(specifier)) return null; // another origin: not part of this build
  const path = specifier.startsWith("/") ? specifier.slice(1) : posix.join(posix.dirname(fromFile), specifier);
  return posix.normalize(path);
}

export function measure(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const queue = pageScripts(html).map((s) => toFile("index.html", s)).filter(Boolean);
  const seen = new Set();
  const start = [];
  const lazy = new Set();
  while (queue.length) {
    const file = queue.shift();
    if (seen.has(file)) continue;
    seen.add(file);
    const bytes = readFileSync(join(dist, file));
    const code = bytes.toString("utf8");
    start.push({ file, served: bytes.length, brotli: brotliSize(bytes) });
    for (const specifier of staticImports(code)) {
      const next = toFile(file, specifier);
      if (next && existsSync(join(dist, next))) queue.push(next);
    }
    for (const specifier of dynamicImports(code)) {
      const next = toFile(file, specifier);
      if (next) lazy.add(next);
    }
  }
  const onDemand = [...lazy].filter((f) => !seen.has(f) && existsSync(join(dist, f)));
  return { start, onDemand };
}

function report(dist) {
  const { start, onDemand } = measure(dist);
  const total = start.reduce((t, s) => ({ served: t.served + s.served, brotli: t.brotli + s.brotli }), { served: 0, brotli: 0 });
  const name = relative(WEB, dist) || dist;
  console.log(`\n${name}: scripts loaded at start`);
  for (const s of start) console.log(`  ${s.file.padEnd(44)} ${String(s.served).padStart(9)} B  ${String(s.brotli).padStart(8)} B br`);
  console.log(`  ${"total".padEnd(44)} ${String(total.served).padStart(9)} B  ${String(total.brotli).padStart(8)} B br`);
  console.log(`  ${"budget".padEnd(44)} ${String(BUDGET.served).padStart(9)} B  ${String(BUDGET.brotli).padStart(8)} B br`);
  if (onDemand.length) {
    console.log(`  loaded on demand (not counted): ${onDemand.length} chunks`);
    for (const f of onDemand) console.log(`    ${f} ${readFileSync(join(dist, f)).length} B`);
  }
  const over = total.served >= BUDGET.served || total.brotli >= BUDGET.brotli;
  if (over) console.error(`  OVER BUDGET: the start-up scripts of ${name} must stay below the budget`);
  return !over;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const dists = args.length ? args : ["dist", "dist-native"].map((d) => join(WEB, d)).filter((d) => existsSync(d));
  if (dists.length === 0) {
    console.error("No built bundle found: run the web build first (npm run build -w web).");
    process.exit(1);
  }
  let ok = true;
  for (const d of dists) {
    if (!existsSync(join(d, "index.html"))) {
      console.error(`${d}: no index.html; build the web interface first.`);
      ok = false;
      continue;
    }
    ok = report(d) && ok;
  }
  process.exit(ok ? 0 : 1);
}
