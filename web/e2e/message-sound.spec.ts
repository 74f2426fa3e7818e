import { expect, test, type BrowserContext, type Page } from "@playwright/test";
import { directChat, person, postMessage, register } from "./conversation-helpers";
import { restartedContext } from "./helpers";

test.use({ viewport: { width: 1280, height: 800 } });

interface AudioCount {
  made: number;
  closed: number;
  tones: number;
  states: string[];
}

/** Counts, in every page of the context, the audio contexts made and closed and the tones started. */
function countAudio(context: BrowserContext) {
  return context.addInitScript(() => {
    const Original = window.AudioContext;
    const count = { made: 0, closed: 0, tones: 0, contexts: [] as AudioContext[] };
    (window as unknown as { __audio: typeof count }).__audio = count;
    window.AudioContext = class extends Original {
      constructor(options?: AudioContextOptions) {
        super(options);
        count.made += 1;
        count.contexts.push(this);
      }
      override close() {
        count.closed += 1;
        return super.close();
      }
      override createOscillator() {
        count.tones += 1;
        return super.createOscillator();
      }
    };
  });
}

const audioCount = (page: Page): Promise<AudioCount> =>
  page.evaluate(() => {
    const { made, closed, tones, contexts } = (window as unknown as { __audio: AudioCount & { contexts: AudioContext[] } }).__audio;
    return { made, closed, tones, states: contexts.map((c) => c.state) };
  });

/**
 * The realtime events the page receives, counted from its socket's frames. Watching the page's
 * traffic, not its DOM: every script Playwright runs in a page counts as a user gesture there,
 * and the page must stay untouched until the messages have arrived.
 */
function watchRealtime(page: Page) {
  const seen = { ready: false, messages: 0 };
  page.on("websocket", (socket) =>
    socket.on("framereceived", ({ payload }) => {
      const text = typeof payload === "string" ? payload : payload.toString();
      if (text.startsWith('42["ready"')) seen.ready = true;
      if (text.startsWith('42["message:new"')) seen.messages += 1;
    }),
  );
  return seen;
}

test("a session resumed without a click keeps one audio context however many messages arrive in a chat not in view", async ({ browser, request }) => {
  const reader = await person(browser, request, "Читатель Звуков");
  const other = await register(request, "Собеседник Фоновый");
  const background = await directChat(request, other, reader);

  // The browser starts again: the remembered session comes back with no click in this page.
  const context = await restartedContext(browser, reader.context);
  await reader.context.close();
  await countAudio(context);
  const page = await context.newPage();
  const realtime = watchRealtime(page);
  await page.goto("/");
  await expect.poll(() => realtime.ready).toBe(true);

  for (let i = 1; i <= 50; i += 1) await postMessage(request, other, background.id, `фон ${i}`);
  await expect.poll(() => realtime.messages).toBe(50);

  const before = await audioCount(page);
  // Fifty sounds were asked for; one context is all the page holds, none is kept per sound.
  expect(before.made - before.closed).toBeLessThanOrEqual(1);
  expect(before.made).toBe(1);
  expect(before.states).toEqual(["suspended"]);
  expect(before.tones).toBe(0);

  await expect(page.getByLabel("непрочитанных: 50", { exact: true })).toBeVisible();

  // The first click lets the page's context run; the next message sounds in it.
  await page.getByText("Выберите чат").click();
  await expect.poll(async () => (await audioCount(page)).states).toEqual(["running"]);
  await postMessage(request, other, background.id, "фон после клика");
  await expect.poll(async () => (await audioCount(page)).tones).toBe(1);
  expect((await audioCount(page)).made).toBe(1);
  await context.close();
});
