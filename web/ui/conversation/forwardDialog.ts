import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { Message } from "@ombrix/protocol";

export interface ForwardDialogProps {
  message: Message;
  onClose: () => void;
}

// The forwarding dialog belongs to the dialogs folder and loads on demand; without it the
// conversation simply offers no forwarding.
const modules = import.meta.glob<{ default: ComponentType<ForwardDialogProps> }>("../dialogs/ForwardDialog.tsx");
const load = Object.values(modules)[0];

export const ForwardDialog: LazyExoticComponent<ComponentType<ForwardDialogProps>> | null = load ? lazy(load) : null;
