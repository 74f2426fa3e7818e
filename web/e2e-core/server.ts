import { io, type Socket } from "socket.io-client";
import { startServer as startTestServer, type ServerConfig } from "@ombrix/server";
import type { AuthResult } from "@ombrix/protocol";

export interface RunningServer {
  origin: string;
  api: string;
  stop(): Promise<void>;
}

/** The real server on an ephemeral loopback port with a throwaway data folder, in development mode. */
export async function startServer(overrides: Partial<ServerConfig> = {}): Promise<RunningServer> {
  const server = await startTestServer(overrides);
  return { origin: server.origin, api: server.base, stop: () => server.close() };
}

export const PASSWORD = "Password123";

export async function registrationCode(api: string, email: string): Promise<string> {
  const answer = (await (await fetch(`${api}/dev/outbox?to=${encodeURIComponent(email)}`)).json()) as {
    mails: Array<{ code: string | null }>;
  };
  const code = answer.mails.at(-1)?.code;
  if (!code) throw new Error(`no registration code for ${email}`);
  return code;
}

/**
 * Another user on another device, driven with plain HTTP and its own socket: what the client under
 * test sees of them arrives only through the server.
 */
export class Peer {
  auth!: AuthResult;
  socket: Socket | null = null;

  private constructor(private readonly server: RunningServer) {}

  static async signUp(server: RunningServer, username: string): Promise<Peer> {
    const peer = new Peer(server);
    const email = `${username}@example.org`;
    await peer.call("POST", "/auth/register", { email, username, displayName: username, password: PASSWORD, platform: "android" });
    const code = await registrationCode(server.api, email);
    peer.auth = await peer.call<AuthResult>("POST", "/auth/register/confirm", { email, code, platform: "android" });
    return peer;
  }

  get id(): string {
    return this.auth.user.id;
  }

  async call<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const headers: Record<string, string> = {};
    if (body !== undefined) headers["Content-Type"] = "application/json";
    if (this.auth) headers.Authorization = `Bearer ${this.auth.accessToken}`;
    const response = await fetch(`${this.server.api}${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
    return (text ? JSON.parse(text) : null) as T;
  }

  async connect(): Promise<Socket> {
    const socket = io(this.server.origin, { transports: ["websocket"], auth: { token: this.auth.accessToken }, forceNew: true });
    this.socket = socket;
    await new Promise<void>((resolve, reject) => {
      socket.once("ready", () => resolve());
      socket.once("connect_error", reject);
    });
    return socket;
  }

  close(): void {
    this.socket?.disconnect();
    this.socket = null;
  }
}
