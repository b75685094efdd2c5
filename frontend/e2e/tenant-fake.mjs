// A stand-in for the identity platform and Microsoft Graph, for the browser
// flows of sign-in, display sync and the team-site push. It serves HTTPS on
// 127.0.0.1 with a certificate from an authority made for this run, checks
// what a real platform checks (client, redirect address, state, PKCE verifier,
// the bearer token) and records what the host sent.
//
// It also plays the person's browser: a stand-in `xdg-open` put first on the
// host's PATH hands it the address the host opened, and it follows the
// authorize page to the host's loopback redirect as a browser would.
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer, request as httpRequest } from "node:http";
import { createServer as createHttpsServer, request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const CLIENT_ID = "11111111-2222-3333-4444-555555555555";
export const TENANT_ID = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
export const PERSON = {
  oid: "0a1b2c3d-1111-2222-3333-444444444444",
  name: "Ann Lee",
  email: "ann@contoso.test",
  mySite: "https://Contoso-my.SharePoint.com/personal/ann_contoso_test",
};
export const PLOTWELL_SITE = "contoso.sharepoint.com,8e3f3b5a-1c1d-4e4e-9f9f-0a0b0c0d0e0f,11112222-3333-4444-5555-666677778888";
export const TEAM_SITE = "contoso.sharepoint.com,22223333-4444-5555-6666-777788889999,aaaabbbb-cccc-dddd-eeee-ffff00001111";
export const PRODUCT = "dizizod-avove-divavadod";
export const SIGN_IN_SCOPE = "openid profile offline_access User.Read";
export const DISPLAY_SYNC_SCOPE = "openid offline_access User.Read Sites.Selected";

const AUTHORITY = "/organizations/oauth2/v2.0";

const b64url = (bytes) => Buffer.from(bytes).toString("base64url");

/** An ID token in the unsigned form the host reads: only its claims matter here. */
function idToken(claims) {
  return `${b64url(JSON.stringify({ alg: "none" }))}.${b64url(JSON.stringify(claims))}.sig`;
}

/** A certificate authority and a 127.0.0.1 server certificate it signed, made with the openssl tool. */
function makeCertificates(folder) {
  const ssl = (...args) => execFileSync("openssl", args, { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"];
  ssl("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quillmar Test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  ssl("req", "-new", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  writeFileSync(join(folder, "server.ext"),
    "basicConstraints=critical,CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  ssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
    "-extfile", "server.ext", "-out", "server.pem");
  return {
    caFile: join(folder, "ca.pem"),
    ca: readFileSync(join(folder, "ca.pem")),
    key: readFileSync(join(folder, "server.key")),
    cert: readFileSync(join(folder, "server.pem")),
  };
}

/** The unprivileged account a root run acts for. */
function nobodyUid() {
  const line = readFileSync("/etc/passwd", "utf8").split("\n").find((l) => l.startsWith("nobody:"));
  if (!line) throw new Error("no unprivileged account to act for");
  return Number(line.split(":")[2]);
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server.address().port));
  });
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
  });
}

function send(res, status, body, headers = {}) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, { "content-type": "application/json", ...headers });
  res.end(text);
}

/**
 * Starts the stand-in. `tenant` holds what the tenant answers and may be
 * changed between steps: `preferences` (the person's `Values` text or null),
 * `products` (the `Products` items), `denyConsent` (the authorize page answers
 * access_denied), `browserFollows` (false: the browser is opened but never
 * comes back, as when the person walks away).
 */
export async function startTenantFake() {
  const folder = mkdtempSync(join(tmpdir(), "quillmar-tenant-"));
  const certificates = makeCertificates(folder);
  const tenant = {
    preferences: null,
    products: [],
    denyConsent: false,
    browserFollows: true,
  };
  const flows = new Map(); // code -> what the authorize page was given
  const refreshTokens = new Map(); // refresh token -> scope
  const accessTokens = new Set();
  const record = {
    opened: [], // addresses the host asked the browser to open
    authorize: [], // query of every authorize request
    tokenGrants: [], // {grant, ok, why} of every token request
    graph: [], // "METHOD path" of every Graph request
    uploads: new Map(), // drive path -> {body, ifMatch}
    loopbackPages: [],
    problems: [], // anything a real platform would refuse
  };
  const files = new Map(); // drive path -> eTag

  const authorize = (url, res) => {
    const q = url.searchParams;
    const query = Object.fromEntries(q);
    record.authorize.push(query);
    const redirect = q.get("redirect_uri") ?? "";
    const state = q.get("state") ?? "";
    const shaped =
      q.get("client_id") === CLIENT_ID &&
      q.get("response_type") === "code" &&
      q.get("response_mode") === "query" &&
      q.get("code_challenge_method") === "S256" &&
      /^[A-Za-z0-9_-]{43}$/.test(q.get("code_challenge") ?? "") &&
      [SIGN_IN_SCOPE, DISPLAY_SYNC_SCOPE].includes(q.get("scope")) &&
      /^http:\/\/localhost:\d+\/$/.test(redirect) &&
      state.length > 0;
    if (!shaped) record.problems.push(`authorize request not as expected: ${url.search}`);
    let answer;
    if (!shaped) answer = "error=invalid_request";
    else if (tenant.denyConsent) answer = "error=access_denied&error_description=The+user+declined";
    else {
      const code = `CODE-${b64url(randomBytes(18))}`;
      flows.set(code, { challenge: q.get("code_challenge"), redirect, scope: q.get("scope") });
      answer = `code=${code}`;
    }
    res.writeHead(302, { location: `${redirect}?${answer}&state=${encodeURIComponent(state)}` });
    res.end();
  };

  const issue = (res, scope, claims) => {
    const refresh = `R-${b64url(randomBytes(24))}`;
    const access = `A-${b64url(randomBytes(24))}`;
    refreshTokens.set(refresh, scope);
    accessTokens.add(access);
    const body = { token_type: "Bearer", scope, access_token: access, refresh_token: refresh };
    if (claims) body.id_token = idToken(claims);
    send(res, 200, body);
  };

  const token = async (req, res) => {
    const form = new URLSearchParams(await readBody(req));
    const grant = form.get("grant_type");
    const refuse = (why) => {
      record.tokenGrants.push({ grant, ok: false, why });
      send(res, 400, { error: "invalid_grant", error_description: why });
    };
    if (form.get("client_id") !== CLIENT_ID) return refuse("unknown client");
    if (grant === "authorization_code") {
      const flow = flows.get(form.get("code") ?? "");
      if (!flow) return refuse("unknown or used code");
      flows.delete(form.get("code"));
      if (form.get("redirect_uri") !== flow.redirect) return refuse("redirect address differs");
      if (form.get("scope") !== flow.scope) return refuse("scope differs");
      const verifier = form.get("code_verifier") ?? "";
      if (createHash("sha256").update(verifier).digest("base64url") !== flow.challenge) return refuse("PKCE verifier does not match");
      record.tokenGrants.push({ grant, ok: true });
      return issue(res, flow.scope, { tid: TENANT_ID, oid: PERSON.oid, name: PERSON.name, email: PERSON.email });
    }
    if (grant === "refresh_token") {
      const scope = refreshTokens.get(form.get("refresh_token") ?? "");
      if (!scope) return refuse("unknown refresh token");
      refreshTokens.delete(form.get("refresh_token"));
      record.tokenGrants.push({ grant, ok: true, scope: form.get("scope") });
      // Graph's own permission only comes with the consent that asked for it.
      return issue(res, scope, null);
    }
    return refuse(`unexpected grant ${grant}`);
  };

  const items = (list) => ({ value: list.map((fields, i) => ({ id: String(i + 1), fields })) });

  const graph = async (req, res, url) => {
    const body = req.method === "PUT" ? await readBody(req) : "";
    const path = decodeURIComponent(url.pathname.slice("/v1.0".length));
    record.graph.push(`${req.method} ${path}${url.search}`);
    const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? "")?.[1];
    if (!bearer || !accessTokens.has(bearer)) return send(res, 401, { error: { code: "InvalidAuthenticationToken" } });
    const q = url.searchParams;
    if (req.method === "GET" && path === "/me") return send(res, 200, { id: PERSON.oid, mySite: PERSON.mySite });
    if (req.method === "GET" && path === "/sites/contoso.sharepoint.com:/sites/Corvanta-Plotwell-v1")
      return send(res, 200, { id: PLOTWELL_SITE });
    if (req.method === "GET" && path === `/sites/${PLOTWELL_SITE}/lists/UserPreferences/items`) {
      if (q.get("$expand") !== "fields" || q.get("$filter") !== `fields/UserId eq '${PERSON.oid}'`)
        record.problems.push(`UserPreferences query not as expected: ${url.search}`);
      const list = tenant.preferences === null ? [] : [{ UserId: PERSON.oid.toUpperCase(), Values: tenant.preferences }];
      return send(res, 200, items(list));
    }
    if (req.method === "GET" && path === `/sites/${PLOTWELL_SITE}/lists/Products/items`)
      return send(res, 200, items(tenant.products));
    const drive = new RegExp(`^/sites/${TEAM_SITE.replace(/\./g, "\\.")}/drive/root:/(.+?)(:/content)?$`).exec(path);
    if (drive && req.method === "GET" && !drive[2]) {
      const eTag = files.get(drive[1]);
      return eTag ? send(res, 200, { eTag }) : send(res, 404, { error: { code: "itemNotFound" } });
    }
    if (drive && req.method === "PUT" && drive[2]) {
      const ifMatch = req.headers["if-match"] ?? null;
      if ((files.get(drive[1]) ?? null) !== ifMatch) return send(res, 412, { error: { code: "resourceModified" } });
      if (req.headers["content-type"] !== "application/json") record.problems.push(`upload of ${drive[1]} not as JSON`);
      const eTag = `"{${randomBytes(8).toString("hex")}},1"`;
      files.set(drive[1], eTag);
      record.uploads.set(drive[1], { body, ifMatch });
      return send(res, 201, { eTag });
    }
    record.problems.push(`unexpected Graph request ${req.method} ${path}`);
    return send(res, 404, { error: { code: "itemNotFound" } });
  };

  const server = createHttpsServer({ key: certificates.key, cert: certificates.cert }, async (req, res) => {
    const url = new URL(req.url, "https://127.0.0.1");
    try {
      if (req.method === "GET" && url.pathname === `${AUTHORITY}/authorize`) return authorize(url, res);
      if (req.method === "POST" && url.pathname === `${AUTHORITY}/token`) return await token(req, res);
      if (url.pathname.startsWith("/v1.0/")) return await graph(req, res, url);
      record.problems.push(`unexpected request ${req.method} ${url.pathname}`);
      send(res, 404, {});
    } catch (error) {
      record.problems.push(String(error));
      send(res, 500, {});
    }
  });
  const port = await listen(server);
  const base = `https://127.0.0.1:${port}`;

  // The person's browser: loads the authorize page, follows its redirect to the loopback address.
  const follow = (address) =>
    new Promise((resolve, reject) => {
      const get = httpsRequest(address, { ca: certificates.ca }, (page) => {
        page.resume();
        const location = page.headers.location;
        if (page.statusCode !== 302 || !location) return reject(new Error(`authorize answered ${page.statusCode}`));
        const target = new URL(location);
        // The redirect names localhost; the listener is on 127.0.0.1 only.
        const back = httpRequest(
          { host: "127.0.0.1", port: target.port, path: target.pathname + target.search, headers: { host: target.host } },
          async (done) => {
            record.loopbackPages.push(await readBody(done));
            resolve();
          },
        );
        back.on("error", reject);
        back.end();
      });
      get.on("error", reject);
      get.end();
    });

  const control = createHttpServer(async (req, res) => {
    const address = await readBody(req);
    record.opened.push(address);
    res.end();
    if (!address.startsWith(`${base}${AUTHORITY}/authorize?`)) return record.problems.push(`opened another address: ${address}`);
    if (tenant.browserFollows) follow(address).catch((error) => record.problems.push(`browser: ${error.message}`));
  });
  const controlPort = await listen(control);

  // The stand-in for the desktop's link opener, handing the address to the browser above.
  const bin = join(folder, "bin");
  mkdirSync(bin);
  const opener = join(bin, "xdg-open");
  writeFileSync(
    opener,
    `#!${process.execPath}\n` +
      `fetch("http://127.0.0.1:${controlPort}/", { method: "POST", body: process.argv[2] ?? "" })` +
      `.catch(() => process.exit(3));\n`,
  );
  chmodSync(opener, 0o755);
  // As root the host starts the opener as the user it acts for, who must reach it.
  chmodSync(folder, 0o711);
  chmodSync(bin, 0o755);

  return {
    base,
    caFile: certificates.caFile,
    tenant,
    record,
    files,
    /** Environment and arguments that point a test host at this stand-in. */
    hostEnv: {
      PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}`,
      // A host run as root starts a link opener only as the user it acts for.
      ...(process.getuid?.() === 0 && !process.env.PKEXEC_UID && !process.env.SUDO_UID ? { PKEXEC_UID: String(nobodyUid()) } : {}),
    },
    hostArgs: [
      "--unelevated", "--application-id", CLIENT_ID, "--identity-base", base, "--graph-base", `${base}/v1.0`,
      "--ca-file", certificates.caFile,
    ],
    async stop() {
      const closed = Promise.all([new Promise((r) => server.close(r)), new Promise((r) => control.close(r))]);
      server.closeAllConnections();
      control.closeAllConnections();
      await closed;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
