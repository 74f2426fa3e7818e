import { useLingui } from "@lingui/react/macro";

/** The reactions offered by the picker, in this order. */
export const quickReactions = ["🔥", "👍", "❤️", "😂", "😮", "🙏", "🎉", "👀"] as const;

export function ReactionPicker({ onPick }: { onPick: (emoji: string) => void }) {
  const { t } = useLingui();
  return (
    <div className="qz-reaction-picker qz-anim-pop-in" role="group" aria-label={t`Выбор реакции`}>
      {quickReactions.map((emoji) => (
        <button key={emoji} type="button" className="qz-reaction-picker__item" aria-label={t`Реакция ${emoji}`} onClick={() => onPick(emoji)}>
          {emoji}
        </button>
      ))}
    </div>
  );
}
