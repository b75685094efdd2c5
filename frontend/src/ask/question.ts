// The question as it travels: encoded into the site's address, measured
// against the site's limit and cut without splitting an escape.
import { isShippedHost } from "../settings/endpoints";

export const DEFAULT_MAX_CHARACTERS = 2000;
export const ALLOWED_PROTOCOLS: readonly string[] = ["https:"];

const UNPAIRED_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function encodeQuestion(text: string): string {
  return encodeURIComponent(text.replace(UNPAIRED_SURROGATE, "\uFFFD").replace(/\s+/g, " ").trim());
}

export interface Usage {
  limit: number;
  over: boolean;
  percent: number;
}

export function usageOf(encoded: string, maxCharacters: number | undefined): Usage {
  const limit = maxCharacters ?? DEFAULT_MAX_CHARACTERS;
  return { limit, over: encoded.length > limit, percent: Math.min(100, Math.round((encoded.length / limit) * 100)) };
}

function decodes(text: string): boolean {
  try {
    decodeURIComponent(text);
    return true;
  } catch {
    return false;
  }
}

export function cutEncoded(encoded: string, limit: number): { sent: string; cut: string } {
  const max = Number.isFinite(limit) && limit > 0 ? Math.floor(limit) : DEFAULT_MAX_CHARACTERS;
  if (encoded.length <= max) return { sent: encoded, cut: "" };
  let r = max;
  const percent = encoded.lastIndexOf("%", r - 1);
  if (percent !== -1 && (percent === r - 1 || percent === r - 2)) r = percent;
  for (let i = 0; i < 4; i++) {
    if (decodes(encoded.slice(0, r))) break;
    r = r >= 3 && encoded[r - 3] === "%" ? r - 3 : 0;
  }
  return { sent: encoded.slice(0, r), cut: encoded.slice(r) };
}

export interface SiteLike {
  urlTemplate: string;
}

export function buildSiteAddress(site: SiteLike | null, sentPart: string): string | null {
  if (!site || !site.urlTemplate.includes("{query}")) return null;
  return site.urlTemplate.replace("{query}", () => sentPart);
}

export type Refusal = "not-web-address" | "host-guard";

export function checkDestination(
  address: string | null,
  isAllowedDestination: (address: string) => boolean = isShippedHost,
  allowedProtocols: readonly string[] = ALLOWED_PROTOCOLS,
): { accepted: true } | { accepted: false; reason: Refusal } | null {
  if (address === null) return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return { accepted: false, reason: "not-web-address" };
  }
  if (!allowedProtocols.includes(url.protocol) || url.hostname === "") return { accepted: false, reason: "not-web-address" };
  let allowed = false;
  try {
    allowed = isAllowedDestination(address) === true;
  } catch {
    allowed = false;
  }
  return allowed ? { accepted: true } : { accepted: false, reason: "host-guard" };
}

export function hostOf(address: string | null): string {
  if (!address) return "";
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}
