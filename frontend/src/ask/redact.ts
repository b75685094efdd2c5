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

const PATTERNS: ReadonlyArray<readonly [RegExp, string]> = [
  [/S-1-5-21(?:-\d+){3,4}/g, "S-1-5-21-REDACTED"],
  [/S-1-12-1(?:-\d+){4}/g, "S-1-12-1-REDACTED"],
  [/(?<![\w\\:])\\\\[A-Za-z0-9][^\s\\/|"']*/g, "\\\\REDACTED"],
  [/\/\/[^\s/:@]+:[^\s/@]+@/g, "//REDACTED@"],
  [/[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g, "REDACTED@REDACTED"],
  [/\beyJ[\w-]{5,}\.[\w-]{5,}\.[\w-]*/g, "REDACTED-TOKEN"],
  [/\b[0-9a-f]{2}(?:[:-][0-9a-f]{2}){5}\b/gi, "XX:XX:XX:XX:XX:XX"],
  [/\b[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}\b/gi, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"],
  [
    /(?<![\w.@-])(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+(?:com|net|org|edu|gov|mil|us|uk|de|local|lan|corp|internal|intranet|home|localdomain|COM|NET|ORG|EDU|GOV|MIL|US|UK|DE|LOCAL|LAN|CORP|INTERNAL|INTRANET|HOME|LOCALDOMAIN)(?![\w-])/g,
    "REDACTED.HOST",
  ],
  [/\b(?:\d{1,3}\.){3}\d{1,3}\b/g, "XXX.XXX.XXX.XXX"],
  [
    /\b(?:[0-9a-f]{1,4}:){7}[0-9a-f]{1,4}\b|\b(?:[0-9a-f]{1,4}:){1,7}:(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})?\b/gi,
    "XXXX::XXXX",
  ],
];

export function redactText(text: string): string {
  let out = text.replace(PROFILE_FOLDER, (_m, parent: string) => `${parent}REDACTED`);
  out = out.replace(ACCOUNT_PAIR, (match, domain: string) =>
    KEPT_DOMAINS.has(domain.toUpperCase()) || HIVE.test(domain) ? match : "REDACTED\\REDACTED",
  );
  out = out.replace(LABELLED_FIELD, (match, label: string, separator: string, value: string) => {
    const kept = value.replace(/\s+$/, "");
    if (kept === "" || kept === "-") return match;
    return `${label}${separator}REDACTED${value.slice(kept.length)}`;
  });
  for (const [pattern, replacement] of PATTERNS) out = out.replace(pattern, () => replacement);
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
