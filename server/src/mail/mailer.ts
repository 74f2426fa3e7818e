import nodemailer from "nodemailer";
import type { ServerConfig } from "../config.ts";
import { framedMail } from "./frame.ts";

export interface Mail {
  to: string;
  subject: string;
  text: string;
  /** Six-digit registration code carried by the mail, if any. */
  code: string | null;
  /** Password-reset token carried by the mail, if any. */
  token: string | null;
}

export interface OutboxEntry extends Mail {
  createdAt: string;
}

export interface Mailer {
  send(mail: Mail): Promise<void>;
  /** Mails written without SMTP, oldest first (read by the development outbox). */
  outbox(to?: string): OutboxEntry[];
}

/** SMTP when configured; otherwise every mail goes to the log, framed, and to the in-memory outbox. */
export function createMailer(config: ServerConfig, log: (line: string) => void): Mailer {
  const kept: OutboxEntry[] = [];
  const transport = config.smtpUrl ? nodemailer.createTransport(config.smtpUrl) : null;
  return {
    async send(mail) {
      if (transport) {
        await transport.sendMail({ from: config.mailFrom, to: mail.to, subject: mail.subject, text: mail.text });
        return;
      }
      kept.push({ ...mail, createdAt: new Date().toISOString() });
      if (kept.length > 1000) kept.shift();
      log(`mail to ${mail.to} (no mail server is configured, so it is shown here):\n${framedMail(mail)}`);
    },
    outbox(to) {
      const wanted = to?.trim().toLowerCase();
      return kept.filter((m) => !wanted || m.to === wanted);
    },
  };
}
