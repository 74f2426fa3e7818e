// Medians and ratios of measure.sh's JSON lines (one per launch).
import { readFileSync } from "node:fs";

const runs = readFileSync(process.argv[2], "utf8").trim().split("\n").map((line) => JSON.parse(line));
// A step the page could not time (the bare page is no navigation) has no figure.
const median = (values) => {
  const sorted = values.filter((v) => typeof v === "number").sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const metrics = {
  requested: ["launch → page requested", "ms"],
  received: ["→ page received", "ms"],
  parsed: ["→ page parsed", "ms"],
  scripted: ["→ start-up scripts run", "ms"],
  paint: ["launch → first paint", "ms"],
  form: ["launch → sign-in form", "ms"],
  startupCpu: ["CPU launch → form + settle", "ms"],
  idleCpu: ["CPU while idle on the page", "ms"],
  webPss: ["PSS web process", "MiB"],
  totalPss: ["PSS all processes", "MiB"],
};
const timings = ["requested", "received", "parsed", "scripted", "paint", "form"];
const show = (key, value) => (value === null ? "-" : metrics[key][1] === "MiB" ? (value / 1024).toFixed(1) : value.toFixed(0));

const byVariant = {};
for (const run of runs) {
  if (run.failed) console.log(`${run.variant}: the sign-in form did not appear`);
  else (byVariant[run.variant] ??= []).push(run);
}
const med = {};
console.log("\n== Medians");
for (const [variant, list] of Object.entries(byVariant)) {
  med[variant] = Object.fromEntries(Object.keys(metrics).map((key) => [key, median(list.map((r) => r[key]))]));
  const cells = Object.entries(metrics).map(([key, [label, unit]]) => `${label} ${show(key, med[variant][key])} ${unit}`);
  console.log(`${variant} (${list.length}): ${cells.join(", ")}`);
  // Other work on the machine only ever adds time, so the fastest launch is the steadier figure.
  const fastest = list.reduce((best, r) => (r.form < best.form ? r : best));
  med[variant].fastest = Object.fromEntries(timings.map((key) => [key, fastest[key]]));
  console.log(`  fastest launch: ${timings.map((key) => `${metrics[key][0]} ${show(key, fastest[key])} ms`).join(", ")}`);
}
const auto = byVariant["host-auto"]?.[0];
if (auto) console.log(`automatic choice on this machine: ${auto.renderer} (detection ${auto.detectMs} ms)`);

const quotient = (a, b) => (a !== null && b > 0 ? `${(a / b).toFixed(2)}×` : "n/a");
const ratio = (label, a, b, keys) => {
  if (!med[a] || !med[b]) return;
  const cells = keys.map((key) => `${metrics[key][0]} ${quotient(med[a][key], med[b][key])}`);
  const fastest = timings.map((key) => `${metrics[key][0]} ${quotient(med[a].fastest[key], med[b].fastest[key])}`);
  console.log(`${label}: ${cells.join(", ")}\n  fastest launches: ${fastest.join(", ")}`);
};
console.log("\n== Ratios (medians)");
ratio("host software / host default", "host-software", "host-default", Object.keys(metrics));
ratio("bare software / bare default", "bare-software", "bare-default", Object.keys(metrics));
ratio("host / bare, default mode", "host-default", "bare-default", ["paint", "form", "webPss", "totalPss"]);
ratio("host / bare, software mode", "host-software", "bare-software", ["paint", "form", "webPss", "totalPss"]);

// Where the host's extra time arises: each step's median, host minus bare.
for (const mode of ["default", "software"]) {
  const [host, bare] = [med[`host-${mode}`], med[`bare-${mode}`]];
  if (!host || !bare) continue;
  const steps = timings.filter((key) => host[key] !== null && bare[key] !== null);
  console.log(`host − bare, ${mode} mode: ${steps.map((key) => `${metrics[key][0]} ${(host[key] - bare[key]).toFixed(0)} ms`).join(", ")}`);
}
