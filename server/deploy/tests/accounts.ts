import { expect } from "@playwright/test";
import { call, deploy } from "./client";
import { codeIn, nthMailTo } from "./mailbox";
import { PASSWORD, uniqueName } from "../../../web/e2e/helpers";

export interface Account {
  id: string;
  email: string;
  username: string;
  displayName: string;
  token: string;
}

/** A confirmed account made through the proxy, with the code from the mail the mail server took. */
export async function registerAccount(displayName: string): Promise<Account> {
  const username = uniqueName("dep");
  const email = `${username}@example.com`;
  const registered = await call("POST", `${deploy.publicUrl}/api/auth/register`, {
    body: { email, username, displayName, password: PASSWORD, platform: "web" },
  });
  expect(registered.status, registered.body.toString()).toBe(200);
  const code = codeIn(await nthMailTo(email));
  const confirmed = await call("POST", `${deploy.publicUrl}/api/auth/register/confirm`, { body: { email, code, platform: "web" } });
  expect(confirmed.status, confirmed.body.toString()).toBe(201);
  const { accessToken, user } = confirmed.json<{ accessToken: string; user: { id: string } }>();
  return { id: user.id, email, username, displayName, token: accessToken };
}
