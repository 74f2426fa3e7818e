// Renders the PNG app icons from public/icon.svg with Debian's Chromium. Run by hand after the mark
// changes: node scripts/render-icons.mjs
import { chromium } from "@playwright/test";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const PUBLIC = fileURLToPath(new URL("../public/", import.meta.url));
const svg = readFileSync(`${PUBLIC}icon.svg`, "utf8");

// Maskable icons are cropped to a circle by some launchers: full-bleed ground, mark inside the safe zone.
const targets = [
  { file: "icons/icon-192.png", size: 192, maskable: false },
  { file: "icons/icon-512.png", size: 512, maskable: false },
  { file: "icons/icon-maskable-512.png", size: 512, maskable: true },
];

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  for (const { file, size, maskable } of targets) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const inner = maskable ? Math.round(size * 0.72) : size;
    await page.setContent(
      `<body style="margin:0;display:flex;align-items:center;justify-content:center;width:${size}px;height:${size}px;` +
        `background:${maskable ? "#0B0E14" : "transparent"}">` +
        svg.replace('width="64" height="64"', `width="${inner}" height="${inner}"`) +
        "</body>",
    );
    await page.screenshot({ path: `${PUBLIC}${file}`, omitBackground: !maskable });
    await page.close();
  }
} finally {
  await browser.close();
}
