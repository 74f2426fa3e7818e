// Turns the text macros (`t`, `msg`, `plural`, <Trans>… from @lingui/*/macro) into calls of the
// text runtime. The Russian text stays in the code, already compiled, so a Russian page needs no
// catalogue at all and each chunk carries only its own texts; the English catalogue is looked up by
// the id the macro computes from the text.
import { transformAsync, types as t, type PluginObj } from "@babel/core";
import linguiMacro from "@lingui/babel-plugin-lingui-macro";
import { getConfig } from "@lingui/conf";
import { compileMessage } from "@lingui/message-utils/compileMessage";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const MACRO_IMPORT = /from\s+["']@lingui\/(?:core|react)\/macro["']/;

/**
 * Replaces the ICU text of each message the macro wrote by its compiled form, and drops the
 * translators' comment, which only the catalogue needs.
 */
function compiledTexts(): PluginObj {
  return {
    visitor: {
      ObjectExpression(path) {
        const props = path.node.properties;
        const isDescriptor = props.some((p) => t.isObjectProperty(p) && t.isIdentifier(p.key, { name: "id" }));
        if (!isDescriptor) return;
        path.node.properties = props.filter((p) => !(t.isObjectProperty(p) && t.isIdentifier(p.key, { name: "comment" })));
        for (const prop of path.node.properties) {
          if (!t.isObjectProperty(prop) || !t.isIdentifier(prop.key, { name: "message" })) continue;
          if (!t.isStringLiteral(prop.value)) continue;
          prop.value = t.valueToNode(compileMessage(prop.value.value));
        }
      },
    },
  };
}

export function linguiMacroPlugin(): Plugin {
  const linguiConfig = getConfig({ configPath: fileURLToPath(new URL("../lingui.config.ts", import.meta.url)) });
  return {
    name: "ombrix-lingui-macro",
    enforce: "pre",
    async transform(code, id) {
      if (!/\.[cm]?[jt]sx?$/.test(id.split("?")[0] ?? "") || id.includes("/node_modules/")) return null;
      if (!MACRO_IMPORT.test(code)) return null;
      const result = await transformAsync(code, {
        filename: id,
        babelrc: false,
        configFile: false,
        sourceMaps: true,
        parserOpts: { plugins: ["typescript", "jsx"] },
        generatorOpts: { jsescOption: { minimal: true } },
        plugins: [[linguiMacro, { stripMessageField: false, linguiConfig }], compiledTexts],
      });
      if (!result?.code) throw new Error(`the text macros of ${id} could not be transformed`);
      return { code: result.code, map: result.map };
    },
  };
}
