import { WifiOff } from "lucide-react";
import { Trans } from "@lingui/react/macro";
import { useAppStore } from "../../core/store";
import { cx } from "../elements";

/** State pill of the realtime connection. */
export function ConnectionBadge() {
  const connection = useAppStore((s) => s.connection);
  if (connection === "online") {
    return (
      <span className="qz-conn qz-conn--online" role="status">
        <span className="qz-conn__dot" aria-hidden="true" />
        <Trans>онлайн</Trans>
      </span>
    );
  }
  if (connection === "connecting") {
    return (
      <span className="qz-conn qz-conn--connecting" role="status">
        <span className={cx("qz-conn__dot", "qz-anim-pulse")} aria-hidden="true" />
        <Trans>подключение</Trans>
      </span>
    );
  }
  return (
    <span className="qz-conn qz-conn--offline" role="status">
      <WifiOff size={11} aria-hidden="true" />
      <Trans>нет сети</Trans>
    </span>
  );
}
