// ombrix-admin: maintenance of a data folder from the command line, beside a running server or without one.
import { resolve } from "node:path";
import { z } from "zod";
import { displayNameSchema, emailSchema, passwordSchema, usernameSchema } from "@ombrix/protocol";
import { authService } from "../auth/service.ts";
import { HttpError, parse } from "../http/errors.ts";
import { backupDataDir, restoreInto, verifyBackup, verifyDataDir } from "./backup.ts";
import { withServices } from "./context.ts";

const newAccountSchema = z.object({ email: emailSchema, username: usernameSchema, displayName: displayNameSchema, password: passwordSchema });

const USAGE = `Usage: ombrix-admin <command> [arguments]   (the data folder: --data DIR, else OMBRIX_DATA_DIR, else ./data)

  backup FILE        copy the database (consistently, while the server runs) to FILE and its files to FILE.files/
  verify [--backup FILE]
                     check the database's integrity and every stored file against its record
                     (of the data folder, or of a backup)
  restore FILE       restore the backup FILE into the data folder, which must be new or empty

  create-user EMAIL USERNAME DISPLAY_NAME [--confirm-by-mail]
                     make an account with the password read from standard input; with --confirm-by-mail
                     it is a sign-up instead, made once the code mailed to EMAIL is entered in the app
  reset-password USER [--stdin]
                     print a one-time password-reset link for USER (e-mail or username), or with --stdin
                     set the password read from standard input (every session of USER ends)
  disable USER       end every session of USER and refuse its sign-ins;  enable USER: allow them again
  sessions USER      list USER's sessions
  end-session ID     end one session;  end-sessions USER: end all of USER's sessions
`;

export interface Output {
  out(line: string): void;
  err(line: string): void;
  /** Standard input, whole (passwords come this way, never as arguments, which others can read). */
  input(): Promise<string>;
}

/** Runs one command; the exit code. */
export async function runAdmin(argv: readonly string[], env: NodeJS.ProcessEnv, io: Output): Promise<number> {
  const args = [...argv];
  const option = (name: string): string | undefined => {
    const at = args.indexOf(name);
    if (at < 0) return undefined;
    const value = args[at + 1];
    if (value === undefined) throw new UsageError(`${name} needs a value`);
    args.splice(at, 2);
    return value;
  };
  try {
    const dataDir = resolve(option("--data") ?? env.OMBRIX_DATA_DIR ?? "data");
    const backupToCheck = option("--backup");
    const flag = (name: string): boolean => {
      const at = args.indexOf(name);
      if (at >= 0) args.splice(at, 1);
      return at >= 0;
    };
    const byMail = flag("--confirm-by-mail");
    const fromStdin = flag("--stdin");
    const [command, ...rest] = args;
    const one = (what: string): string => {
      if (rest.length !== 1) throw new UsageError(`${command} needs ${what}`);
      return rest[0]!;
    };
    switch (command) {
      case "backup": {
        const target = resolve(one("the backup file to write"));
        const files = await backupDataDir(dataDir, target);
        io.out(`Backed up ${dataDir} to ${target} (database) and ${target}.files/ (${files} files)`);
        return 0;
      }
      case "verify": {
        if (rest.length > 0) throw new UsageError("verify takes no arguments besides --data or --backup");
        const what = backupToCheck ? resolve(backupToCheck) : dataDir;
        const problems = backupToCheck ? verifyBackup(what) : verifyDataDir(dataDir);
        for (const problem of problems) io.err(problem);
        io.out(problems.length === 0 ? `${what}: the database and every stored file are sound` : `${what}: ${problems.length} problem(s)`);
        return problems.length === 0 ? 0 : 1;
      }
      case "restore": {
        const source = resolve(one("the backup file to restore"));
        const files = await restoreInto(source, dataDir);
        io.out(`Restored ${source} into ${dataDir} (${files} files)`);
        return 0;
      }
      case "create-user": {
        if (rest.length !== 3) throw new UsageError("create-user needs EMAIL USERNAME DISPLAY_NAME");
        const [email, username, displayName] = rest as [string, string, string];
        const body = parse(newAccountSchema, { email, username, displayName, password: firstLine(await io.input()) });
        return await withServices(dataDir, env, async (ctx) => {
          const auth = authService(ctx);
          if (byMail) {
            // The administrator fills in no form: the mail goes out in the default language.
            await auth.register(body, "ru");
            io.out(`A confirmation code was mailed to ${body.email}; the account ${body.username} is made once it is entered in the app`);
          } else {
            const [user] = await auth.createAccounts([body]);
            io.out(`Created ${user!.username} (${user!.email}), id ${user!.id}`);
          }
          return 0;
        });
      }
      case "reset-password": {
        const name = one("USER (e-mail or username)");
        const password = fromStdin ? parse(passwordSchema, firstLine(await io.input())) : null;
        return await withServices(dataDir, env, async (ctx) => {
          const auth = authService(ctx);
          const user = await account(auth, name);
          if (password === null) {
            io.out(`One-time link to set a new password for ${user.username} (valid for an hour):\n${await auth.resetLink(user.id)}`);
          } else {
            const ended = await auth.setPassword(user.id, password);
            io.out(`Password of ${user.username} set; ${ended} session(s) ended`);
          }
          return 0;
        });
      }
      case "disable":
      case "enable": {
        const name = one("USER (e-mail or username)");
        return await withServices(dataDir, env, async (ctx) => {
          const auth = authService(ctx);
          const user = await account(auth, name);
          const ended = await auth.setDisabled(user.id, command === "disable");
          io.out(command === "disable" ? `${user.username} disabled; ${ended} session(s) ended` : `${user.username} enabled`);
          return 0;
        });
      }
      case "sessions": {
        const name = one("USER (e-mail or username)");
        return await withServices(dataDir, env, async (ctx) => {
          const auth = authService(ctx);
          const sessions = await auth.sessionsOf((await account(auth, name)).id);
          for (const s of sessions) io.out(`${s.id}  ${s.platform}  ${new Date(s.last_used_at).toISOString()}  ${s.device_name}`);
          if (sessions.length === 0) io.out(`${name} has no sessions`);
          return 0;
        });
      }
      case "end-session":
      case "end-sessions": {
        const target = one(command === "end-session" ? "a session id" : "USER (e-mail or username)");
        return await withServices(dataDir, env, async (ctx) => {
          const auth = authService(ctx);
          const ended = await auth.endSessions(command === "end-session" ? { sessionId: target } : { userId: (await account(auth, target)).id });
          io.out(`${ended} session(s) ended`);
          return 0;
        });
      }
      default:
        throw new UsageError(command ? `unknown command "${command}"` : "no command given");
    }
  } catch (error) {
    if (error instanceof UsageError) {
      io.err(`ombrix-admin: ${error.message}\n\n${USAGE}`);
      return 2;
    }
    io.err(`ombrix-admin: ${error instanceof Error ? error.message : String(error)}`);
    return 1;
  }
}

const firstLine = (text: string) => text.split(/\r?\n/)[0] ?? "";

async function account(auth: ReturnType<typeof authService>, name: string) {
  const user = await auth.findAccount(name);
  if (!user) throw new HttpError(404, () => `no account named ${name}`, "USER_NOT_FOUND");
  return user;
}

class UsageError extends Error {}
