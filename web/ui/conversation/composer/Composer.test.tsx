import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { Message, SentMessage, UploadResult } from "@ombrix/protocol";
import { ApiError } from "../../../core/api/errors";
import { flattenMessagePages, queryKeys, type MessagePages } from "../../../core/cache";
import { useAppStore } from "../../../core/store";
import { chat, message, page } from "../../../core/testing/records";

const api = vi.hoisted(() => ({ send: vi.fn(), edit: vi.fn() }));
const upload = vi.hoisted(() => vi.fn());
vi.mock("../../../core/api", async (original) => ({
  ...(await original<object>()),
  messagesApi: api,
  uploadFile: upload,
}));
const sendTyping = vi.hoisted(() => vi.fn());
vi.mock("../../../core/realtime", () => ({ sendTyping }));

const { Composer } = await import("./Composer");

const room = chat("chat-0001");
let client: QueryClient;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

function draw(props: { editTarget?: Message | null; replyTarget?: Message | null } = {}) {
  const clearEdit = vi.fn();
  const clearReply = vi.fn();
  const view = render(
    <QueryClientProvider client={client}>
      <Composer chat={room} replyTarget={props.replyTarget ?? null} editTarget={props.editTarget ?? null} clearEdit={clearEdit} clearReply={clearReply} />
    </QueryClientProvider>,
  );
  return { ...view, clearEdit, clearReply, field: screen.getByLabelText("Текст сообщения") as HTMLTextAreaElement };
}

const listed = () => flattenMessagePages(client.getQueryData<MessagePages>(queryKeys.messages(room.id))).messages;
const toasts = () => useAppStore.getState().toasts.map((t) => `${t.tone}: ${t.title}${t.description ? ` / ${t.description}` : ""}`);

beforeEach(() => {
  client = new QueryClient();
  client.setQueryData<MessagePages>(queryKeys.messages(room.id), { pages: [page([message("m1", 1)])], pageParams: [undefined] });
  useAppStore.setState({ toasts: [], user: { id: "me", displayName: "Я" } as never });
  api.send.mockReset();
  api.edit.mockReset();
  upload.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("Composer", () => {
  it("offers the microphone for blank text, and Enter sends nothing", async () => {
    const { field } = draw();
    await userEvent.type(field, "   {Shift>}{Enter}{/Shift}  {Enter}");
    expect(screen.getByRole("button", { name: "Голосовое сообщение" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Отправить" })).toBeNull();
    expect(api.send).not.toHaveBeenCalled();
  });

  it("Shift+Enter breaks the line; Enter shows the message pending, sends it trimmed, then settles it", async () => {
    const answer = deferred<SentMessage>();
    api.send.mockReturnValue(answer.promise);
    const { field } = draw();
    await userEvent.type(field, "  Привет{Shift>}{Enter}{/Shift}мир {Enter}");
    expect(api.send).toHaveBeenCalledWith(room.id, { clientId: expect.any(String), text: "Привет\nмир" });
    expect(listed().map((m) => m.id)).toEqual(["m1", `pending-${api.send.mock.calls[0]![1].clientId}`]);
    expect(field.value).toBe("  Привет\nмир ");
    expect(screen.getByRole("button", { name: "Отправить" }).getAttribute("aria-busy")).toBe("true");

    await act(async () => answer.resolve({ message: message("m2", 2, { text: "Привет\nмир" }) }));
    expect(listed().map((m) => m.id)).toEqual(["m1", "m2"]);
    expect(field.value).toBe("");
  });

  it("a rejected send takes the pending message out and keeps text and reply", async () => {
    api.send.mockRejectedValue(new ApiError("Вы не участник этого чата", 403));
    const target = message("m1", 1);
    const { field, clearReply } = draw({ replyTarget: target });
    await userEvent.type(field, "Ответ{Enter}");
    await waitFor(() => expect(toasts()).toEqual(["error: Вы не участник этого чата"]));
    expect(api.send.mock.calls[0]![1]).toMatchObject({ replyToId: "m1", text: "Ответ" });
    expect(listed().map((m) => m.id)).toEqual(["m1"]);
    expect(field.value).toBe("Ответ");
    expect(clearReply).not.toHaveBeenCalled();
    expect(document.querySelector(".qz-composer__banner-name")?.textContent).toBe("Борис");
  });

  it("an emoji goes to the end of the text, closes the picker, focuses the field and signals no typing", async () => {
    sendTyping.mockReset();
    const { field } = draw();
    fireEvent.change(field, { target: { value: "Ура" } });
    expect(sendTyping).toHaveBeenCalledTimes(1);
    field.setSelectionRange(0, 0);
    fireEvent.click(screen.getByRole("button", { name: "Эмодзи" }));
    const picker = screen.getByRole("group", { name: "Эмодзи" });
    expect(picker.querySelectorAll("button")).toHaveLength(28);
    fireEvent.click(screen.getByRole("button", { name: "🎉" }));
    expect(field.value).toBe("Ура🎉");
    expect(screen.queryByRole("group", { name: "Эмодзи" })).toBeNull();
    expect(document.activeElement).toBe(field);
    expect(sendTyping).toHaveBeenCalledTimes(1);
  });

  it.each([
    { length: 3600, counter: null },
    { length: 3601, counter: "3601/4096" },
  ])("a text of $length code units shows counter $counter; the field stops at 4096", ({ length, counter }) => {
    const { field, container } = draw();
    fireEvent.change(field, { target: { value: "я".repeat(length) } });
    expect(container.querySelector(".qz-composer__count")?.textContent ?? null).toBe(counter);
    expect(field.maxLength).toBe(4096);
  });

  it("edit mode takes the target's text; an empty edit does nothing; cancelling empties the field", async () => {
    const target = message("m1", 1, { senderId: "me", text: "Старый текст" });
    const { field, clearEdit } = draw({ editTarget: target });
    expect(field.value).toBe("Старый текст");
    expect(field.placeholder).toBe("Новый текст сообщения…");
    expect(screen.getByText("Редактирование сообщения")).toBeTruthy();
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(api.edit).not.toHaveBeenCalled();

    api.edit.mockResolvedValue({ ...target, text: "Новый", editedAt: "2026-01-01T12:10:00Z" });
    fireEvent.change(field, { target: { value: " Новый " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(clearEdit).toHaveBeenCalled());
    expect(api.edit).toHaveBeenCalledWith("m1", "Новый");
    expect(listed()[0]!.text).toBe("Новый");
    expect(field.value).toBe("");

    fireEvent.change(field, { target: { value: "ещё" } });
    fireEvent.click(screen.getByRole("button", { name: "Отменить редактирование" }));
    expect(field.value).toBe("");
    expect(clearEdit).toHaveBeenCalledTimes(2);
  });

  it("uploads the first 10 of 12 files one after another, and Enter waits while one is at 40 %", async () => {
    const answers: Array<ReturnType<typeof deferred<UploadResult>>> = [];
    const progress: Array<(percent: number) => void> = [];
    upload.mockImplementation((file: File, _chat: string, onProgress: (p: number) => void) => {
      const answer = deferred<UploadResult>();
      answers.push(answer);
      progress.push(onProgress);
      return { promise: answer.promise, abort: vi.fn() };
    });
    const { field, container } = draw();
    const files = Array.from({ length: 12 }, (_, i) => new File([`f${i}`], `file-${i}.txt`));
    fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files } });
    expect(upload).toHaveBeenCalledTimes(1);
    act(() => progress[0]!(40));
    expect(screen.getByRole("progressbar", { name: "Загрузка file-0.txt" }).textContent).toBe("40%");

    fireEvent.change(field, { target: { value: "с файлом" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(api.send).not.toHaveBeenCalled();

    for (let i = 0; i < 10; i += 1) {
      await act(async () => answers[i]!.resolve({ attachment: { id: `a${i}`, kind: "file", url: "/f", fileName: `file-${i}.txt`, size: 2, durationSec: null } }));
    }
    expect(upload).toHaveBeenCalledTimes(10);
    expect(upload.mock.calls.map((call) => (call[0] as File).name)).toEqual(files.slice(0, 10).map((f) => f.name));
    expect(screen.getAllByRole("button", { name: "Убрать вложение" })).toHaveLength(10);
  });

  it("a failed upload stays as an entry with its error and the next file still goes", async () => {
    upload
      .mockReturnValueOnce({ promise: Promise.reject(new ApiError("Сеть недоступна во время загрузки", 0)), abort: vi.fn() })
      .mockReturnValueOnce({ promise: Promise.reject(new Error("boom")), abort: vi.fn() });
    const { container } = draw();
    fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files: [new File(["a"], "a.txt"), new File(["b"], "b.txt")] } });
    await waitFor(() => expect(screen.getAllByText("ошибка")).toHaveLength(2));
    expect(toasts()).toEqual(["error: Сеть недоступна во время загрузки", "error: Ошибка загрузки"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Убрать файл" })[0]!);
    expect(screen.getAllByText("ошибка")).toHaveLength(1);
  });

  it("files pasted into the field or dropped on the composer are uploaded; pasted text stays text", async () => {
    upload.mockImplementation((file: File) => ({
      promise: Promise.resolve({ attachment: { id: `a-${file.name}`, kind: "image", url: "/f", fileName: file.name, size: 1, durationSec: null } }),
      abort: vi.fn(),
    }));
    const { field, container } = draw();
    const composer = container.querySelector(".qz-composer")!;
    const pasted = new File(["p"], "снимок.png", { type: "image/png" });
    expect(fireEvent.paste(field, { clipboardData: { files: [pasted], types: ["Files"] } })).toBe(false);
    // Plain text in the clipboard: the browser pastes it as usual.
    expect(fireEvent.paste(field, { clipboardData: { files: [], types: ["text/plain"] } })).toBe(true);

    const dropped = new File(["d"], "отчёт.pdf", { type: "application/pdf" });
    const transfer = { files: [dropped], types: ["Files"], dropEffect: "none" };
    expect(fireEvent.dragOver(composer, { dataTransfer: transfer })).toBe(false);
    expect(composer.classList.contains("qz-composer--drop")).toBe(true);
    fireEvent.drop(composer, { dataTransfer: transfer });
    expect(composer.classList.contains("qz-composer--drop")).toBe(false);
    // Dragged text is not taken for files.
    expect(fireEvent.dragOver(composer, { dataTransfer: { files: [], types: ["text/plain"] } })).toBe(true);

    await waitFor(() => expect(screen.getAllByRole("button", { name: "Убрать вложение" })).toHaveLength(2));
    expect(upload.mock.calls.map((call) => (call[0] as File).name)).toEqual(["снимок.png", "отчёт.pdf"]);
  });
});

describe("Composer voice", () => {
  class FakeRecorder {
    static isTypeSupported = () => true;
    state = "inactive";
    ondataavailable: ((event: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    constructor(public stream: MediaStream, public options?: MediaRecorderOptions) {}
    start() {
      this.state = "recording";
    }
    stop() {
      this.state = "inactive";
      this.ondataavailable?.({ data: new Blob([new Uint8Array(FakeRecorder.bytes)]) });
      this.onstop?.();
    }
    static bytes = 0;
  }
  const track = { stop: vi.fn() };
  const stream = { getTracks: () => [track] } as unknown as MediaStream;

  beforeEach(() => {
    vi.stubGlobal("MediaRecorder", FakeRecorder);
    track.stop.mockReset();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("a refused microphone raises its toast", async () => {
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia: () => Promise.reject(new Error("denied")) } });
    draw();
    fireEvent.click(screen.getByRole("button", { name: "Голосовое сообщение" }));
    await waitFor(() => expect(toasts()).toEqual(["error: Нет доступа к микрофону / Разрешите доступ в настройках устройства"]));
  });

  it.each([
    { bytes: 1199, sent: false },
    { bytes: 4000, sent: true },
  ])("a recording of $bytes bytes is sent: $sent; the microphone is released either way", async ({ bytes, sent }) => {
    FakeRecorder.bytes = bytes;
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia: () => Promise.resolve(stream) } });
    upload.mockReturnValue({
      promise: Promise.resolve({ attachment: { id: "v1", kind: "voice", url: "/v", fileName: "voice.webm", size: bytes, durationSec: 1 } }),
      abort: vi.fn(),
    });
    api.send.mockResolvedValue({ message: message("m2", 2, { type: "voice", text: null }) });
    client.setQueryData(queryKeys.chats(false), [room]);
    draw();
    fireEvent.click(screen.getByRole("button", { name: "Голосовое сообщение" }));
    const stop = await screen.findByRole("button", { name: "Стоп" });
    expect(screen.getByText("Идёт запись 0:00")).toBeTruthy();
    fireEvent.click(stop);
    expect(track.stop).toHaveBeenCalled();
    if (sent) {
      await waitFor(() => expect(api.send).toHaveBeenCalledWith(room.id, { clientId: expect.any(String), attachmentIds: ["v1"] }));
      const [file, chatId, , duration] = upload.mock.calls[0]!;
      expect([(file as File).name.startsWith("voice-"), (file as File).type, chatId, duration]).toEqual([true, "audio/webm", room.id, 1]);
      expect(listed().map((m) => m.id)).toEqual(["m1", "m2"]);
      // The chat list learns of it as it does of a typed message.
      await waitFor(() => expect(client.getQueryState(queryKeys.chats(false))?.isInvalidated).toBe(true));
    } else {
      expect(toasts()).toEqual(["info: Запись слишком короткая"]);
      expect(upload).not.toHaveBeenCalled();
    }
  });
});
