// Long single values that once made a redaction rule rescan its input: shared by the
// Node benchmark and the timing run inside the windows' own web engine, whose regular
// expressions take other paths (some patterns run in its interpreter there).
import { redactValue } from "./redact";

const SIZE = 100_000;
const fill = (piece: string) => piece.repeat(Math.ceil(SIZE / piece.length)).slice(0, SIZE);
const half = (piece: string) => fill(piece).slice(0, SIZE / 2);

const BASE64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const base64Token = Array.from({ length: SIZE }, (_, i) => BASE64URL[(i * 7919 + 13) % 64]).join("");

export const longValues: ReadonlyArray<readonly [string, string]> = [
  ['"a." repeated', fill("a.")],
  ['"1." repeated', fill("1.")],
  ['"1.1.1.1." repeated', fill("1.1.1.1.")],
  ['" a", ".a" repeated, ".comx"', ` a${fill(".a")}.comx`],
  ['"a." repeated, "@", "b-" repeated', `${half("a.")}@${half("b-")}`],
  ["long user folder path", `C:\\Users\\${fill("jdoe\\AppData ")}`],
  ["long SID", `S-1-5-21-${fill("1234567890-")}`],
  ["SID prefix with one long number", `S-1-5-21-${fill("1")}`],
  ["long base64 token", `token=${base64Token}`],
  ['"eyJ-" repeated', fill("eyJ-")],
  ["labelled value with long inner white space", `Account Name: x${fill(" ")}y`],
  ['"a.com" labels without an end', ` ${fill("a.com")}x`],
];

export type Timing = { name: string; ms: number };

// The best of `rounds` timed redactions of each value, after `warmUps` untimed ones so that
// the engine has compiled what it will compile: a bound of the engine, not of a busy moment.
// Each round times every value once, so a stretch when the machine is busy elsewhere costs
// each value one run rather than all the runs of one value.
export function timeRedaction(warmUps: number, rounds: number): Timing[] {
  for (let i = 0; i < warmUps; i++) for (const [, value] of longValues) redactValue("message", value);
  const best = longValues.map(() => Infinity);
  for (let round = 0; round < rounds; round++) {
    longValues.forEach(([, value], i) => {
      const start = performance.now();
      redactValue("message", value);
      best[i] = Math.min(best[i]!, performance.now() - start);
    });
  }
  return longValues.map(([name], i) => ({ name, ms: best[i]! }));
}
