import { beforeEach } from "vitest";
import { desktopHost } from "./host";

// The client runs as the desktop build: the host bridge is the only way in for the platform adapter,
// so a stand-in host with an in-memory credential store is installed before any client module runs.
(globalThis as unknown as { window: unknown }).window = { __HOST_BRIDGE__: { invoke: desktopHost.invoke } };

beforeEach(() => desktopHost.reset());
