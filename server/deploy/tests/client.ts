import { readFileSync } from "node:fs";
import { request as httpsRequest, type RequestOptions } from "node:https";
import { request as httpRequest } from "node:http";
import type { LookupFunction } from "node:net";
import { join } from "node:path";

/** What scripts/test-deploy.sh started, and where. */
export const deploy = {
  name: process.env.DEPLOY_NAME ?? "ombrix.test",
  publicUrl: `https://${process.env.DEPLOY_NAME}:${process.env.DEPLOY_HTTPS_PORT}`,
  httpUrl: `http://${process.env.DEPLOY_NAME}:${process.env.DEPLOY_HTTP_PORT}`,
  /** The server behind nginx, reached without it. */
  proxiedDirectUrl: `http://127.0.0.1:${process.env.DEPLOY_SERVER_PORT}`,
  /** The server with no proxy trusted. */
  directUrl: `http://127.0.0.1:${process.env.DEPLOY_DIRECT_PORT}`,
  smtpPort: Number(process.env.DEPLOY_SMTP_PORT),
  smtpUser: process.env.DEPLOY_SMTP_USER ?? "",
  smtpPassword: process.env.DEPLOY_SMTP_PASSWORD ?? "",
  tlsDir: process.env.DEPLOY_TLS_DIR ?? "",
  work: process.env.DEPLOY_WORK ?? "",
  proxyAddress: process.env.DEPLOY_PROXY_ADDRESS ?? "127.0.0.2",
};

// Every name leads to loopback, as the browser's resolver rule makes it for Chromium.
const loopback: LookupFunction = (_host, options, done) => {
  if (options.all) done(null, [{ address: "127.0.0.1", family: 4 }]);
  else done(null, "127.0.0.1", 4);
};

export interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
  json<T>(): T;
}

export interface CallOptions {
  token?: string;
  body?: unknown;
  /** A body sent as it is, with its own content-type header. */
  raw?: Buffer;
  headers?: Record<string, string>;
  /** The loopback address the request leaves from: a client of its own as far as the server can tell. */
  from?: string;
}

/** One HTTP(S) request from this process, checked against the test authority like any client would. */
export function call(method: string, url: string, options: CallOptions = {}): Promise<Answer> {
  const target = new URL(url);
  const body = options.raw ?? (options.body === undefined ? undefined : Buffer.from(JSON.stringify(options.body)));
  const headers: Record<string, string> = { ...options.headers };
  if (options.body !== undefined) headers["content-type"] = "application/json";
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  const request: RequestOptions = {
    method,
    headers,
    lookup: loopback,
    localAddress: options.from,
    ca: target.protocol === "https:" ? readFileSync(join(deploy.tlsDir, "ca.pem")) : undefined,
    agent: false,
  };
  const send = target.protocol === "https:" ? httpsRequest : httpRequest;
  return new Promise((resolve, reject) => {
    const req = send(target, request, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => {
        const all = Buffer.concat(chunks);
        resolve({ status: res.statusCode ?? 0, headers: res.headers, body: all, json: <T>() => JSON.parse(all.toString()) as T });
      });
      res.on("error", reject);
    });
    req.on("error", reject);
    req.end(body);
  });
}
