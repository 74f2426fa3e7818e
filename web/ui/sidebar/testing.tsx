// Shared by the component tests of the sidebar, the dialogs and the settings: a fresh cache per test.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { UserSummary } from "@ombrix/protocol";

export function testClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { retry: false, gcTime: Infinity } } });
}

export function renderWithCache(ui: ReactNode, client = testClient()) {
  const wrap = (node: ReactNode) => <QueryClientProvider client={client}>{node}</QueryClientProvider>;
  const result = render(wrap(ui));
  return { ...result, client, rerender: (node: ReactNode) => result.rerender(wrap(node)) };
}

export function person(id: string, extra: Partial<UserSummary> = {}): UserSummary {
  // i18n-exempt: test data
  return { id, displayName: `Имя ${id}`, username: `user_${id}`, avatarUrl: null, presence: "offline", ...extra };
}

/** A promise with its settle functions, for answers that arrive when a test says so. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
