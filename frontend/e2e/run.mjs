// Browser flows of the main and alerts pages against quillmar-test-host.
// Usage: node e2e/run.mjs --host <path to quillmar-test-host>
// Every module in e2e/flows exports its `tests`; they run in file-name order.
import { readdirSync } from "node:fs";
import { run } from "./harness.mjs";

const folder = new URL("./flows/", import.meta.url);
const tests = [];
for (const file of readdirSync(folder).filter((f) => f.endsWith(".mjs")).sort()) {
  const module = await import(new URL(file, folder));
  tests.push(...module.tests);
}

const ok = await run(tests);
process.exit(ok ? 0 : 1);
