// Every route is either declared public or answers only to a signed-in caller: a route added without
// thinking about it is protected, and one left open by mistake fails here.
import { afterAll, beforeAll, expect, test } from "vitest";
import { isApiRoute, isPublicRoute, PUBLIC_ROUTES } from "../src/http/authenticate.ts";
import { registerUser, startServer, type TestServer } from "./helpers.ts";

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());

const split = (route: string) => {
  const space = route.indexOf(" ");
  return { method: route.slice(0, space), url: route.slice(space + 1) };
};
// Path parameters get well-formed identifiers, so that only the missing caller can be the refusal.
const concrete = (url: string) => url.replace(/:[A-Za-z]+/g, "abcdefgh12345678").replace(/\*$/, "name.txt");

test("the route table has no route that is neither public nor behind the sign-in", async () => {
  const routes = server.app.routes;
  expect(routes.length).toBeGreaterThan(40);
  const open = routes.filter((r) => {
    const { method, url } = split(r);
    return !isPublicRoute(method, url) && !isApiRoute(url);
  });
  // Outside /api only what the public table names is served.
  expect(open).toEqual([]);

  const guarded = routes.map(split).filter(({ method, url }) => isApiRoute(url) && !isPublicRoute(method, url));
  expect(guarded.length).toBeGreaterThan(35);
  const user = await registerUser(server);
  const answers = await Promise.all(
    guarded.map(async ({ method, url }) => {
      const anonymous = await server.app.http.inject({ method: method as "GET", url: concrete(url) });
      const forged = await server.app.http.inject({ method: method as "GET", url: concrete(url), headers: { authorization: `Bearer ${user.token}x` } });
      // HEAD answers carry no body; their status is checked all the same.
      const code = method === "HEAD" ? "UNAUTHORIZED" : (anonymous.json() as { code: string }).code;
      return { route: `${method} ${url}`, anonymous: anonymous.statusCode, forged: forged.statusCode, code };
    }),
  );
  expect(answers.filter((a) => a.anonymous !== 401 || a.forged !== 401 || a.code !== "UNAUTHORIZED")).toEqual([]);
});

test("every public route the table declares exists, so the table cannot drift from the routes", () => {
  const registered = new Set(server.app.routes);
  // The web page is registered only when a built interface is present.
  const declared = [...PUBLIC_ROUTES].filter((r) => r !== "GET /*");
  expect(declared.filter((r) => !registered.has(r))).toEqual([]);
});

test("a signed-in caller passes the hook on a protected route", async () => {
  const user = await registerUser(server);
  const me = await server.app.http.inject({ method: "GET", url: "/api/users/me", headers: { authorization: `Bearer ${user.token}` } });
  expect(me.statusCode).toBe(200);
  expect(me.json().id).toBe(user.id);
});
