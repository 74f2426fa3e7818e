// Writes a Brotli (.br) and a gzip (.gz) copy beside every compressible file of a web build, so the
// server sends them as they are instead of compressing on every request. The desktop build is
// embedded and compressed by its own generator, so only the web build gets them.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import type { Plugin } from "vite";

const COMPRESSIBLE = /\.(?:js|mjs|css|html|svg|json|webmanifest|txt|map)$/;
/** Below this a compressed copy saves less than its headers cost. */
const MIN_BYTES = 1024;

function* filesIn(dir: string): Generator<string> {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* filesIn(path);
    else yield path;
  }
}

/** Compresses every eligible file under `dir`; a copy that is not smaller is not written. */
export function precompress(dir: string): { files: number; bytes: number; brotli: number; gzip: number } {
  const total = { files: 0, bytes: 0, brotli: 0, gzip: 0 };
  for (const path of filesIn(dir)) {
    if (!COMPRESSIBLE.test(path)) continue;
    const bytes = readFileSync(path);
    if (bytes.length < MIN_BYTES) continue;
    const brotli = brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    const gzip = gzipSync(bytes, { level: 9 });
    if (brotli.length < bytes.length) writeFileSync(`${path}.br`, brotli);
    if (gzip.length < bytes.length) writeFileSync(`${path}.gz`, gzip);
    total.files += 1;
    total.bytes += bytes.length;
    total.brotli += Math.min(brotli.length, bytes.length);
    total.gzip += Math.min(gzip.length, bytes.length);
  }
  return total;
}

export function precompressPlugin(): Plugin {
  let outDir = "";
  return {
    name: "ombrix-precompress",
    apply: "build",
    configResolved(config) {
      outDir = config.build.outDir;
    },
    closeBundle() {
      const { files, bytes, brotli, gzip } = precompress(outDir);
      this.info(`precompressed ${files} files: ${bytes} bytes → ${brotli} Brotli, ${gzip} gzip`);
    },
  };
}
