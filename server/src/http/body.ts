import type { FastifyInstance } from "fastify";
import { badRequest } from "./errors.ts";
import { say } from "../texts/catalogue.ts";

/**
 * JSON bodies are decoded strictly: the lenient decoder would store U+FFFD in place of bytes that are not
 * UTF-8, and the sender would never learn that the text they sent is not the text that was kept.
 */
export function installStrictJsonParser(http: FastifyInstance): void {
  // Fastify's own parser after decoding: it keeps refusing "__proto__" keys.
  const parseJson = http.getDefaultJsonParser("error", "ignore");
  const decoder = new TextDecoder("utf-8", { fatal: true });
  http.removeContentTypeParser("application/json");
  http.addContentTypeParser("application/json", { parseAs: "buffer" }, (req, body, done) => {
    let text: string;
    try {
      text = decoder.decode(body as Buffer);
    } catch {
      done(badRequest(say("bodyNotUtf8"), "BAD_BODY"), undefined);
      return;
    }
    parseJson(req, text, done);
  });
}
