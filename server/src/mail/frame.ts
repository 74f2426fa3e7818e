import type { Mail } from "./mailer.ts";

const RULE = "─".repeat(72);

/** A mail as a framed block for the terminal, so that a code or a link stands out among other output. */
export function framedMail(mail: Mail): string {
  const lines = [`To: ${mail.to}`, `Subject: ${mail.subject}`, "", ...mail.text.split("\n")];
  return [`┌${RULE}`, ...lines.map((line) => `│ ${line}`), `└${RULE}`].join("\n");
}
