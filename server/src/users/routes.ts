import type { FastifyInstance } from "fastify";
import { attachmentRefSchema, updateProfileSchema, updateSettingsSchema, userSearchQuerySchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { parse } from "../http/errors.ts";
import { callerOf } from "../http/authenticate.ts";
import { userService } from "./service.ts";

type IdParams = { Params: { id: string } };

export function userRoutes(http: FastifyInstance, ctx: Ctx): void {
  const users = userService(ctx);

  http.get("/api/users/me", async (req) => users.me(callerOf(req).userId));

  http.patch("/api/users/me", async (req) => users.updateProfile(callerOf(req).userId, parse(updateProfileSchema, req.body)));

  http.patch("/api/users/me/settings", async (req) => users.updateSettings(callerOf(req).userId, parse(updateSettingsSchema, req.body)));

  http.put("/api/users/me/avatar", async (req) => users.setAvatar(callerOf(req).userId, parse(attachmentRefSchema, req.body).attachmentId));

  http.delete("/api/users/me/avatar", async (req) => users.clearAvatar(callerOf(req).userId));

  http.get("/api/users/search", async (req) => {
    const query = parse(userSearchQuerySchema, req.query);
    return users.search(callerOf(req).userId, query.q, query.limit);
  });

  http.get("/api/users/blocked", async (req) => users.blocked(callerOf(req).userId));

  http.get<IdParams>("/api/users/:id", async (req) => users.profile(callerOf(req).userId, req.params.id));

  http.post<IdParams>("/api/users/:id/block", async (req) => users.setBlocked(callerOf(req).userId, req.params.id, true));

  http.delete<IdParams>("/api/users/:id/block", async (req) => users.setBlocked(callerOf(req).userId, req.params.id, false));
}
