// Personal data in a row is replaced by placeholders before a question leaves
// the program: user folders, accounts, labelled fields of event messages, SIDs,
// network paths, credentials in addresses, e-mail, tokens, hardware addresses,
// GUIDs, host names and IP addresses.

const ACCOUNT_KEYS: ReadonlySet<string> = new Set(["account", "accountname", "usercontext", "user", "username"]);
const BUILT_IN_ACCOUNT =
  /^(?:-|LocalSystem|SYSTEM|LocalService|NetworkService|(?:NT AUTHORITY|NT SERVICE|BUILTIN|Window Manager|Font Driver Host)\\[\w .$-]+)$/i;

const PROFILE_FOLDER = /([A-Za-z]:[\\/](?:Users|Documents and Settings)[\\/])(?:[^\\/|"':\r\n]{1,64}(?=[\\/])|[^\s\\/|"']+)/gi;
const ACCOUNT_PAIR = /(?<![\w\\/:.-])([A-Za-z][\w.-]{1,62}|\.)\\([\w.$-]+)/g;
const KEPT_DOMAINS: ReadonlySet<string> = new Set(["AUTHORITY", "BUILTIN", "SERVICE", "NT", "WORKGROUP"]);
const HIVE = /^(?:HK[A-Z_]*|HKEY_[A-Z_]+)$/i;
const LABELLED_FIELD =
  /\b((?:[A-Za-z]*(?:User|Account|Domain|Workstation|Computer|Caller|Logon)(?: ?(?:Name|Sid|ID))?|[A-Za-z]*Member(?:Name|Sid)|ClientName|ClientAddress|IpAddress|Security ID|Source Network Address))(:[ \t]*)([^|\r\n]+)/gi;

// E-mail addresses, signed tokens and host names are found by hand: as backtracking
// patterns every start inside one long run of word characters rescans that run to
// its end, so a base64 blob of a few ten thousand characters froze the page. The
// host-name pattern needs a look-behind, which the windows' web engine runs without
// its compiler, and there it rescanned every dotted run once per label.
// The finders keep the leftmost, greedy matches the patterns would give.
export type Finder = (text: string, from: number) => readonly [number, number] | null;

const isWordCode = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
const isLabelCode = (c: number) => isWordCode(c) || c === 45; // [\w-]
const isLocalCode = (c: number) => isLabelCode(c) || c === 46 || c === 43; // [\w.+-]
const isAlnumCode = (c: number) => isWordCode(c) && c !== 95; // [A-Za-z0-9]
const isHostLabelCode = (c: number) => isAlnumCode(c) || c === 45; // [A-Za-z0-9-]
const isBeforeHostCode = (c: number) => isLabelCode(c) || c === 46 || c === 64; // [\w.@-]

function runEnd(text: string, from: number, inRun: (c: number) => boolean): number {
  let i = from;
  while (i < text.length && inRun(text.charCodeAt(i))) i++;
  return i;
}

// `[\w.+-]+@[\w-]+(?:\.[\w-]+)+`: every start inside one run of local-part
// characters reaches the same end of that run, so the run is judged once.
export function findEmail(text: string, from: number): readonly [number, number] | null {
  let i = from;
  while (i < text.length) {
    if (!isLocalCode(text.charCodeAt(i))) {
      i++;
      continue;
    }
    const at = runEnd(text, i, isLocalCode);
    if (text.charCodeAt(at) === 64) {
      const end = domainEnd(text, at + 1);
      if (end > 0) return [i, end];
    }
    i = at;
  }
  return null;
}

// The end of `[\w-]+(?:\.[\w-]+)+` from `from`, or -1 without a dotted label.
function domainEnd(text: string, from: number): number {
  let j = runEnd(text, from, isLabelCode);
  if (j === from) return -1;
  let end = -1;
  while (text.charCodeAt(j) === 46) {
    const k = runEnd(text, j + 1, isLabelCode);
    if (k === j + 1) break;
    end = j = k;
  }
  return end;
}

// `\beyJ[\w-]{5,}\.[\w-]{5,}\.[\w-]*`: a start that fails fails for every later
// start in the same run of its first part, so the search goes on past that run.
export function findSignedToken(text: string, from: number): readonly [number, number] | null {
  let i = text.indexOf("eyJ", from);
  while (i >= 0) {
    if (i > 0 && isWordCode(text.charCodeAt(i - 1))) {
      i = text.indexOf("eyJ", i + 1);
      continue;
    }
    const first = runEnd(text, i + 3, isLabelCode);
    if (first - (i + 3) >= 5 && text.charCodeAt(first) === 46) {
      const second = runEnd(text, first + 1, isLabelCode);
      if (second - (first + 1) >= 5 && text.charCodeAt(second) === 46) return [i, runEnd(text, second + 1, isLabelCode)];
    }
    i = text.indexOf("eyJ", first);
  }
  return null;
}

// The last label of a host name, all lower or all upper case.
const HOST_SUFFIX_WORDS = [
  "com", "net", "org", "edu", "gov", "mil", "us", "uk", "de", "local", "lan", "corp", "internal", "intranet", "home", "localdomain",
];
const HOST_SUFFIXES: ReadonlySet<string> = new Set(HOST_SUFFIX_WORDS.flatMap((word) => [word, word.toUpperCase()]));
const LONGEST_HOST_SUFFIX = Math.max(...HOST_SUFFIX_WORDS.map((word) => word.length));

// `(?<![\w.@-])(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+(?:com|…)(?![\w-])`: a label
// holds no dot, so from a start the labels are the runs between dots, and the greedy
// pattern ends after the last label whose whole `[\w-]` run is a listed suffix. A start
// follows none of the characters it walks over, so each character is walked once.
export function findHostName(text: string, from: number): readonly [number, number] | null {
  for (let start = from; start < text.length; start++) {
    if (!isAlnumCode(text.charCodeAt(start)) || (start > 0 && isBeforeHostCode(text.charCodeAt(start - 1)))) continue;
    let end = -1;
    let label = start;
    for (;;) {
      const dot = runEnd(text, label, isHostLabelCode);
      const hyphenAtAnEnd = text.charCodeAt(label) === 45 || text.charCodeAt(dot - 1) === 45;
      if (dot === label || hyphenAtAnEnd || text.charCodeAt(dot) !== 46) break;
      label = dot + 1;
      const suffixEnd = runEnd(text, label, isLabelCode);
      if (suffixEnd - label <= LONGEST_HOST_SUFFIX && HOST_SUFFIXES.has(text.slice(label, suffixEnd))) end = suffixEnd;
    }
    if (end >= 0) return [start, end];
    start = label;
  }
  return null;
}

export function replaceFound(text: string, find: Finder, replacement: string): string {
  let out = "";
  let last = 0;
  for (let match = find(text, 0); match; match = find(text, last)) {
    out += text.slice(last, match[0]) + replacement;
    last = match[1];
  }
  return out + text.slice(last);
}

// The windows' web engine runs a pattern that repeats a group a fixed number of times
// without its compiler, ten to fifty times slower, so those repeats are written out:
// `(?:[:-][0-9a-f]{2}){5}` as five copies of the group.
const PATTERNS: ReadonlyArray<readonly [RegExp | Finder, string]> = [
  [/S-1-5-21(?:-\d+){3,4}/g, "S-1-5-21-REDACTED"],
  [/S-1-12-1(?:-\d+){4}/g, "S-1-12-1-REDACTED"],
  [/(?<![\w\\:])\\\\[A-Za-z0-9][^\s\\/|"']*/g, "\\\\REDACTED"],
  [/\/\/[^\s/:@]+:[^\s/@]+@/g, "//REDACTED@"],
  [findEmail, "REDACTED@REDACTED"],
  [findSignedToken, "REDACTED-TOKEN"],
  [new RegExp(String.raw`\b[0-9a-f]{2}${"[:-][0-9a-f]{2}".repeat(5)}\b`, "gi"), "XX:XX:XX:XX:XX:XX"],
  [new RegExp(String.raw`\b[0-9a-f]{8}-${"[0-9a-f]{4}-".repeat(3)}[0-9a-f]{12}\b`, "gi"), "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"],
  [findHostName, "REDACTED.HOST"],
  [new RegExp(String.raw`\b${String.raw`\d{1,3}\.`.repeat(3)}\d{1,3}\b`, "g"), "XXX.XXX.XXX.XXX"],
  [
    new RegExp(
      String.raw`\b${"[0-9a-f]{1,4}:".repeat(7)}[0-9a-f]{1,4}\b|\b(?:[0-9a-f]{1,4}:){1,7}:(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})?\b`,
      "gi",
    ),
    "XXXX::XXXX",
  ],
];

export function redactText(text: string): string {
  let out = text.replace(PROFILE_FOLDER, (_m, parent: string) => `${parent}REDACTED`);
  out = out.replace(ACCOUNT_PAIR, (match, domain: string) =>
    KEPT_DOMAINS.has(domain.toUpperCase()) || HIVE.test(domain) ? match : "REDACTED\\REDACTED",
  );
  out = out.replace(LABELLED_FIELD, (match, label: string, separator: string, value: string) => {
    // trimEnd strips the same white space as \s, without rescanning every inner run to the end.
    const kept = value.trimEnd();
    if (kept === "" || kept === "-") return match;
    return `${label}${separator}REDACTED${value.slice(kept.length)}`;
  });
  return redactPatterns(out);
}

// The last step of redactText: each pattern in turn, over the whole text.
export function redactPatterns(text: string): string {
  let out = text;
  for (const [pattern, replacement] of PATTERNS) {
    // A replacement text rather than a function: the windows' engine calls a function once
    // per match, ten times slower on a value of thousands of matches. No replacement holds a "$".
    out = pattern instanceof RegExp ? out.replace(pattern, replacement) : replaceFound(out, pattern, replacement);
  }
  return out;
}

export function redactValue(key: string, value: string): string {
  const name = key.toLowerCase().replace(/[^a-z]/g, "");
  if (ACCOUNT_KEYS.has(name)) {
    const trimmed = value.trim();
    if (trimmed !== "" && !BUILT_IN_ACCOUNT.test(trimmed)) return "REDACTED";
  }
  return redactText(value);
}
