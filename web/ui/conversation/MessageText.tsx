import { memo } from "react";
import { splitLinks } from "./linkify";

/**
 * Message text as text nodes (never markup). Web addresses become links that open outside the
 * app: a new tab in a browser, the system browser on the desktop host.
 */
export const MessageText = memo(function MessageText({ text, tabIndex }: { text: string; tabIndex?: number }) {
  return (
    <p className="qz-msg__text">
      {splitLinks(text).map((piece, i) =>
        piece.kind === "link" ? (
          <a key={i} href={piece.href} target="_blank" rel="noopener noreferrer" tabIndex={tabIndex}>
            {piece.text}
          </a>
        ) : (
          piece.text
        ),
      )}
    </p>
  );
});
