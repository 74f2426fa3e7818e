import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { uploadFile } from "./upload";
import { ApiError } from "./errors";
import { accessToken, setSessionExpiredHandler } from "./tokens";
import { deferred, installFakeFetch, type Reply } from "../testing/fakeFetch";

/** A scripted XMLHttpRequest: the test drives progress, the answer, a network error or an abort. */
class FakeXhr {
  static last: FakeXhr;
  static all: FakeXhr[] = [];
  method = "";
  url = "";
  headers: Record<string, string> = {};
  withCredentials = false;
  body: FormData | null = null;
  status = 0;
  responseText = "";
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = {
    onprogress: null,
  };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;

  constructor() {
    FakeXhr.last = this;
    FakeXhr.all.push(this);
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: FormData) {
    this.body = body;
  }
  abort() {
    this.onabort?.();
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

const file = () => new File(["bytes"], "photo.png", { type: "image/png" });

beforeEach(() => {
  FakeXhr.all = [];
  vi.stubGlobal("XMLHttpRequest", FakeXhr);
  accessToken.set("tok");
});
afterEach(() => {
  vi.unstubAllGlobals();
  document.cookie = "qz_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT";
});

describe("uploadFile", () => {
  it("posts one multipart part with the query, token and credentials, and reports whole percents", async () => {
    const progress: number[] = [];
    const handle = uploadFile(file(), "chat 0001", (p) => progress.push(p), 2.5);
    const xhr = FakeXhr.last;
    expect(xhr.method).toBe("POST");
    expect(xhr.url).toBe("/api/files?chatId=chat+0001&durationSec=3");
    expect(xhr.withCredentials).toBe(true);
    expect(xhr.headers).toEqual({ Authorization: "Bearer tok", "Accept-Language": "ru" });
    expect((xhr.body!.get("file") as File).name).toBe("photo.png");

    xhr.upload.onprogress!({ lengthComputable: true, loaded: 1, total: 3 });
    xhr.upload.onprogress!({ lengthComputable: false, loaded: 2, total: 0 });
    xhr.upload.onprogress!({ lengthComputable: true, loaded: 3, total: 3 });
    const attachment = { id: "file-0001", kind: "image", url: "/files/x", fileName: "photo.png", size: 5, durationSec: null };
    xhr.answer(200, JSON.stringify({ attachment }));
    expect(await handle.promise).toEqual({ attachment });
    expect(progress).toEqual([33, 100]);
  });

  it("names a nameless file 'file' and sends no query without chat or duration", () => {
    uploadFile(new File(["x"], ""));
    expect(FakeXhr.last.url).toBe("/api/files");
    expect((FakeXhr.last.body!.get("file") as File).name).toBe("file");
  });

  it.each<[string, (x: FakeXhr) => void, Partial<ApiError>]>([
    ["200 without attachment", (x) => x.answer(200, "{}"), { message: "Не удалось загрузить файл (200)", status: 200 }],
    ["200 without attachment but a message", (x) => x.answer(200, '{"message":"Пусто"}'), { message: "Пусто", status: 200 }],
    ["a server error body", (x) => x.answer(413, '{"message":"Файл слишком большой","code":"TOO_LARGE"}'),
      { message: "Файл слишком большой", status: 413, code: "TOO_LARGE" }],
    ["an unreadable answer", (x) => x.answer(502, "<html>"), { message: "Некорректный ответ сервера при загрузке", status: 502 }],
    ["a network failure", (x) => x.onerror!(), { message: "Сеть недоступна во время загрузки", status: 0 }],
  ])("fails on %s", async (_label, act, expected) => {
    const handle = uploadFile(file());
    act(FakeXhr.last);
    const error = await handle.promise.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject(expected);
  });

  it("fails with ABORTED when aborted", async () => {
    const handle = uploadFile(file());
    handle.abort();
    await expect(handle.promise).rejects.toMatchObject({ message: "Загрузка отменена", status: 0, code: "ABORTED" });
  });

  it("echoes the CSRF cookie", () => {
    document.cookie = "qz_csrf=c%3Dsrf";
    uploadFile(file());
    expect(FakeXhr.last.headers).toEqual({ Authorization: "Bearer tok", "X-CSRF-Token": "c=srf", "Accept-Language": "ru" });
  });
});

describe("uploadFile with an expired access token", () => {
  const attachment = { id: "file-0001", kind: "image", url: "/files/x", fileName: "photo.png", size: 5, durationSec: null };
  const refreshed = { accessToken: "fresh", user: { id: "user-0001" } };

  it("renews the token once and sends the file again", async () => {
    const server = installFakeFetch(() => ({ body: refreshed }));
    const handle = uploadFile(file(), "chat-0001");
    FakeXhr.last.answer(401, '{"message":"expired"}');
    await vi.waitFor(() => expect(FakeXhr.all).toHaveLength(2));
    const again = FakeXhr.all[1]!;
    expect(again.url).toBe("/api/files?chatId=chat-0001");
    expect(again.headers.Authorization).toBe("Bearer fresh");
    expect((again.body!.get("file") as File).name).toBe("photo.png");
    again.answer(200, JSON.stringify({ attachment }));
    expect(await handle.promise).toEqual({ attachment });
    expect(server.paths()).toEqual(["POST /api/auth/refresh"]);
  });

  it("ends the session when the refresh is refused", async () => {
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    installFakeFetch(() => ({ status: 401 }));
    const handle = uploadFile(file());
    FakeXhr.last.answer(401, "");
    await expect(handle.promise).rejects.toMatchObject({ code: "SESSION_EXPIRED", status: 401 });
    expect(expired).toHaveBeenCalledOnce();
    expect(FakeXhr.all).toHaveLength(1);
    setSessionExpiredHandler(null);
  });

  it("sends nothing more when aborted while the token is renewed", async () => {
    const answer = deferred<Reply>();
    installFakeFetch(() => answer.promise);
    const handle = uploadFile(file());
    FakeXhr.last.answer(401, "");
    handle.abort();
    answer.resolve({ body: refreshed });
    await expect(handle.promise).rejects.toMatchObject({ code: "ABORTED" });
    expect(FakeXhr.all).toHaveLength(1);
  });
});
