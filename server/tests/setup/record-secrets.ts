// Runs in every test worker when the suite checks its server log: every secret a test sends to a server
// or gets back from one (passwords, codes, tokens, cookie values) is written down, so that the check at
// the end can look for each of them in the log.
import { appendFileSync } from "node:fs";

const file = process.env.OMBRIX_TEST_SECRETS;
const SECRET_FIELDS = new Set(["password", "currentPassword", "newPassword", "code", "token", "refreshToken", "accessToken"]);

function collect(value: unknown, into: Set<string>): void {
  if (Array.isArray(value)) for (const item of value) collect(item, into);
  else if (value && typeof value === "object") {
    for (const [key, inner] of Object.entries(value)) {
      // `code` is also the machine code of every error answer; only the mailed six digits are secret.
      if (SECRET_FIELDS.has(key) && typeof inner === "string" && (key !== "code" || /^\d{6}$/.test(inner))) into.add(inner);
      else collect(inner, into);
    }
  }
}

function fromJson(text: string, into: Set<string>): void {
  try {
    collect(JSON.parse(text), into);
  } catch {
    // Not JSON: nothing to collect.
  }
}

if (file) {
  const original = globalThis.fetch;
  globalThis.fetch = async (input: string | URL | Request, init?: RequestInit) => {
    const secrets = new Set<string>();
    const headers = new Headers(init?.headers);
    const bearer = /^Bearer\s+(\S+)$/i.exec(headers.get("authorization") ?? "")?.[1];
    if (bearer) secrets.add(bearer);
    const csrf = headers.get("x-csrf-token");
    if (csrf) secrets.add(csrf);
    for (const part of (headers.get("cookie") ?? "").split(";")) {
      const value = part.split("=").slice(1).join("=").trim();
      if (value) secrets.add(value);
    }
    if (typeof init?.body === "string") fromJson(init.body, secrets);
    const res = await original(input, init);
    for (const cookie of res.headers.getSetCookie()) {
      const value = cookie.split(";")[0]?.split("=").slice(1).join("=");
      if (value) secrets.add(value);
    }
    if (res.headers.get("content-type")?.includes("json")) fromJson(await res.clone().text(), secrets);
    const worth = [...secrets].filter((s) => s.length >= 6);
    if (worth.length > 0) appendFileSync(file, worth.map((s) => `${JSON.stringify(s)}\n`).join(""));
    return res;
  };
}
