import type { ReactNode } from "react";

export interface EmptyStateProps {
  icon: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon, title, description, action }: EmptyStateProps) {
  return (
    <div className="qz-empty">
      <div className="qz-empty__tile">{icon}</div>
      <p className="qz-empty__title">{title}</p>
      {description && <p className="qz-empty__desc">{description}</p>}
      {action}
    </div>
  );
}
