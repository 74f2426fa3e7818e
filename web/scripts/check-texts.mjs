#!/usr/bin/env node
// Fails when the interface's texts and its catalogues disagree:
//  - a text marked in the code is missing from a catalogue, or has no English;
//  - a catalogue keeps a text the code no longer uses, or holds a message that does not compile;
//  - a Russian text is written in a screen or the client core without being marked (outside tests).
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { getConfig } from "@lingui/conf";
import { getCatalogs } from "@lingui/cli/api";
import { compileMessageOrThrow } from "@lingui/message-utils/compileMessage";

const WEB = fileURLToPath(new URL("..", import.meta.url));
const SCANNED = ["ui", "core", "platform"];
const MACRO_MODULES = new Set(["@lingui/core/macro", "@lingui/react/macro"]);
const CYRILLIC = /[\u0400-\u04FF]/;
const EXEMPT = "i18n-exempt";

const problems = [];

async function checkCatalogues() {
  const config = getConfig({ configPath: join(WEB, "lingui.config.ts") });
  for (const catalog of await getCatalogs(config)) {
    const used = await catalog.collect();
    for (const locale of config.locales) {
      const saved = (await catalog.read(locale)) ?? {};
      const file = `locales/${locale}/messages.po`;
      for (const [id, entry] of Object.entries(used)) {
        const text = entry.message ?? id;
        const held = saved[id];
        if (!held) problems.push(`${file}: missing "${text}" (run: npm run texts:extract -w web)`);
        else if (locale !== config.sourceLocale && !held.translation) problems.push(`${file}: no translation of "${text}"`);
      }
      for (const [id, entry] of Object.entries(saved)) {
        if (!used[id]) problems.push(`${file}: "${entry.message ?? id}" is no longer used (run: npm run texts:extract -w web)`);
        const translation = entry.translation || entry.message;
        if (!translation) continue;
        try {
          compileMessageOrThrow(translation);
        } catch (error) {
          problems.push(`${file}: "${translation}" does not compile: ${error instanceof Error ? error.message : error}`);
        }
      }
    }
  }
}

function sourceFiles(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (name !== "testing" && name !== "node_modules") out.push(...sourceFiles(path));
    } else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$|\.d\.ts$|^test-setup\.ts$/.test(name)) {
      out.push(path);
    }
  }
  return out;
}

/** Names the file imports from the macro modules, and the `t` that `useLingui()` gives. */
function macroNames(source) {
  const names = new Set();
  const visit = (node) => {
    if (ts.isImportDeclaration(node) && MACRO_MODULES.has(node.moduleSpecifier.text)) {
      for (const element of node.importClause?.namedBindings?.elements ?? []) names.add(element.name.text);
    }
    if (
      ts.isVariableDeclaration(node) && ts.isObjectBindingPattern(node.name) && node.initializer &&
      ts.isCallExpression(node.initializer) && ts.isIdentifier(node.initializer.expression) &&
      names.has(node.initializer.expression.text)
    ) {
      for (const element of node.name.elements) if (ts.isIdentifier(element.name)) names.add(element.name.text);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return names;
}

function tagName(node) {
  const tag = ts.isJsxElement(node) ? node.openingElement.tagName : ts.isJsxSelfClosingElement(node) ? node.tagName : null;
  return tag && ts.isIdentifier(tag) ? tag.text : null;
}

/** The statement a literal stands in: an exemption comment before it covers all of its lines. */
function statementOf(node) {
  let at = node;
  while (at && !ts.isStatement(at) && !ts.isSourceFile(at)) at = at.parent;
  return at && !ts.isSourceFile(at) ? at : null;
}

/** The Russian literals of one file that no macro takes. */
function unmarkedTexts(path) {
  const text = readFileSync(path, "utf8");
  if (!CYRILLIC.test(text)) return [];
  const source = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const macros = macroNames(source);
  const lines = text.split("\n");
  const found = [];
  const visit = (node) => {
    if (ts.isTaggedTemplateExpression(node) && ts.isIdentifier(node.tag) && macros.has(node.tag.text)) return;
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && macros.has(node.expression.text)) return;
    const tag = tagName(node);
    if (tag && macros.has(tag)) return;
    const literal =
      ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isJsxText(node) ||
      ts.isTemplateHead(node) || ts.isTemplateMiddle(node) || ts.isTemplateTail(node);
    if (literal && CYRILLIC.test(node.text) && !ts.isImportDeclaration(node.parent)) {
      const line = source.getLineAndCharacterOfPosition(node.getStart()).line;
      const exempt = lines[line]?.includes(EXEMPT) || lines[line - 1]?.includes(EXEMPT) || statementOf(node)?.getFullText().includes(EXEMPT);
      if (!exempt) found.push(`${relative(WEB, path)}:${line + 1}: "${node.text.trim()}"`);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

function checkLiterals() {
  for (const folder of SCANNED) {
    for (const path of sourceFiles(join(WEB, folder))) {
      for (const finding of unmarkedTexts(path)) problems.push(`unmarked text: ${finding}`);
    }
  }
}

await checkCatalogues();
checkLiterals();
if (problems.length) {
  console.error(`The texts and their catalogues disagree (${problems.length}):`);
  for (const line of problems) console.error(`  ${line}`);
  process.exit(1);
}
console.log("texts: every marked text is in both catalogues, with English; no unmarked text");
