// What the text macros compile to (see lingui.config.ts, `runtimeConfigModule`): the page's one text
// runtime. It reads the compiled messages that the macros leave in the code and that the catalogues
// hold, with the same results as Lingui's own runtime (runtime.test.tsx compares them), at a fraction
// of its size: it is part of the start-up scripts. `useLingui` and `Trans` follow the active language
// without a provider, so a component redraws when the language changes and renders alone in tests.
import { cloneElement, Fragment, isValidElement, useSyncExternalStore, type ReactElement, type ReactNode } from "react";

/** A compiled message: text, a placeholder `[name]`, or `[name, format, cases or style]`. */
export type CompiledMessage = string | readonly CompiledToken[];
type CompiledToken = string | readonly [string, string?, unknown?];
export type Messages = Record<string, CompiledMessage>;
type Values = Record<string, unknown>;

export interface MessageDescriptor {
  id: string;
  message?: CompiledMessage;
  values?: Values;
}

const OCTOTHORPE = "\u0000#\u0000";

class TextRuntime {
  private catalogues: Record<string, Messages> = {};
  private listeners = new Set<() => void>();
  private current = "";
  /** Intl objects are costly to make; one per language and options. */
  private intl = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat | Intl.PluralRules>();

  get locale(): string {
    return this.current;
  }

  on(_event: "change", listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  load(locale: string, messages: Messages): void {
    this.catalogues[locale] = { ...this.catalogues[locale], ...messages };
  }

  activate(locale: string): void {
    this.current = locale;
    this.listeners.forEach((listener) => listener());
  }

  loadAndActivate({ locale, messages }: { locale: string; messages: Messages }): void {
    this.load(locale, messages);
    this.activate(locale);
  }

  /** One message in the active language; the text in the code where the catalogue has none. */
  _ = (id: string | MessageDescriptor, values?: Values, options?: { message?: CompiledMessage }): string => {
    const descriptor = typeof id === "string" ? { id, values, message: options?.message } : id;
    const compiled = this.catalogues[this.current]?.[descriptor.id] ?? descriptor.message ?? descriptor.id;
    return this.format(compiled, descriptor.values ?? values ?? {});
  };

  t = this._;

  number(value: number, options?: Intl.NumberFormatOptions): string {
    return this.cached("n", options, () => new Intl.NumberFormat(this.current, options)).format(value);
  }

  date(value: string | number | Date, options?: Intl.DateTimeFormatOptions): string {
    const format = this.cached("d", options, () => new Intl.DateTimeFormat(this.current, options));
    return format.format(typeof value === "string" ? new Date(value) : value);
  }

  private cached<T extends Intl.NumberFormat | Intl.DateTimeFormat | Intl.PluralRules>(kind: string, options: unknown, make: () => T): T {
    const key = `${kind}${this.current}${JSON.stringify(options)}`;
    let made = this.intl.get(key) as T | undefined;
    if (!made) this.intl.set(key, (made = make()));
    return made;
  }

  private format(message: CompiledMessage, values: Values, inPlural = false): string {
    if (typeof message === "string") return message;
    let out = "";
    for (const token of message) {
      if (typeof token === "string") {
        out += token === "#" && inPlural ? OCTOTHORPE : token;
        continue;
      }
      const [name, type, style] = token;
      const value = values[name];
      let piece: unknown = value;
      if (type === "plural" || type === "selectordinal") {
        const { offset = 0, ...cases } = style as Record<string, CompiledMessage> & { offset?: number };
        const n = Number(value);
        const rules = this.cached(type, undefined, () => new Intl.PluralRules(this.current, { type: type === "plural" ? "cardinal" : "ordinal" }));
        const chosen = cases[`=${n}`] ?? cases[n] ?? cases[rules.select(n - offset)] ?? cases.other ?? "";
        piece = this.format(chosen, values, true).split(OCTOTHORPE).join(this.number(n - offset));
      } else if (type === "select") {
        const cases = style as Record<string, CompiledMessage>;
        const chosen = cases[String(value)] ?? cases.other;
        piece = chosen === undefined ? undefined : this.format(chosen, values, inPlural);
      } else if (type === "number") {
        piece = this.number(Number(value), typeof style === "string" ? { style: style as "percent" } : (style as Intl.NumberFormatOptions));
      } else if (type === "date" || type === "time") {
        const options: Intl.DateTimeFormatOptions =
          type === "date" ? { day: "numeric", month: "short", year: "numeric" } : { hour: "numeric", minute: "numeric", second: "numeric" };
        piece = this.date(value as Date, options);
      }
      if (piece !== undefined && piece !== null) out += String(piece);
    }
    return out;
  }
}

export const i18n = new TextRuntime();
export type I18n = TextRuntime;

// Russian is always there: its texts are in the code, so it needs no catalogue, and nothing drawn
// before the page has chosen its language (a test, the desktop page's build-time render) fails.
i18n.activate("ru");

export interface TextContext {
  i18n: I18n;
  /** Looks up and formats one message in the active language (what the `t` of `useLingui` calls). */
  _: I18n["_"];
}

const contextNow = (): TextContext => ({ i18n, _: (...args) => i18n._(...args) });

// Registered before any component's listener, so that they all read the new context.
let current = contextNow();
i18n.on("change", () => {
  current = contextNow();
});

const subscribe = (onChange: () => void) => i18n.on("change", onChange);
const snapshot = () => current;

/** The active language's texts; the calling component redraws when the language changes. */
export function useLingui(): TextContext {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

const TAG = /<(\d+)>([\s\S]*?)<\/\1>|<(\d+)\/>/;

/** Puts the message's numbered tags back as the elements they stood for in the code. */
function withElements(text: string, elements: Record<string, ReactNode>): ReactNode {
  const parts = text.split(TAG);
  if (parts.length === 1) return text;
  const tree: ReactNode[] = [];
  if (parts[0]) tree.push(parts[0]);
  for (let i = 1; i < parts.length; i += 4) {
    const [paired, inner, single, after] = parts.slice(i, i + 4);
    const element = elements[(paired ?? single)!];
    const key = tree.length;
    if (isValidElement<{ children?: ReactNode }>(element)) {
      tree.push(cloneElement(element, { key }, paired !== undefined ? withElements(inner ?? "", elements) : element.props.children));
    } else {
      tree.push(<Fragment key={key}>{element}</Fragment>);
    }
    if (after) tree.push(after);
  }
  return tree.length === 1 ? tree[0] : tree;
}

export interface TransProps extends MessageDescriptor {
  components?: Record<string, ReactElement>;
}

export function Trans({ id, message, values, components }: TransProps) {
  const { i18n: active } = useLingui();
  // A value that is an element (a name in bold, say) takes part as an element, not as text.
  const elements: Record<string, ReactNode> = { ...components };
  const texts: Values = {};
  let next = Object.keys(elements).length;
  for (const [name, value] of Object.entries(values ?? {})) {
    if (typeof value === "string" || typeof value === "number") texts[name] = value;
    else {
      elements[next] = value as ReactNode;
      texts[name] = `<${next++}/>`;
    }
  }
  return <>{withElements(active._({ id, message, values: texts }), elements)}</>;
}
