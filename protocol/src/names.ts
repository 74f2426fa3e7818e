// Names that other people see (display names, group titles, file names) must show what they say.
// Control and format characters can reorder the text around them ("invoice<RLO>txt.exe" shows as
// "invoiceexe.txt") or show nothing at all, so they are removed; ordinary text of every script stays.

const LINE_BREAKS = /[\t\n\v\f\r\u0085\u2028\u2029]+/g;

// Controls, format characters (direction marks, embeddings, overrides and isolates, zero-width
// spaces, the byte-order mark, invisible operators…) and unpaired surrogates.
const INVISIBLE = /[\p{Cc}\p{Cf}\p{Cs}]/u;

// Format characters that print a sign of their own (Arabic number signs and the like).
const SHOWN_FORMAT = /[\u0600-\u0605\u06DD\u070F\u0890\u0891\u08E2\u{110BD}\u{110CD}]/u;

// Needed inside words of some scripts (Persian, Indic, Mongolian) and inside emoji sequences.
const JOINER = /[\u180E\u200C\u200D]/u;

// Tag characters spell the subdivision flags (England, Scotland, Wales) after a black flag.
const TAG = /[\u{E0020}-\u{E007F}]/u;
const BLACK_FLAG = "\u{1F3F4}";

const SHOWS_SOMETHING = /[\p{L}\p{M}\p{N}\p{P}\p{S}]/u;

const shows = (c: string | undefined): boolean => c !== undefined && SHOWS_SOMETHING.test(c);

/** The text with line breaks as spaces and every invisible control or format character removed. */
export function cleanName(text: string): string {
  const chars = [...text.replace(LINE_BREAKS, " ")];
  const out: string[] = [];
  chars.forEach((c, i) => {
    const previous = out.at(-1);
    if (JOINER.test(c)) {
      if (shows(previous) && shows(chars[i + 1])) out.push(c);
    } else if (TAG.test(c)) {
      if (previous === BLACK_FLAG || (previous !== undefined && TAG.test(previous))) out.push(c);
    } else if (!INVISIBLE.test(c) || SHOWN_FORMAT.test(c)) {
      out.push(c);
    }
  });
  return out.join("");
}

// Letters that are drawn as blank space (Hangul fillers) and the blank Braille cell.
const BLANK_LETTERS = /[\u115F\u1160\u3164\uFFA0\u2800]/gu;
const VISIBLE = /[\p{L}\p{N}\p{P}\p{S}]/u;

/** True when the text has at least one character that is drawn as more than blank space. */
export function hasVisibleText(text: string): boolean {
  return VISIBLE.test(text.replace(BLANK_LETTERS, ""));
}
