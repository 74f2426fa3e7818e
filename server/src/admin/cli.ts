import { runAdmin } from "./main.ts";

process.exitCode = await runAdmin(process.argv.slice(2), process.env, {
  out: (line) => console.log(line),
  err: (line) => console.error(line),
  async input() {
    let text = "";
    for await (const chunk of process.stdin) text += String(chunk);
    return text;
  },
});
