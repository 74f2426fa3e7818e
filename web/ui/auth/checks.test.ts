import { describe, expect, it } from "vitest";
import { checkNewPassword, checkRegistration, checkSignIn } from "./checks";

const valid = { email: "Anna@Example.com ", username: "  Anna_K ", displayName: " Анна ", password: "secret12345", passwordRepeat: "secret12345" };

describe("registration checks", () => {
  it.each([
    ["mismatch beats an invalid e-mail", { email: "x", passwordRepeat: "other" }, "Пароли не совпадают"],
    ["two-character e-mail", { email: "ab" }, "String must contain at least 3 character(s)"],
    ["e-mail ending in a dot and one letter", { email: "a@b.c" }, "Некорректный e-mail"],
    ["short username", { username: " ab " }, "Минимум 3 символа"],
    ["username with a dash", { username: "an-na" }, "Только латиница, цифры и _"],
    ["blank display name", { displayName: "   " }, "Укажите имя"],
    ["ten letters", { password: "abcdefghij", passwordRepeat: "abcdefghij" }, "Добавьте хотя бы одну цифру"],
    ["nine characters", { password: "abcdefgh1", passwordRepeat: "abcdefgh1" }, "Пароль должен быть не короче 10 символов"],
    ["ё is not a letter here", { password: "ёёёёё12345", passwordRepeat: "ёёёёё12345" }, "Добавьте хотя бы одну букву"],
  ])("%s", (_name, change, message) => {
    expect(checkRegistration({ ...valid, ...change })).toEqual({ ok: false, message });
  });

  it("normalises e-mail and username, trims the name and keeps the password as typed", () => {
    const pw = " secret12345 ";
    expect(checkRegistration({ ...valid, password: pw, passwordRepeat: pw })).toEqual({
      ok: true,
      value: { email: "anna@example.com", username: "anna_k", displayName: "Анна", password: pw },
    });
  });
});

describe("sign-in and new-password checks", () => {
  it.each([
    [" ab ", "x", "Введите e-mail или username"],
    ["anna", "", "Введите пароль"],
    ["a".repeat(255), "x", "String must contain at most 254 character(s)"],
    ["anna", "p".repeat(129), "String must contain at most 128 character(s)"],
  ])("sign in %j / %j", (identifier, password, message) => {
    expect(checkSignIn(identifier, password)).toEqual({ ok: false, message });
  });

  it("reports a weak password before a mismatched repeat", () => {
    expect(checkNewPassword("short", "different")).toEqual({ ok: false, message: "Пароль должен быть не короче 10 символов" });
    expect(checkNewPassword("secret12345", "different")).toEqual({ ok: false, message: "Пароли не совпадают" });
    expect(checkNewPassword("secret12345", "secret12345")).toEqual({ ok: true, value: "secret12345" });
  });
});

describe("checks in English", () => {
  it("report the rule texts in the interface's language", async () => {
    const { switchLanguage } = await import("../../core/i18n");
    await switchLanguage("en");
    try {
      expect(checkRegistration({ ...valid, passwordRepeat: "other" })).toEqual({ ok: false, message: "The passwords do not match" });
      expect(checkNewPassword("abcdefghij", "abcdefghij")).toEqual({ ok: false, message: "Add at least one digit" });
      expect(checkSignIn("anna", "")).toEqual({ ok: false, message: "Enter your password" });
    } finally {
      await switchLanguage("ru");
    }
    expect(checkRegistration({ ...valid, passwordRepeat: "other" })).toEqual({ ok: false, message: "Пароли не совпадают" });
  });
});
