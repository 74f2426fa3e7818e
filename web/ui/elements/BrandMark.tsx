import { Trans } from "@lingui/react/macro";
import { useId } from "react";

export interface BrandMarkProps {
  /** Edge length of the square mark in px. */
  size?: number;
  withText?: boolean;
}

/** The product mark: a paper plane on a blue-violet tile, optionally with the name and tagline. */
export function BrandMark({ size = 40, withText = false }: BrandMarkProps) {
  const mark = <LogoSvg size={size} />;
  if (!withText) return mark;
  return (
    <div className="qz-brand">
      {mark}
      <div className="qz-brand__text">
        <span className="qz-brand__name">Ombrix</span>
        <span className="qz-brand__tagline">
          <Trans>Ближе, чем кажется</Trans>
        </span>
      </div>
    </div>
  );
}

function LogoSvg({ size }: { size: number }) {
  // Several marks may share a page; a per-instance suffix keeps their gradient ids from clashing
  // while the base id stays "qz-logo".
  const gradientId = `qz-logo${useId().replace(/:/g, "")}`;
  return (
    <svg
      className="qz-brand__mark"
      width={size}
      height={size}
      viewBox="0 0 64 64"
      role="img"
      aria-label="Ombrix"
    >
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="64" y2="64" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#58A6FF" />
          <stop offset="0.55" stopColor="#3E7BFF" />
          <stop offset="1" stopColor="#6C5CF0" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" rx="16" fill={`url(#${gradientId})`} />
      <path
        d="M50 14 16 30.6c-1.6.7-1.5 3.1.1 3.6l8.6 2.8 3 9.3c.5 1.5 2.5 1.7 3.3.3l3.7-6.6 9 6.5c1.2.9 3 .2 3.2-1.2l4.6-27.2c.2-1.4-1.1-2.5-2.5-2.1Z"
        fill="#fff"
        fillOpacity="0.98"
      />
      <path d="m29.9 40.2-1.3 6.2c-.2 1 .7 1.8 1.7 1.6.6-.1 1-.5 1.3-1l2.4-4.6" fill="#fff" fillOpacity="0.6" />
    </svg>
  );
}
