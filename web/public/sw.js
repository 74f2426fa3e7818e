// Offline shell of the web version: keeps the page's static files available without a network and
// brings the page to the front when one of its notifications is clicked. Registered by the platform
// adapter on the web only; the desktop build does not carry this file.
/* eslint-env serviceworker */

const CACHE_NAME = "Ombrix-v2";
const SHELL = ["/", "/index.html", "/manifest.webmanifest", "/icon.svg"];
// Every script and style sheet of the build, filled in when the build writes this file: the screens
// that load on demand must open without a network as well.
const BUILD_FILES = [];

/**
 * The scripts and style sheets the page names in its head. The first visit loads them before this
 * worker controls the page, so without storing them here a reload without network would find the
 * page but not its code.
 */
function pageAssets(html) {
  const found = new Set();
  for (const tag of html.match(/<(?:script|link)\b[^>]*>/gi) ?? []) {
    const isCode = /^<script/i.test(tag) || /\brel=["']?(?:stylesheet|modulepreload)\b/i.test(tag);
    const address = /\b(?:src|href)=["']([^"']+)["']/i.exec(tag)?.[1];
    if (isCode && address && address.startsWith("/") && !address.startsWith("//")) found.add(address);
  }
  return [...found];
}

async function install() {
  const cache = await caches.open(CACHE_NAME);
  // addAll fails as a whole when one address cannot be fetched, so the browser keeps the previous
  // version instead of installing a shell with holes.
  await cache.addAll(SHELL);
  const page = await cache.match("/index.html");
  await cache.addAll([...new Set([...pageAssets(page ? await page.text() : ""), ...BUILD_FILES])]);
  await self.skipWaiting();
}

self.addEventListener("install", (event) => {
  event.waitUntil(install());
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

/** Server calls, the realtime connection and this script itself always go to the network. */
function bypasses(request, url) {
  return (
    request.method !== "GET" ||
    url.origin !== self.location.origin ||
    url.pathname.startsWith("/api") ||
    url.pathname.startsWith("/socket.io") ||
    url.pathname === "/sw.js"
  );
}

/** A newly deployed index.html wins; the cached one is only the fallback for a missing network. */
async function navigation(request) {
  try {
    return await fetch(request);
  } catch {
    const cached = await caches.match("/index.html", { cacheName: CACHE_NAME });
    return cached ?? Response.error();
  }
}

/** Bundle file names carry content hashes, so a cached copy is never stale. */
async function staticFile(event) {
  const { request } = event;
  // The server varies its answers on Origin for its CORS headers; a static file is the same for every
  // origin, and the copies stored at installation were fetched without one.
  const cached = await caches.match(request, { cacheName: CACHE_NAME, ignoreVary: true });
  if (cached) return cached;
  let response;
  try {
    response = await fetch(request);
  } catch {
    return Response.error();
  }
  // Only whole, same-origin answers are kept: opaque ones cannot be checked and partial ones (206)
  // cannot be stored.
  if (response.ok && response.status === 200 && response.type === "basic") {
    const copy = response.clone();
    event.waitUntil(
      caches
        .open(CACHE_NAME)
        .then((cache) => cache.put(request, copy))
        .catch(() => {}),
    );
  }
  return response;
}

self.addEventListener("fetch", (event) => {
  const { request } = event;
  const url = new URL(request.url);
  if (bypasses(request, url)) return;
  event.respondWith(request.mode === "navigate" ? navigation(request) : staticFile(event));
});

self.addEventListener("notificationclick", (event) => {
  const notification = event.notification;
  notification.close();
  event.waitUntil(
    self.clients.matchAll({ type: "window", includeUncontrolled: true }).then((windows) => {
      const target = windows.find((client) => typeof client.focus === "function");
      if (!target) return self.clients.openWindow("/");
      target.postMessage({ type: "notification-click", data: notification.data ?? {} });
      return target.focus();
    }),
  );
});
