import type { CSSProperties } from "react";
import { cx } from "./Button";

export interface SkeletonProps {
  width?: CSSProperties["width"];
  height?: CSSProperties["height"];
  className?: string;
}

export function Skeleton({ width, height, className }: SkeletonProps) {
  return (
    <div className={cx("qz-skeleton", className)} style={{ width, height }} aria-hidden="true">
      <span className="qz-skeleton__band qz-anim-shimmer" />
    </div>
  );
}
