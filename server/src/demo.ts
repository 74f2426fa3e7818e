import { randomBytes } from "node:crypto";
import type { Ctx } from "./context.ts";
import { newId } from "./util.ts";

const DEMO_EMAIL = "demo@ombrix.local";
const DEMO_USERNAME = "demo";

/** Creates the demo account once, with a generated password printed that one time. */
export async function ensureDemoAccount(ctx: Ctx, print: (line: string) => void): Promise<void> {
  if (ctx.sql("SELECT 1 FROM users WHERE email = ? OR username = ?").get(DEMO_EMAIL, DEMO_USERNAME)) return;
  // Letters and digits guarantee the password passes the password rule.
  const password = `Demo${randomBytes(9).toString("base64url").replace(/[-_]/g, "x")}7`;
  ctx
    .sql("INSERT INTO users (id, email, username, display_name, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?)")
    .run(newId(), DEMO_EMAIL, DEMO_USERNAME, "Демо", await ctx.passwords.hash(password), Date.now());
  print(`Demo account created (shown once): e-mail ${DEMO_EMAIL}, username ${DEMO_USERNAME}, password ${password}`);
}
