import { createRoot, type Root } from "react-dom/client";
import { sessionMayResumeNow } from "../../core/session";
import { appState } from "../../core/store";
import { App } from "./App";

/** Mounts the interface into the page's "root" element. */
export function startInterface(doc: Document = document): Root {
  const container = doc.getElementById("root");
  if (!container) throw new Error("Root container is missing");
  // With no session to resume the sign-in form is the first face drawn, not the boot screen.
  if (sessionMayResumeNow() === false) appState().setStatus("anon");
  const root = createRoot(container);
  root.render(<App />);
  return root;
}
