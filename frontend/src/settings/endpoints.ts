// The built-in list of assistant sites and the hosts the assistant may open.
// The host's compiled-in copy names the same addresses.

export interface SearchEndpoint {
  id: string;
  name: string;
  urlTemplate: string;
  status: string;
  maxCharacters: number;
}

export interface EndpointConfig {
  metadata: { version: string };
  endpoints: SearchEndpoint[];
}

export const BUILTIN_ENDPOINTS: EndpointConfig = {
  metadata: { version: "2026-03-31" },
  endpoints: [
    { id: "perplexity", name: "Perplexity", urlTemplate: "https://www.perplexity.ai/search/new?q={query}", status: "active", maxCharacters: 2080 },
    { id: "google", name: "Google", urlTemplate: "https://www.google.com/search?q={query}", status: "active", maxCharacters: 2048 },
    { id: "bing", name: "Bing", urlTemplate: "https://www.bing.com/search?q={query}", status: "active", maxCharacters: 2048 },
    { id: "duckduckgo", name: "DuckDuckGo", urlTemplate: "https://duckduckgo.com/?q={query}", status: "active", maxCharacters: 500 },
    { id: "duckai", name: "Duck.ai", urlTemplate: "https://duck.ai/chat?q={query}", status: "active", maxCharacters: 500 },
    { id: "chatgpt", name: "ChatGPT", urlTemplate: "https://chatgpt.com/?q={query}", status: "active", maxCharacters: 4000 },
    { id: "copilot", name: "Copilot", urlTemplate: "https://copilot.microsoft.com/?q={query}", status: "active", maxCharacters: 2000 },
    { id: "claude", name: "Claude", urlTemplate: "https://claude.ai/new?q={query}", status: "active", maxCharacters: 4000 },
    { id: "gemini", name: "Gemini", urlTemplate: "https://gemini.google.com/app?q={query}", status: "active", maxCharacters: 4000 },
  ],
};

export const BUILTIN_ENDPOINTS_TEXT = JSON.stringify(BUILTIN_ENDPOINTS, null, 2);

function hostOf(address: string): string | null {
  try {
    const url = new URL(address);
    return url.protocol === "https:" ? url.hostname.toLowerCase() : null;
  } catch {
    return null;
  }
}

export const SHIPPED_HOSTS: ReadonlySet<string> = new Set(
  BUILTIN_ENDPOINTS.endpoints.map((e) => hostOf(e.urlTemplate.replace("{query}", "x"))).filter((h): h is string => h !== null),
);

/** True for an https address whose host is one the program ships with. */
export function isShippedHost(address: string): boolean {
  const host = hostOf(address);
  return host !== null && SHIPPED_HOSTS.has(host);
}

export interface AcceptedSite {
  id: string;
  name: string;
  urlTemplate: string;
}

/** The sites of a list (JSON text or object) that the assistant accepts, in list order. */
export function acceptedSites(list: unknown): AcceptedSite[] {
  let value = list;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return [];
    }
  }
  const endpoints =
    Array.isArray(value) ? value : value !== null && typeof value === "object" ? (value as { endpoints?: unknown }).endpoints : null;
  if (!Array.isArray(endpoints)) return [];
  const sites: AcceptedSite[] = [];
  for (const entry of endpoints) {
    if (entry === null || typeof entry !== "object") continue;
    const { id, name, urlTemplate } = entry as Record<string, unknown>;
    if (typeof id !== "string" || id === "" || typeof urlTemplate !== "string") continue;
    if (!isShippedHost(urlTemplate.replace("{query}", "x"))) continue;
    sites.push({ id, name: typeof name === "string" && name !== "" ? name : id, urlTemplate });
  }
  return sites;
}
