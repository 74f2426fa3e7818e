// Summarises a V8 CPU profile (.cpuprofile, as `node --cpu-prof` or BENCH_PROFILE write them): self time by
// function and by package or file, largest first, and the sampled time that was not idle.
//   node bench/profile-summary.mjs FILE [rows]
import { readFileSync } from "node:fs";

const [file, rowsArg] = process.argv.slice(2);
if (!file) {
  console.error("usage: node bench/profile-summary.mjs FILE [rows]");
  process.exit(2);
}
const rows = Number(rowsArg ?? 25);
const profile = JSON.parse(readFileSync(file, "utf8"));

// Self time per node: each sample is charged the time until the next one.
const self = new Map();
profile.samples.forEach((id, i) => self.set(id, (self.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)));

const where = (url) => {
  if (!url) return "(native)";
  const modules = url.lastIndexOf("node_modules/");
  if (modules >= 0) return url.slice(modules + "node_modules/".length).split("/").slice(0, url.includes("/@", modules) ? 2 : 1).join("/");
  if (url.startsWith("node:")) return url;
  return url.split("/").slice(-2).join("/");
};

const byFunction = new Map();
const byPlace = new Map();
let busy = 0;
for (const node of profile.nodes) {
  const us = self.get(node.id) ?? 0;
  const { functionName, url, lineNumber } = node.callFrame;
  if (functionName === "(idle)" || us === 0) continue;
  busy += us;
  const name = `${functionName || "(anonymous)"} ${where(url)}:${lineNumber + 1}`;
  byFunction.set(name, (byFunction.get(name) ?? 0) + us);
  byPlace.set(where(url), (byPlace.get(where(url)) ?? 0) + us);
}

const seconds = (profile.endTime - profile.startTime) / 1e6;
const ms = (us) => `${(us / 1000).toFixed(1)} ms`.padStart(10);
console.log(`${file}: ${seconds.toFixed(1)} s profiled, ${(busy / 1000 / seconds).toFixed(2)} ms/s busy on the main thread`);
const print = (title, map) => {
  console.log(`\n${title}`);
  for (const [name, us] of [...map].sort((a, b) => b[1] - a[1]).slice(0, rows)) console.log(`${ms(us)}  ${(100 * us / busy).toFixed(1).padStart(5)} %  ${name}`);
};
print("self time by package or file", byPlace);
print("self time by function", byFunction);
