import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync, gunzipSync } from "node:zlib";
import { afterEach, expect, test } from "vitest";
import { precompress } from "./precompress";

let dir = "";
afterEach(() => rmSync(dir, { recursive: true, force: true }));

test("compressed copies decode to the original, only for text files worth compressing", () => {
  dir = mkdtempSync(join(tmpdir(), "ombrix-precompress-"));
  const script = "export const a = 1;\n".repeat(300);
  writeFileSync(join(dir, "app.js"), script);
  writeFileSync(join(dir, "tiny.css"), "a{b:c}");
  writeFileSync(join(dir, "logo.png"), Buffer.alloc(4096, 1));
  expect(precompress(dir).files).toBe(1);
  expect(readdirSync(dir).sort()).toEqual(["app.js", "app.js.br", "app.js.gz", "logo.png", "tiny.css"]);
  expect(brotliDecompressSync(readFileSync(join(dir, "app.js.br"))).toString()).toBe(script);
  expect(gunzipSync(readFileSync(join(dir, "app.js.gz"))).toString()).toBe(script);
});
