import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../core/store";
import { LoadBoundary, onDemand } from "./onDemand";

const Ready = ({ name }: { name: string }) => <p>Экран {name}</p>;
const noNetwork = () => Promise.reject(new TypeError("Failed to fetch dynamically imported module"));

afterEach(() => {
  useAppStore.setState({ connection: "connecting" });
  vi.restoreAllMocks();
});

describe("a screen loaded on demand", () => {
  it("that fails to load shows a notice with a retry instead of nothing, and the retry loads it", async () => {
    // The browser's own message is logged by React for the caught error; it is expected here.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const load = vi.fn().mockImplementationOnce(noNetwork).mockResolvedValue({ default: Ready });
    const Screen = onDemand<{ name: string }>(load);
    render(
      <LoadBoundary>
        <Screen name="настроек" />
      </LoadBoundary>,
    );
    expect(await screen.findByText("Не удалось загрузить раздел")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Повторить" })));
    expect(await screen.findByText("Экран настроек")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("loads again by itself once the server answers, and offers a way out where one is given", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const load = vi.fn().mockImplementationOnce(noNetwork).mockResolvedValue({ default: Ready });
    const Screen = onDemand<{ name: string }>(load);
    const onClose = vi.fn();
    useAppStore.setState({ connection: "offline" });
    render(
      <LoadBoundary onClose={onClose}>
        <Screen name="поиска" />
      </LoadBoundary>,
    );
    expect(await screen.findByText("Не удалось загрузить раздел")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(onClose).toHaveBeenCalledOnce();
    act(() => useAppStore.setState({ connection: "connecting" }));
    expect(screen.getByText("Не удалось загрузить раздел")).toBeTruthy();
    await act(async () => useAppStore.setState({ connection: "online" }));
    expect(await screen.findByText("Экран поиска")).toBeTruthy();
  });

  it("a screen that loaded is not loaded again", async () => {
    const load = vi.fn().mockResolvedValue({ default: Ready });
    const Screen = onDemand<{ name: string }>(load);
    const { unmount } = render(<LoadBoundary><Screen name="а" /></LoadBoundary>);
    expect(await screen.findByText("Экран а")).toBeTruthy();
    unmount();
    render(<LoadBoundary><Screen name="б" /></LoadBoundary>);
    expect(await screen.findByText("Экран б")).toBeTruthy();
    expect(load).toHaveBeenCalledOnce();
  });
});
