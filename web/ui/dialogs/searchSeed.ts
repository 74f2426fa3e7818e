// The sidebar's search text, handed to the message search when the sidebar opens it. Taken once, so
// the search opened any other way (the shortcut) starts empty.
let seed = "";

export function seedMessageSearch(text: string): void {
  seed = text;
}

export function takeMessageSearchSeed(): string {
  const text = seed;
  seed = "";
  return text;
}
