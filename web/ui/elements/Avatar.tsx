import { useLingui } from "@lingui/react/macro";
import { avatarGradientFor, initialsOf } from "../format/format";
import { cx } from "./Button";

export interface AvatarProps {
  name: string;
  src?: string | null;
  /** Edge length in px. */
  size?: number;
  /** Presence dot: absent means no dot at all. */
  online?: boolean;
  ring?: boolean;
}

export function Avatar({ name, src, size = 44, online, ring = false }: AvatarProps) {
  const { t } = useLingui();
  const gradient = avatarGradientFor(name);
  const dot = Math.max(9, size * 0.28);
  return (
    <span className="qz-avatar" style={{ width: size, height: size }}>
      {src ? (
        <img className={cx("qz-avatar__disc", ring && "qz-avatar--ring")} src={src} alt={name} loading="lazy" />
      ) : (
        <span
          className={cx("qz-avatar__disc", "qz-avatar__letters", ring && "qz-avatar--ring")}
          aria-hidden="true"
          style={{
            backgroundImage: `linear-gradient(135deg, ${gradient.from}, ${gradient.to})`,
            fontSize: Math.max(11, size * 0.36),
          }}
        >
          {initialsOf(name)}
        </span>
      )}
      {online !== undefined && (
        <span
          className={cx("qz-avatar__dot", online && "qz-avatar__dot--online")}
          role="img"
          aria-label={online ? t`в сети` : t`не в сети`}
          style={{ width: dot, height: dot }}
        />
      )}
    </span>
  );
}
