import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { setupI18n } from "@lingui/core";
import { TransNoContext } from "@lingui/react/server";
import { compileMessage } from "@lingui/message-utils/compileMessage";
import { i18n, Trans } from "./runtime";

// Our runtime must read compiled messages exactly as Lingui's own does; Lingui is the reference.
const CASES: Array<[string, Record<string, unknown>]> = [
  ["Просто текст", {}],
  ["Привет, {name}!", { name: "Анна" }],
  ["{n, plural, one {# участник} few {# участника} many {# участников} other {# участника}}", { n: 1 }],
  ["{n, plural, one {# участник} few {# участника} many {# участников} other {# участника}}", { n: 3 }],
  ["{n, plural, one {# участник} few {# участника} many {# участников} other {# участника}}", { n: 11 }],
  ["{n, plural, one {# участник} few {# участника} many {# участников} other {# участника}}", { n: 2.5 }],
  ["{n, plural, =0 {никого} one {# файл} other {# файлов}} в {chat}", { n: 0, chat: "Работа" }],
  ["{n, plural, offset:1 =0 {nobody} =1 {only {who}} one {{who} and # other} other {{who} and # others}}", { n: 3, who: "Ann" }],
  ["{n, plural, one {# member} other {# members}}", { n: 12345 }],
  ["{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}", { n: 22 }],
  ["{role, select, owner {Владелец} admin {Админ} other {Участник}}", { role: "admin" }],
  ["{role, select, owner {Owner} other {Member {name}}}", { role: "x", name: "Bo" }],
  ["Доля: {p, number, percent}", { p: 0.25 }],
  ["It''s '{'literal'}' {missing}", {}],
  ["Открыть <0>{name}</0> и <1/>", { name: "Борис" }],
];

describe("the text runtime", () => {
  it.each(["ru", "en"])("formats like Lingui's runtime in %s", (locale) => {
    const reference = setupI18n();
    const compiled = CASES.map(([text]) => compileMessage(text));
    reference.loadAndActivate({ locale, messages: Object.fromEntries(compiled.map((c, i) => [`m${i}`, c])) });
    i18n.activate(locale);
    CASES.forEach(([, values], i) => {
      expect(i18n._({ id: `m${i}`, message: compiled[i]!, values })).toBe(reference._(`m${i}`, values));
    });
  });

  it("prefers the active language's catalogue to the text in the code, and falls back to it", () => {
    i18n.load("en", { known: ["Hello, ", ["name"]] });
    i18n.activate("en");
    expect(i18n._({ id: "known", message: ["Привет, ", ["name"]], values: { name: "Ann" } })).toBe("Hello, Ann");
    expect(i18n._({ id: "unknown", message: ["Пока"] })).toBe("Пока");
    i18n.activate("ru");
    expect(i18n._({ id: "known", message: ["Привет, ", ["name"]], values: { name: "Аня" } })).toBe("Привет, Аня");
  });

  it("draws elements and element values inside a text like Lingui's Trans", () => {
    const reference = setupI18n();
    reference.loadAndActivate({ locale: "ru", messages: {} });
    const descriptor = {
      id: "x",
      message: compileMessage("Войти как <0>{name}</0>, <1/> или {icon}: <2>ещё <3>раз</3></2>"),
      values: { name: "Анна", icon: <i>!</i> },
      components: { 0: <b />, 1: <br />, 2: <a href="#x" />, 3: <em /> },
    };
    const ours = renderToStaticMarkup(<Trans {...descriptor} />);
    // Lingui's props type a message as text, though it renders compiled ones the same way.
    const referenceProps = { ...descriptor, message: descriptor.message as unknown as string };
    expect(ours).toBe(renderToStaticMarkup(<TransNoContext {...referenceProps} lingui={{ i18n: reference }} />));
    expect(ours).toBe('Войти как <b>Анна</b>, <br/> или <i>!</i>: <a href="#x">ещё <em>раз</em></a>');
  });
});
