// Plain-text shortening shared by notifications (core) and previews (screens).

/** Collapses runs of blanks and cuts to at most `limit` characters, ending with an ellipsis when cut. */
export function truncateText(text: string | null | undefined, limit = 64): string {
  if (!text) return "";
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > limit ? `${flat.slice(0, limit - 1)}…` : flat;
}
