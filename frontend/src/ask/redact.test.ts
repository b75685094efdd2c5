import { describe, expect, it } from "vitest";
import {
  findEmail,
  findHostName,
  findSignedToken,
  replaceFound,
  redactPatterns,
  redactText,
  redactValue,
  type Finder,
} from "./redact";

// Texts made of the pieces the patterns turn on; a fixed seed keeps failures reproducible.
function randomTexts(pieces: string[], count: number): string[] {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  return Array.from({ length: count }, () =>
    Array.from({ length: 1 + Math.floor(next() * 24) }, () => pieces[Math.floor(next() * pieces.length)]).join(""),
  );
}

// The patterns as written; the program finds some by hand and writes others out in a faster form.
const EMAIL = /[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g;
const SIGNED_TOKEN = /\beyJ[\w-]{5,}\.[\w-]{5,}\.[\w-]*/g;
const HOST_NAME =
  /(?<![\w.@-])(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+(?:com|net|org|edu|gov|mil|us|uk|de|local|lan|corp|internal|intranet|home|localdomain|COM|NET|ORG|EDU|GOV|MIL|US|UK|DE|LOCAL|LAN|CORP|INTERNAL|INTRANET|HOME|LOCALDOMAIN)(?![\w-])/g;
const WRITTEN_PATTERNS: Array<[RegExp, string]> = [
  [/S-1-5-21(?:-\d+){3,4}/g, "S-1-5-21-REDACTED"],
  [/S-1-12-1(?:-\d+){4}/g, "S-1-12-1-REDACTED"],
  [/(?<![\w\\:])\\\\[A-Za-z0-9][^\s\\/|"']*/g, "\\\\REDACTED"],
  [/\/\/[^\s/:@]+:[^\s/@]+@/g, "//REDACTED@"],
  [EMAIL, "REDACTED@REDACTED"],
  [SIGNED_TOKEN, "REDACTED-TOKEN"],
  [/\b[0-9a-f]{2}(?:[:-][0-9a-f]{2}){5}\b/gi, "XX:XX:XX:XX:XX:XX"],
  [/\b[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}\b/gi, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"],
  [HOST_NAME, "REDACTED.HOST"],
  [/\b(?:\d{1,3}\.){3}\d{1,3}\b/g, "XXX.XXX.XXX.XXX"],
  [/\b(?:[0-9a-f]{1,4}:){7}[0-9a-f]{1,4}\b|\b(?:[0-9a-f]{1,4}:){1,7}:(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,6})?\b/gi, "XXXX::XXXX"],
];

describe("redactText", () => {
  const cases: Array<[string, string, string]> = [
    ["user folder keeps the rest of the path", String.raw`C:\Users\jdoe\AppData\Local\app.exe`, String.raw`C:\Users\REDACTED\AppData\Local\app.exe`],
    ["user folder at the end", "d:/users/jane.doe", "d:/users/REDACTED"],
    // The account-pair rule then takes "Settings\REDACTED" for an account too: more hidden, nothing leaked.
    ["old profile folder", String.raw`C:\Documents and Settings\bob\x`, String.raw`C:\Documents and REDACTED\REDACTED\x`],
    ["domain account", String.raw`logon by CONTOSO\jdoe failed`, String.raw`logon by REDACTED\REDACTED failed`],
    ["local account with a dot", String.raw`.\admin`, String.raw`REDACTED\REDACTED`],
    ["built-in accounts stay", String.raw`NT AUTHORITY\SYSTEM and BUILTIN\Administrators`, String.raw`NT AUTHORITY\SYSTEM and BUILTIN\Administrators`],
    ["registry hives stay", String.raw`HKLM\SOFTWARE\Vendor and HKEY_LOCAL_MACHINE\SYSTEM`, String.raw`HKLM\SOFTWARE\Vendor and HKEY_LOCAL_MACHINE\SYSTEM`],
    ["labelled account name with a tab", "Account Name:\tjdoe\r\nNext", "Account Name:\tREDACTED\r\nNext"],
    ["labelled hyphen stays", "Account Name:\t-\r\n", "Account Name:\t-\r\n"],
    ["labelled value keeps trailing white space", "Workstation Name: PC-01  | x", "Workstation Name: REDACTED  | x"],
    ["source network address", "Source Network Address:\t10.1.2.3", "Source Network Address:\tREDACTED"],
    ["account SID", "S-1-5-21-1004336348-1177238915-682003330-512", "S-1-5-21-REDACTED"],
    ["cloud SID", "S-1-12-1-1-2-3-4", "S-1-12-1-REDACTED"],
    ["well-known SID stays", "S-1-5-18", "S-1-5-18"],
    ["network path", String.raw`open \\fileserver\share\doc`, String.raw`open \\REDACTED\share\doc`],
    ["password in an address", "https://bob:s3cret@example.org/x", "https://REDACTED@REDACTED/x"],
    ["e-mail", "mail jane.doe+x@mail.contoso.com now", "mail REDACTED@REDACTED now"],
    ["signed token", "token eyJhbGciOi.eyJzdWIiOiIx.sig-part", "token REDACTED-TOKEN"],
    ["hardware address", "mac 00:1A:2b:3C:4d:5E and 00-1a-2b-3c-4d-5e", "mac XX:XX:XX:XX:XX:XX and XX:XX:XX:XX:XX:XX"],
    ["GUID", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"],
    ["host with a listed lower-case suffix", "server dc01.contoso.corp up", "server REDACTED.HOST up"],
    ["host with a mixed-case suffix stays", "server dc01.contoso.Corp up", "server dc01.contoso.Corp up"],
    ["upper-case suffix", "FS.CONTOSO.LOCAL", "REDACTED.HOST"],
    ["IPv4", "from 192.168.10.254:443", "from XXX.XXX.XXX.XXX:443"],
    ["IPv6 full", "2001:0db8:85a3:0000:0000:8a2e:0370:7334", "XXXX::XXXX"],
    ["IPv6 short", "fe80::1ff:fe23:4567:890a", "XXXX::XXXX"],
    ["nothing personal", "The service entered the running state.", "The service entered the running state."],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(redactText(input)).toBe(expected);
  });

  it("treats Unicode white space as white space", () => {
    // No-break space and ideographic space end a user folder name and trail a labelled value.
    expect(redactText("C:\\Users\\jdoe\u00A0rest")).toBe("C:\\Users\\REDACTED\u00A0rest");
    expect(redactText("User Name: jdoe\u3000\u2003")).toBe("User Name: REDACTED\u3000\u2003");
    expect(redactText("Account Name:\t\u00A0\r\n")).toBe("Account Name:\t\u00A0\r\n");
  });

  it("redacts every match of a long input", () => {
    const line = "Logon from CONTOSO\\jdoe at 10.0.0.1 mail a@b.com ";
    const input = line.repeat(20_000);
    const out = redactText(input);
    expect(out).not.toContain("jdoe");
    expect(out).not.toContain("10.0.0.1");
    expect(out.split("REDACTED\\REDACTED").length - 1).toBe(20_000);
    expect(out.split("REDACTED@REDACTED").length - 1).toBe(20_000);
  });
});

describe("redactValue", () => {
  const cases: Array<[string, string, string, string]> = [
    ["built-in service account stays", "Account", "NT AUTHORITY\\LocalService", "NT AUTHORITY\\LocalService"],
    ["LocalSystem stays", "account", "LocalSystem", "LocalSystem"],
    ["local user is redacted whole", "Account", ".\\alice", "REDACTED"],
    ["plain user name", "user_context", "alice", "REDACTED"],
    ["User Name key", "User Name", "bob smith", "REDACTED"],
    ["empty stays", "username", "  ", "  "],
    ["other keys go through the text rules", "binary_path", "C:\\Users\\alice\\x.exe", "C:\\Users\\REDACTED\\x.exe"],
  ];
  it.each(cases)("%s", (_name, key, value, expected) => {
    expect(redactValue(key, value)).toBe(expected);
  });
});

describe("hand-written finders", () => {
  // The backtracking patterns they replace: fine on short texts, so they serve as the reference.
  const reference: Array<[string, Finder, RegExp]> = [
    ["e-mail", findEmail, EMAIL],
    ["signed token", findSignedToken, SIGNED_TOKEN],
    ["host name", findHostName, HOST_NAME],
  ];

  const tricky = [
    "a@b.c+d@e.f",
    "a@b@c.d",
    "x.@b.c. and y@b.",
    "a@b",
    "a@b.-c and a@.b.c and a@b..c",
    "a@b.c.+d@e.f",
    "é@b.com, jé@b.com, j@bé.com",
    "-+.@x.y_z-",
    "mail:jane.doe+x@mail.contoso.com;bob@x.org",
    "token eyJhbGciOi.eyJzdWIiOiIx.sig-part",
    "xeyJabcde.fghij.k _eyJabcde.fghij.k 1eyJabcde.fghij.k",
    "-eyJabcde.fghij. eyJ-eyJabcde.fghij.k",
    "eyJabcd.fghij.k eyJabcde.fghi.k eyJabcde.fghij",
    "eyJabcde.fghij.eyJabcde.fghij.x",
    "eyJeyJeyJab.cdefg.h eyJ.....",
    "a.eyJabcde.fghij.k@host.com",
    "a.com.b a.b.c.com.net.x a.comx.com a.com.Com A.COM.Com a.Com.COM",
    "x.localdomain y.local z.LOCALdomain w.localdomainx v.localdomain-",
    "a-.com -a.com a-b.com a--b.com a.-b.com a.b-.com 1-2.de",
    "@a.com .a.com _a.com -a.com a_b.com a.com_ a.com-x a.com.x a.com.",
    "a..com a.com. .com com a. a.b.",
    "é.com éa.com aé.com a.é.com",
    "1.1.1.1.com 1.com 1.1.1.1.",
    "srv.corp\\share //host.lan:80/x a.com@b.com (dc.internal)",
    " a.a.a.a.a.a.comx a.a.a.a.a.a.com",
  ];

  const random = [
    ...randomTexts(["a", "Z", "0", "_", "-", ".", "+", "@", " ", "é", "eyJ", "abcde", "/", "b.c"], 5000),
    ...randomTexts(
      [" ", " ", "a", "1", "-", ".", "_", "@", "é", "\\", "com", "COM", "Com", "local", "localdomain", "de", "a.", "a.", "b-c.", "x1."],
      5000,
    ),
  ];

  it.each(reference)("%s gives the matches of the pattern", (_name, finder, pattern) => {
    const differing = [...tricky, ...random].filter((text) => replaceFound(text, finder, "<>") !== text.replace(pattern, "<>"));
    expect(differing).toEqual([]);
  });
});

describe("redactPatterns", () => {
  const byWritten = (text: string) =>
    WRITTEN_PATTERNS.reduce((out, [pattern, replacement]) => out.replace(pattern, () => replacement), text);
  const texts = [
    "00:1A:2b:3C:4d:5E 00-1a-2b-3c-4d-5e 00:1a:2b:3c:4d:5e:6f 0:1a:2b:3c:4d:5e 00:1a-2b:3c-4d:5e",
    "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0} 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0a 0F1E2D3C-4B5A-6978-8796",
    "1.2.3.4.5 1.2.3 256.1.1.1 1234.1.1.1 a1.2.3.4 1.2.3.4a 1.2.3.4:80",
    "2001:0db8:85a3:0000:0000:8a2e:0370:7334 fe80::1 ::1 a::b:: 1:2:3:4:5:6:7:8:9 fe80::1ff:fe23:4567:890a",
    "1:2:3:4:5:6:7:89abc 1:2:3:4:5:6:7:8_ a:b:c:d:e:f:a:b:c:d:e:f:a:b:c:d 1:2::3:4::5",
    "S-1-5-21-1-2-3 S-1-5-21-1-2-3-4-5 S-1-12-1-1-2-3-4 \\\\srv\\x a\\\\srv //u:p@h dc01.contoso.corp a@b.com",
    ...randomTexts(
      ["a", "f", "G", "0", "9", ":", "::", "-", ".", "1.", "\\", "/", "@", " ", "_", "S-1-5-21", "S-1-12-1", "-12", "eyJ", "abcde", "com", "é", "0a", "fe80", "1234", "b1:"],
      10000,
    ),
  ];

  it("gives what the patterns as written give", () => {
    expect(texts.filter((text) => redactPatterns(text) !== byWritten(text))).toEqual([]);
  });
});
