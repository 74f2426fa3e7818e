import nodemailer from "nodemailer";
import type { ServerConfig } from "../config.ts";
import { HttpError } from "../http/errors.ts";
import { say } from "../texts/catalogue.ts";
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
  /** Rejects with a 503 MAIL_UNAVAILABLE error when the mail server does not take the mail. */
  send(mail: Mail): Promise<void>;
  /** Mails written without SMTP, oldest first (read by the development outbox). */
  outbox(to?: string): OutboxEntry[];
}

export const mailUnavailable = () =>
  new HttpError(503, say("mailUnavailable"), "MAIL_UNAVAILABLE");

// A mail server that does not answer would otherwise hold a sign-up request for minutes.
const SMTP_TIMEOUTS = { connectionTimeout: 10_000, greetingTimeout: 10_000, socketTimeout: 30_000 };

/** SMTP when configured; otherwise every mail goes to the log, framed, and to the in-memory outbox. */
export function createMailer(config: ServerConfig, log: (line: string) => void): Mailer {
  const kept: OutboxEntry[] = [];
  const transport = config.smtpUrl ? nodemailer.createTransport({ url: config.smtpUrl, ...SMTP_TIMEOUTS }) : null;
  return {
    async send(mail) {
      if (transport) {
        try {
          await transport.sendMail({ from: config.mailFrom, to: mail.to, subject: mail.subject, text: mail.text });
        } catch (error) {
          // The error names the server and what it answered, never the credentials of the URL.
          const reason = error instanceof Error ? error.message : String(error);
          log(`mail to ${mail.to} was not sent: ${reason}`);
          throw mailUnavailable();
        }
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
