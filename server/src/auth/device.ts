/** A readable device name from a user agent: "Chrome, Linux", "Ombrix, Windows"… */
export function deviceNameFromUserAgent(ua: string | undefined): string {
  if (!ua) return "Неизвестное устройство";
  const os =
    /Android/i.test(ua) ? "Android"
    : /iPhone|iPad|iOS/i.test(ua) ? "iOS"
    : /Windows/i.test(ua) ? "Windows"
    : /Mac OS X|Macintosh/i.test(ua) ? "macOS"
    : /Linux|X11/i.test(ua) ? "Linux"
    : null;
  const app =
    /Edg\//.test(ua) ? "Edge"
    : /OPR\//.test(ua) ? "Opera"
    : /Firefox\//.test(ua) ? "Firefox"
    : /Chrome\/|Chromium\//.test(ua) ? "Chrome"
    : /Safari\//.test(ua) ? "Safari"
    : /AppleWebKit/.test(ua) ? "WebKit"
    : /^node|undici/i.test(ua) ? "Node.js"
    : null;
  const name = [app, os].filter(Boolean).join(", ");
  return (name || ua.slice(0, 60)).slice(0, 80);
}
