// Redaction of long single values: run with `npx vitest bench --run src/ask`.
// Every input is about 100,000 characters; each should take at most 50 ms, since the
// redaction runs on the page's main thread while the person waits for the dialog.
import { bench, describe } from "vitest";
import { redactText, redactValue } from "./redact";

const SIZE = 100_000;
const fill = (piece: string) => piece.repeat(Math.ceil(SIZE / piece.length)).slice(0, SIZE);
const half = (piece: string) => fill(piece).slice(0, SIZE / 2);

const BASE64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const base64Token = Array.from({ length: SIZE }, (_, i) => BASE64URL[(i * 7919 + 13) % 64]).join("");

const inputs: Array<[string, string]> = [
  ['"a." repeated', fill("a.")],
  ['"a." repeated, "@", "b-" repeated', `${half("a.")}@${half("b-")}`],
  ["long user folder path", `C:\\Users\\${fill("jdoe\\AppData ")}`],
  ["long SID", `S-1-5-21-${fill("1234567890-")}`],
  ["SID prefix with one long number", `S-1-5-21-${fill("1")}`],
  ["long base64 token", `token=${base64Token}`],
  ['"eyJ-" repeated', fill("eyJ-")],
  ["labelled value with long inner white space", `Account Name: x${fill(" ")}y`],
  ['"a.com" labels without an end', ` ${fill("a.com")}x`],
];

describe("redaction of a 100,000-character value", () => {
  for (const [name, input] of inputs) {
    bench(name, () => {
      redactText(input);
    });
  }
  bench("message field of an event row", () => {
    redactValue("message", inputs[5]![1]);
  });
});
