import { t } from "@lingui/core/macro";

/** A group's size under its name. The Russian word stays the same for every number; the English follows the number. */
export function membersText(count: number): string {
  return t`${count} участников`;
}
