/** The emoji picker's contents, seven to a row. */
export const composerEmoji = [
  "😀", "😁", "😂", "🙂", "😉", "😍", "🤔", "😮", "😢", "😡", "👍", "👎", "🔥", "🎉",
  "❤️", "🙏", "👏", "💪", "🚀", "✅", "👀", "💡", "☕", "🌙", "✨", "📎", "📷", "🎧",
] as const;

/** The text area accepts at most this many UTF-16 code units, the server's own limit. */
export const MAX_TEXT_LENGTH = 4096;
/** Past this length the counter shows. */
export const COUNTER_FROM = 3600;
/** The text area grows up to this height, then scrolls. */
export const MAX_INPUT_HEIGHT_PX = 168;
