import type { InputHTMLAttributes } from "react";
import { Search } from "lucide-react";
import { TextInput } from "../elements";

/** A text input with a magnifier at its left. */
export function SearchInput(props: InputHTMLAttributes<HTMLInputElement> & { "data-autofocus"?: boolean }) {
  return (
    <div className="qz-search-field">
      <Search className="qz-search-field__icon" size={15} aria-hidden="true" />
      <TextInput {...props} />
    </div>
  );
}
