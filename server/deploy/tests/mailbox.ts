import { expect } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { deploy } from "./client";

/** A mail as the test mail server took it (see smtp_server.py). */
export interface ReceivedMail {
  envelopeFrom: string;
  envelopeTo: string[];
  login: string | null;
  tls: boolean;
  headers: Record<string, string>;
  rawSubject: string;
  plain: string | null;
  plainCharset: string | null;
}

const folder = join(deploy.work, "mail");
const script = fileURLToPath(new URL("smtp_server.py", import.meta.url));

/** The mail server the server behind the proxy sends through; started and stopped by the tests. */
export class MailServer {
  private child: ChildProcess | null = null;

  async start(): Promise<void> {
    mkdirSync(folder, { recursive: true });
    // Debian's own Python, where python3-aiosmtpd is installed.
    const child = spawn("/usr/bin/python3", [
      script, "--port", String(deploy.smtpPort), "--dir", folder,
      "--cert", join(deploy.tlsDir, "fullchain.pem"), "--key", join(deploy.tlsDir, "privkey.pem"),
      "--user", deploy.smtpUser, "--password", deploy.smtpPassword,
    ], { stdio: ["ignore", "pipe", "inherit"] });
    this.child = child;
    await new Promise<void>((resolve, reject) => {
      child.once("exit", (code) => reject(new Error(`the mail server stopped at start (exit ${code})`)));
      child.stdout!.on("data", (chunk: Buffer) => {
        if (chunk.toString().includes("ready")) resolve();
      });
    });
  }

  async stop(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await exited;
  }
}

function received(): ReceivedMail[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((f) => f.endsWith(".json"))
    .sort()
    .map((f) => JSON.parse(readFileSync(join(folder, f), "utf8")) as ReceivedMail);
}

export const mailsTo = (to: string) => received().filter((m) => m.envelopeTo.includes(to));

/** Waits for the `count`-th mail to an address and returns it. */
export async function nthMailTo(to: string, count = 1): Promise<ReceivedMail> {
  await expect.poll(() => mailsTo(to).length, { message: `mail number ${count} to ${to}` }).toBeGreaterThanOrEqual(count);
  return mailsTo(to)[count - 1]!;
}

export function codeIn(mail: ReceivedMail): string {
  const code = /\b(\d{6})\b/.exec(mail.plain ?? "")?.[1];
  if (!code) throw new Error(`no code in the mail: ${mail.plain}`);
  return code;
}
