// The whole suite runs with the server log on (in a file). At the end, no secret that any test used may
// appear in it, and the log must really have been written.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** The secrets found in the log, and how much the check had to go on. */
export function secretsInLog(log: string, secrets: string[]): { leaked: string[]; requestLines: number } {
  const requestLines = log.split("\n").filter((line) => line.includes('"msg":"request"')).length;
  const leaked = [...new Set(secrets)].filter((secret) => {
    // Six-digit codes could hide inside longer numbers (times), so a secret counts only standing alone.
    const escaped = secret.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    return new RegExp(`(?<![0-9A-Za-z_-])${escaped}(?![0-9A-Za-z_-])`).test(log);
  });
  return { leaked, requestLines };
}

function check(logFile: string, secretsFile: string): void {
  const log = existsSync(logFile) ? readFileSync(logFile, "utf8") : "";
  const secrets = existsSync(secretsFile) ? readFileSync(secretsFile, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l) as string) : [];
  const { leaked, requestLines } = secretsInLog(log, secrets);
  // Tests talked to servers that wrote no log: the check would prove nothing.
  if (secrets.length > 0 && requestLines === 0) throw new Error(`the servers wrote no request log while the tests used ${secrets.length} secrets`);
  if (leaked.length > 0) throw new Error(`the server log holds ${leaked.length} secret(s) the tests used: ${leaked.slice(0, 5).join(", ")}`);
  if (requestLines > 0) console.log(`server log check: ${requestLines} request lines, none of ${new Set(secrets).size} secrets in them`);
}

export default function setup(): () => void {
  const dir = mkdtempSync(join(tmpdir(), "ombrix-log-check-"));
  const logFile = join(dir, "server.log");
  const secretsFile = join(dir, "secrets.txt");
  process.env.OMBRIX_TEST_LOG = logFile;
  process.env.OMBRIX_TEST_SECRETS = secretsFile;
  return () => {
    try {
      check(logFile, secretsFile);
    } catch (error) {
      // A failing teardown alone does not fail the run: the exit code must.
      process.exitCode = 1;
      throw error;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };
}
