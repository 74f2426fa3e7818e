import type { ReactNode } from "react";

export type BadgeTone = "accent" | "muted" | "danger" | "success";

export function Badge({ tone = "accent", children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={`qz-badge qz-badge--${tone}`}>{children}</span>;
}
