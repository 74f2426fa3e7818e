import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Ctx } from "./context.ts";
import { authService } from "./auth/service.ts";
import { HttpError } from "./http/errors.ts";
import { chatService } from "./chats/service.ts";
import { messageService } from "./messages/service.ts";

/** The two people of the demo; the first is the one the run command signs in with. */
export const DEMO_PEOPLE = [
  { email: "demo@ombrix.local", username: "demo", displayName: "Демо" },
  { email: "demo2@ombrix.local", username: "demo2", displayName: "Вера (демо)" },
] as const;
/** Where the generated passwords are kept, so that losing the terminal does not lock the accounts. */
export const DEMO_FILE = "demo-account.txt";

/** The conversation the two already had, as [index of the sender, text]. */
const CONVERSATION: ReadonlyArray<readonly [0 | 1, string]> = [
  [1, "Привет! Это демо-чат: здесь два аккаунта, и оба ваши."],
  [0, "Привет! А как увидеть переписку с обеих сторон?"],
  [1, "Откройте тот же адрес в приватном окне браузера и войдите вторым аккаунтом: сообщения придут сразу."],
  [0, "Попробую. Пароли лежат в demo-account.txt в папке данных."],
];

/** Writes the file readable by its owner only, replacing an earlier one in one step. */
function keepPrivately(file: string, content: string): void {
  const partial = `${file}.partial`;
  writeFileSync(partial, content, { mode: 0o600 });
  chmodSync(partial, 0o600); // an existing partial file keeps its old mode otherwise
  renameSync(partial, file);
}

// Letters and digits guarantee the password passes the password rule.
const newPassword = () => `Demo${randomBytes(9).toString("base64url").replace(/[-_]/g, "x")}7`;

/** How to talk to oneself: the second account in a private window of the browser. */
const privateWindowHint = (ctx: Ctx) =>
  `  To see the conversation live from both sides, open ${ctx.config.publicUrl}/ in a private window ` +
  `(Ctrl+Shift+N in Chromium, Ctrl+Shift+P in Firefox) and sign in there as ${DEMO_PEOPLE[1].username}.`;

/**
 * Creates the two demo accounts once, with generated passwords printed that one time and kept in the
 * data folder, and a direct chat between them with a few messages. Both accounts are made in one unit,
 * so the first one's existence means the demo was made; every later start only says where the file is.
 */
export async function ensureDemoAccount(ctx: Ctx, print: (line: string) => void): Promise<void> {
  const file = join(ctx.config.dataDir, DEMO_FILE);
  const [first, second] = DEMO_PEOPLE;
  const made = await ctx.unit(async (repos) => {
    const owner = (await repos.users.byEmail(first.email)) ?? (await repos.users.byUsername(first.username));
    return owner && { pair: (await repos.users.byEmail(second.email)) !== undefined };
  });
  if (made) {
    // A data folder from before the second account keeps its one demo account as it is.
    const names = made.pair ? `usernames ${first.username} and ${second.username}, their passwords are` : `username ${first.username}, its password is`;
    print(
      existsSync(file)
        ? `Demo accounts: ${names} in ${file} (readable only by you)${made.pair ? `\n${privateWindowHint(ctx)}` : ""}`
        : `Demo account: username ${first.username}; its password file ${file} is gone (start with a new data folder for new demo accounts)`,
    );
    return;
  }
  const passwords = [newPassword(), newPassword()] as const;
  // Kept before the accounts exist: an account whose password was never written down is locked.
  keepPrivately(
    file,
    `Ombrix demo accounts, created ${new Date().toISOString()}\n\n` +
      DEMO_PEOPLE.map((p, i) => `e-mail:   ${p.email}\nusername: ${p.username}\npassword: ${passwords[i]}\n`).join("\n") +
      `\n(a password changed in the settings later is not updated here)\n`,
  );
  let accounts;
  try {
    accounts = await authService(ctx).createAccounts(DEMO_PEOPLE.map((p, i) => ({ ...p, password: passwords[i]! })));
  } catch (error) {
    // Someone's own account holds a demo name: the server runs on without the demo.
    if (!(error instanceof HttpError) || error.status !== 409) throw error;
    rmSync(file, { force: true });
    print(`Demo accounts not created: ${error.message} (${DEMO_PEOPLE.map((p) => p.username).join(", ")})`);
    return;
  }
  const [owner, peer] = accounts;
  const ids = [owner!.id, peer!.id] as const;
  const { chat } = await chatService(ctx).createDirect(ids[0], ids[1]);
  const messages = messageService(ctx);
  for (const [n, [from, text]] of CONVERSATION.entries()) {
    await messages.send(ids[from], chat.id, { clientId: `demo-message-${n}`, text, attachmentIds: [] });
  }
  print(
    `Demo accounts created (the passwords are kept in ${file}, readable only by you):\n` +
      DEMO_PEOPLE.map((p, i) => `  ${p.username}: e-mail ${p.email}, password ${passwords[i]}`).join("\n") +
      `\n${privateWindowHint(ctx)}`,
  );
}
