import { createRoot } from "react-dom/client";
import { createQueryClient } from "../../core/cache";
import { App } from "./App";
import { installAutomationHooks } from "./automation";

/** Mounts the interface into the page's "root" element. */
export function startInterface(doc: Document = document): void {
  const container = doc.getElementById("root");
  if (!container) throw new Error("Root container is missing");
  installAutomationHooks();
  const queryClient = createQueryClient();
  createRoot(container).render(<App queryClient={queryClient} />);
}
