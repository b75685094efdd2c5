// Redaction of long single values: run with `npx vitest bench --run src/ask`.
// Every input is about 100,000 characters; each should take at most 50 ms, since the
// redaction runs on the page's main thread while the person waits for the dialog.
// The same values are timed inside the windows' web engine by a window test.
import { bench, describe } from "vitest";
import { redactText, redactValue } from "./redact";
import { longValues } from "./redactLongValues";

describe("redaction of a 100,000-character value", () => {
  for (const [name, input] of longValues) {
    bench(name, () => {
      redactText(input);
    });
  }
  bench("message field of an event row", () => {
    redactValue("message", longValues.find(([name]) => name === "long base64 token")![1]);
  });
});
