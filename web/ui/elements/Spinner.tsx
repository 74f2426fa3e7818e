export interface SpinnerProps {
  /** Edge length in px. */
  size?: number;
}

/** A quarter arc turning over a faint full circle; decorative only. */
export function Spinner({ size = 16 }: SpinnerProps) {
  return (
    <svg className="qz-spinner qz-anim-spin" width={size} height={size} viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <circle cx="12" cy="12" r="9" stroke="currentColor" strokeWidth="3" opacity="0.25" />
      <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}
