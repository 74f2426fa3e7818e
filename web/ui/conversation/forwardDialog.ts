import type { ComponentType } from "react";
import type { Message } from "@ombrix/protocol";
import { onDemand } from "../elements";

export interface ForwardDialogProps {
  message: Message;
  onClose: () => void;
}

// The forwarding dialog belongs to the dialogs folder and loads when it is first opened.
export const ForwardDialog: ComponentType<ForwardDialogProps> = onDemand<ForwardDialogProps>(() => import("../dialogs/ForwardDialog"));
