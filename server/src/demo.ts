import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Ctx } from "./context.ts";
import { newId } from "./util.ts";

const DEMO_EMAIL = "demo@ombrix.local";
const DEMO_USERNAME = "demo";
/** Where the generated password is kept, so that losing the terminal does not lock the account. */
const DEMO_PASSWORD_FILE = "demo-account.txt";

/** Writes the file readable by its owner only, replacing an earlier one in one step. */
function keepPrivately(file: string, content: string): void {
  const partial = `${file}.partial`;
  writeFileSync(partial, content, { mode: 0o600 });
  chmodSync(partial, 0o600); // an existing partial file keeps its old mode otherwise
  renameSync(partial, file);
}

/**
 * Creates the demo account once with a generated password, which is printed that one time and kept
 * in the data folder; every start says where it is.
 */
export async function ensureDemoAccount(ctx: Ctx, print: (line: string) => void): Promise<void> {
  const file = join(ctx.config.dataDir, DEMO_PASSWORD_FILE);
  const exists = await ctx.unit(async (repos) => (await repos.users.byEmail(DEMO_EMAIL)) ?? (await repos.users.byUsername(DEMO_USERNAME)));
  if (exists) {
    print(
      existsSync(file)
        ? `Demo account: username ${DEMO_USERNAME}, its password is in ${file} (readable only by you)`
        : `Demo account: username ${DEMO_USERNAME}; its password file ${file} is gone (start with a new data folder for a new demo account)`,
    );
    return;
  }
  // Letters and digits guarantee the password passes the password rule.
  const password = `Demo${randomBytes(9).toString("base64url").replace(/[-_]/g, "x")}7`;
  // Kept before the account exists: an account whose password was never written down is locked.
  keepPrivately(
    file,
    `Ombrix demo account, created ${new Date().toISOString()}\n` +
      `e-mail:   ${DEMO_EMAIL}\nusername: ${DEMO_USERNAME}\npassword: ${password}\n` +
      `(a password changed in the settings later is not updated here)\n`,
  );
  const passwordHash = await ctx.passwords.hash(password);
  await ctx.unit((repos) =>
    repos.users.insert({ id: newId(), email: DEMO_EMAIL, username: DEMO_USERNAME, display_name: "Демо", password_hash: passwordHash, created_at: Date.now() }),
  );
  print(
    `Demo account created: e-mail ${DEMO_EMAIL}, username ${DEMO_USERNAME}, password ${password}\n` +
      `  (the password is kept in ${file}, readable only by you)`,
  );
}
