// A server of any checkout in the benchmark's own process, reached through `inject`, with the small
// steps the in-process benchmarks share.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

interface AppLike {
  http: { inject(options: { method: string; url: string; payload?: object; headers?: Record<string, string> }): Promise<{ statusCode: number; json(): any }> };
  close(): Promise<void>;
}

export interface InProcessServer {
  app: AppLike;
  api(method: string, url: string, token?: string, payload?: object): Promise<any>;
  /** Registers through the real flow (the development outbox's code); cheap password hashing. */
  register(name: string): Promise<{ id: string; token: string }>;
  close(): Promise<void>;
}

/** Builds the server of `serverDir` (its src/app.ts and src/config.ts) with these settings and options. */
export async function inProcessServer(serverDir: string, env: Record<string, string>, options: object = {}): Promise<InProcessServer> {
  const { buildApp } = (await import(pathToFileURL(join(serverDir, "src/app.ts")).href)) as { buildApp: (config: unknown, options: unknown) => Promise<AppLike> };
  const { loadConfig } = (await import(pathToFileURL(join(serverDir, "src/config.ts")).href)) as { loadConfig: (env: Record<string, string>) => Record<string, unknown> };
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const settings = { NODE_ENV: "development", OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1", ...env };
  const app = await buildApp({ ...loadConfig(settings), dataDir, webDir: join(dataDir, "no-web") }, { log: () => {}, ...options });
  async function api(method: string, url: string, token?: string, payload?: object) {
    const res = await app.http.inject({ method, url: `/api${url}`, payload, headers: token ? { authorization: `Bearer ${token}` } : {} });
    if (res.statusCode >= 300) throw new Error(`${method} ${url}: ${res.statusCode} ${JSON.stringify(res.json())}`);
    return res.json();
  }
  return {
    app,
    api,
    async register(name) {
      const email = `${name}@example.test`;
      await api("POST", "/auth/register", undefined, { email, username: name, displayName: `Person ${name}`, password: "bench password 1", platform: "linux" });
      const { mails } = await api("GET", `/dev/outbox?to=${email}`);
      const done = await api("POST", "/auth/register/confirm", undefined, { email, code: mails.at(-1).code, platform: "linux" });
      return { id: done.user.id, token: done.accessToken };
    },
    async close() {
      await app.close();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
