import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { COLOR_TOKENS, MUTED_TEXT, PALETTES, contrastRatio, hexToRgb, tripletToHex, type Scheme } from "./maths";

interface Block {
  prelude: string;
  declarations: Record<string, string>;
  children: Block[];
}

/** Just enough of CSS for the palette file: nested rules, declarations, comments. */
function parseBlocks(text: string): Block[] {
  const source = text.replace(/\/\*[\s\S]*?\*\//g, "");
  let at = 0;
  const body = (): Omit<Block, "prelude"> => {
    const declarations: Record<string, string> = {};
    const children: Block[] = [];
    let pending = "";
    for (; at < source.length; at++) {
      const ch = source[at]!;
      if (ch === "{") {
        const prelude = pending.trim();
        pending = "";
        at++;
        children.push({ prelude, ...body() });
      } else if (ch === "}") {
        break;
      } else if (ch === ";") {
        const m = /^([\w-]+)\s*:\s*([\s\S]+)$/.exec(pending.trim());
        if (m) declarations[m[1]!] = m[2]!.trim();
        pending = "";
      } else {
        pending += ch;
      }
    }
    return { declarations, children };
  };
  return body().children;
}

const blocks = parseBlocks(readFileSync(new URL("./palette.css", import.meta.url), "utf8"));
const DARK = "@variant scheme-dark";
const ownDeclarations = (prelude: string) => blocks.filter((b) => b.prelude === prelude).map((b) => b.declarations);
const darkDeclarations = (prelude: string) =>
  blocks.filter((b) => b.prelude === prelude).flatMap((b) => b.children.filter((c) => c.prelude === DARK).map((c) => c.declarations));

const ROOT = ":root";
const HIGH = ':root[data-contrast="high"]';
// The blocks each scheme's page gets, in the order they win over one another.
const PALETTE_BLOCKS: Record<Scheme, Array<Record<string, string>>> = {
  light: ownDeclarations(ROOT),
  dark: darkDeclarations(ROOT),
  hcLight: ownDeclarations(HIGH),
  hcDark: darkDeclarations(HIGH),
};
const CASCADE: Record<Scheme, Scheme[]> = {
  light: ["light"],
  dark: ["light", "dark"],
  hcLight: ["light", "hcLight"],
  hcDark: ["light", "dark", "hcLight", "hcDark"],
};
const SCHEMES = Object.keys(CASCADE) as Scheme[];

function variables(scheme: Scheme): Record<string, string> {
  return Object.assign({}, ...CASCADE[scheme].flatMap((s) => PALETTE_BLOCKS[s]));
}

const rgb = (triplet: string | undefined) => hexToRgb(tripletToHex(triplet ?? ""));

describe("the stylesheet's palettes", () => {
  it("hold the token colours the pickers show, in every scheme", () => {
    for (const scheme of SCHEMES) {
      const vars = variables(scheme);
      const tokens = Object.fromEntries(COLOR_TOKENS.map((t) => [t, vars[`--${t}`]]));
      expect(tokens, scheme).toEqual(PALETTES[scheme]);
    }
  });

  it("each set every variable, so nothing of another scheme shows through", () => {
    const names = (scheme: Scheme) => Object.keys(Object.assign({}, ...PALETTE_BLOCKS[scheme])).sort();
    for (const scheme of SCHEMES) expect(names(scheme), scheme).toEqual(names("light"));
  });

  it("keep the text colours a custom muted colour is checked against", () => {
    for (const mode of ["light", "dark"] as const) {
      const vars = variables(mode);
      expect([vars["--foreground"], vars["--muted-text"]], mode).toEqual(MUTED_TEXT[mode]);
    }
  });

  it("keep every text at least 4.5:1 against the surfaces it sits on", () => {
    const failures: string[] = [];
    for (const scheme of SCHEMES) {
      const vars = variables(scheme);
      const pairs: Array<[string, string]> = [
        ...["--background", "--card", "--muted"].flatMap((surface): Array<[string, string]> => [
          ["--foreground", surface],
          ["--muted-text", surface],
        ]),
        ...COLOR_TOKENS.filter((t) => t !== "muted").map((t): [string, string] => [`--${t}-foreground`, `--${t}`]),
      ];
      for (const [text, surface] of pairs) {
        const ratio = contrastRatio(rgb(vars[text]), rgb(vars[surface]));
        if (!(ratio >= 4.5)) failures.push(`${scheme}: ${text} on ${surface} is ${ratio.toFixed(2)}:1`);
      }
    }
    expect(failures).toEqual([]);
  });
});

describe("placeholder text", () => {
  it("keeps at least 4.5:1 against the fields it sits in, in every palette", () => {
    const styles = readFileSync(new URL("../design/styles.css", import.meta.url), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
    const rule = /(?:^|[\s,{}])::placeholder\s*\{([^}]*)\}/.exec(styles);
    const colour = rule ? /(?:^|;)\s*color:\s*hsl\(var\((--[\w-]+)\)\)/.exec(rule[1]!)?.[1] : undefined;
    expect(colour, "a ::placeholder rule with a palette colour").toBeDefined();
    const failures: string[] = [];
    for (const scheme of SCHEMES) {
      const vars = variables(scheme);
      // Fields draw on the card; the masthead's search sits on it too.
      for (const surface of ["--card", "--background"]) {
        const ratio = contrastRatio(rgb(vars[colour!]), rgb(vars[surface]));
        if (!(ratio >= 4.5)) failures.push(`${scheme}: ${colour} on ${surface} is ${ratio.toFixed(2)}:1`);
      }
    }
    expect(failures).toEqual([]);
  });
});

describe("the style sheets", () => {
  it("use no colour variable that no palette defines", () => {
    const sheets = ["../design/styles.css", "../design/shell.css", "../design/pages.css", "./palette.css"].map((p) =>
      readFileSync(new URL(p, import.meta.url), "utf8"),
    );
    const defined = new Set(sheets.flatMap((s) => [...s.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]!)));
    // A use with a fallback, var(--x, ...), stays drawn when --x is missing.
    const unguarded = sheets.flatMap((s) => [...s.matchAll(/var\((--[\w-]+)\)/g)].map((m) => m[1]!));
    expect([...new Set(unguarded.filter((name) => !defined.has(name)))]).toEqual([]);
  });
});
