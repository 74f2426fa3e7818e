import { createRoot } from "react-dom/client";

const root = document.getElementById("root");
if (!root) throw new Error("Root container is missing");
createRoot(root).render(<div className="qz-app">Ombrix</div>);
