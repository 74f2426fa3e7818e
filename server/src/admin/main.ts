// ombrix-admin: maintenance of a data folder from the command line, beside a running server or without one.
import { resolve } from "node:path";
import { backupDataDir, restoreInto, verifyBackup, verifyDataDir } from "./backup.ts";

const USAGE = `Usage: ombrix-admin <command> [arguments]   (the data folder: --data DIR, else OMBRIX_DATA_DIR, else ./data)

  backup FILE        copy the database (consistently, while the server runs) to FILE and its files to FILE.files/
  verify [--backup FILE]
                     check the database's integrity and every stored file against its record
                     (of the data folder, or of a backup)
  restore FILE       restore the backup FILE into the data folder, which must be new or empty
`;

export interface Output {
  out(line: string): void;
  err(line: string): void;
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

class UsageError extends Error {}
