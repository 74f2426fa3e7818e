import type { FastifyRequest } from "fastify";
import type { Ctx } from "../context.ts";
import { settingLanguage } from "../users/service.ts";
import { languageFromHeader, type Language } from "../texts/catalogue.ts";

/**
 * The language a request is answered in: the signed-in caller's setting, else the request's
 * `Accept-Language`, else Russian. The setting is read only when an error is answered, so successful
 * requests cost nothing.
 */
export async function requestLanguage(ctx: Ctx, req: FastifyRequest): Promise<Language> {
  const setting = req.caller ? await settingLanguage(ctx, req.caller.userId) : undefined;
  return setting ?? languageFromHeader(req.headers["accept-language"]);
}
