// What client and server agree on: the request rules every body and realtime payload is checked
// against, and the records the server answers with.
export * from "./rules.ts";
export { LANGUAGES, RULE_TEXTS, ruleText, translateRuleMessage, type RuleTextKey } from "./rule-texts.ts";
export * from "./records.ts";
export { cleanName, hasVisibleText } from "./names.ts";
