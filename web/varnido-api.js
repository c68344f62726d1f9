/*
 * varnido-api.js: call VarnidoAPIServer from a web page.
 *
 * One file, no dependencies, no build step. As a classic script:
 *
 *     <script src="varnido-api.js"></script>
 *     <script>
 *       const api = new VarnidoAPI.Client({ sessionKey: () => fetchKeyFromMyBackEnd() });
 *     </script>
 *
 * As an ES module (the file has no exports; importing it defines the same
 * global, VarnidoAPI):
 *
 *     import "./varnido-api.js";
 *     const { Client, VarnidoError } = globalThis.VarnidoAPI;
 *
 * Every call is one JSONP request (a <script> element: the server sends no
 * CORS headers, so fetch() cannot read its replies) and returns a Promise of
 * the reply object:
 *
 *     const reply = await api.apiQueryConfig({ ConfName: "RemotePassword" });
 *     reply.data  // the value
 *
 * - One method per path, named like the path, taking an object with the
 *   path's own parameter names ("ConfName", "ConfValue", ...). A name the
 *   path does not take is refused before anything is sent.
 * - Values are percent-encoded twice, as the server decodes the query twice:
 *   blanks, quotes, "+", "&", "=", "%", "#", markup and non-ASCII text arrive
 *   exactly as given.
 * - The calls that need a session key get "SessionKey" from the `sessionKey`
 *   option: a text, or a function returning one or a Promise of one (for
 *   instance a request to the page's own back end).
 * - A reply whose "errorcode" is not "0" rejects with a VarnidoError of kind
 *   "api" carrying `code` and `message` (and the whole `reply`).
 * - When the script fails to load, the browser does not say why: the
 *   rejection is one VarnidoError of kind "script" whose message lists the
 *   possible causes.
 * - After `timeout` ms (default 300 s, longer than the server's longest
 *   handler: an agent look-up can hold the reply for minutes) the call
 *   rejects with kind "timeout"; a reply that comes later runs a callback
 *   that does nothing.
 */
(function (global) {
  "use strict";

  const DEFAULT_BASE_URL = "http://127.0.0.1:28324";
  const DEFAULT_TIMEOUT_MS = 300000;

  // Items that /apiQueryVndStatus reads only with a session key.
  const SECRET_ITEMS = ["remotepassword", "supportaccount"];
  const readsSecretItem = (params) =>
    SECRET_ITEMS.includes(String(params.ConfName ?? "").toLowerCase());

  // The paths, whether they need a session key (always, never, or for some
  // parameters), and the parameters they take.
  const PATHS = {
    apiGetSessionKey: { keyed: false, params: ["SaltedServerSecureKey"] },
    apiSystemInit: {
      keyed: true,
      params: ["Type", "SupportAccount", "SupportPassword", "AgentName", "AgentSDKPassword"],
    },
    apiConfig: { keyed: true, params: ["ConfName", "ConfValue"] },
    apiQueryConfig: { keyed: true, params: ["ConfName"] },
    apiListAllConfig: { keyed: true, params: [] },
    apiQuitServer: { keyed: true, params: [] },
    apiStartRemote: { keyed: true, params: ["RemoteID"] },
    apiStopRemote: { keyed: true, params: ["RemoteID"] },
    apiVerificationAgent: { keyed: true, params: ["AgentName", "AuthCode"] },
    apiVndChanged: { keyed: false, params: ["ConfName"] },
    apiQueryVndStatus: { keyed: readsSecretItem, params: ["ConfName"] },
  };

  const SCRIPT_ERROR_CAUSES =
    "the browser does not tell which of these it was: " +
    "(1) the server is not running, or listens on another address or port; " +
    "(2) the browser refused the request to the local network (a page from a public " +
    "origin must be https and the user must grant the Local Network Access permission, " +
    "or a policy must allow the origin on managed machines); " +
    "(3) the server did not answer with a script (a malformed call, or a host name in " +
    "the address that the server does not accept: use 127.0.0.1 or localhost)";

  // Callback names use only characters that the server keeps in
  // "jsoncallback" (A-Z a-z 0-9 _ $ . [ ]); the random part keeps two copies
  // of this file in one window apart.
  const callbackPrefix = "__varnido_" + Math.random().toString(36).slice(2, 10) + "_";
  let callbackCounter = 0;
  const noReplyWanted = () => {};

  class VarnidoError extends Error {
    constructor(kind, message, details) {
      super(message);
      this.name = "VarnidoError";
      this.kind = kind;  // "api", "script", "timeout" or "key"
      this.path = details.path;
      if (details.code !== undefined) this.code = details.code;
      if (details.reply !== undefined) this.reply = details.reply;
      if (details.cause !== undefined) this.cause = details.cause;
    }
  }

  // The server percent-decodes the whole request target and then each value
  // once more: encoding twice brings every value through unchanged.
  const encodeTwice = (text) => encodeURIComponent(encodeURIComponent(text));

  function valueText(name, value) {
    if (typeof value === "string") return value;
    if (["number", "boolean", "bigint"].includes(typeof value)) return String(value);
    throw new TypeError(`VarnidoAPI: the value of ${name} must be text, not ${typeof value}`);
  }

  function buildQuery(params) {
    return Object.entries(params)
      .filter(([, value]) => value !== undefined && value !== null)
      .map(([name, value]) => encodeTwice(name) + "=" + encodeTwice(valueText(name, value)));
  }

  class Client {
    // options: baseUrl (default http://127.0.0.1:28324), sessionKey (a text,
    // or a function returning one or a Promise of one), timeout in ms.
    constructor(options = {}) {
      this.baseUrl = String(options.baseUrl || DEFAULT_BASE_URL).replace(/\/+$/, "");
      this.timeout = options.timeout > 0 ? options.timeout : DEFAULT_TIMEOUT_MS;
      this.sessionKey = options.sessionKey;
    }

    // The session key for a keyed call: the option itself, or what its
    // function gives. Empty when none is set: the server then answers "3"
    // "Invalid SessionKey!" unless it runs without a secret.
    async currentSessionKey() {
      const source = this.sessionKey;
      const key = await (typeof source === "function" ? source() : source);
      return key === undefined || key === null ? "" : String(key);
    }

    // Asks /apiGetSessionKey for keys with the salted secret (the MD5 of
    // ServerSecureKey, made elsewhere) and keeps each for half its period:
    // a key is accepted for at least one whole period after it was given.
    useSaltedSecret(salted) {
      let cached = null;
      let until = 0;
      let pending = null;
      this.sessionKey = () => {
        if (cached !== null && Date.now() < until) return cached;
        pending ??= this.apiGetSessionKey({ SaltedServerSecureKey: salted })
          .then((reply) => {
            const period = parseInt(reply.Expirs_in, 10);
            cached = reply.SessionKey;
            until = Date.now() + (period > 0 ? period : 7200) * 500;
            return cached;
          })
          .finally(() => { pending = null; });
        return pending;
      };
      return this;
    }

    // One request to any path: `params` as given (names and values encoded
    // twice), with "SessionKey" added when options.keyed is true and params
    // has none; options.timeout overrides the client's timeout.
    async call(path, params = {}, options = {}) {
      const query = { ...params };
      if (options.keyed && query.SessionKey === undefined) {
        try {
          query.SessionKey = await this.currentSessionKey();
        } catch (cause) {
          throw new VarnidoError("key", `VarnidoAPI: no session key for ${path}: ` +
                                 (cause && cause.message ? cause.message : String(cause)),
                                 { path, cause });
        }
      }
      return jsonp(this.baseUrl, path, query, options.timeout > 0 ? options.timeout : this.timeout);
    }
  }

  for (const [name, route] of Object.entries(PATHS)) {
    Client.prototype[name] = async function (params = {}, options = {}) {
      const unknown = Object.keys(params).filter((p) =>
        !route.params.includes(p) && !(route.keyed && p === "SessionKey"));
      if (unknown.length > 0) {
        throw new TypeError(`VarnidoAPI: /${name} takes ` +
                            (route.params.length ? route.params.join(", ") : "no parameters") +
                            (route.keyed ? " (and SessionKey)" : "") + "; not " + unknown.join(", "));
      }
      const keyed = typeof route.keyed === "function" ? route.keyed(params) : route.keyed;
      return this.call("/" + name, params, { ...options, keyed });
    };
  }

  function jsonp(baseUrl, path, params, timeout) {
    return new Promise((resolve, reject) => {
      const doc = global.document;
      if (!doc) throw new TypeError("VarnidoAPI: needs a page (document) to add script elements to");

      const name = callbackPrefix + (++callbackCounter);
      const query = buildQuery(params);
      query.push("jsoncallback=" + name);
      const script = doc.createElement("script");
      let timer = null;
      let settled = false;

      const removeScript = () => {
        script.onload = script.onerror = null;
        script.remove();
      };
      const finish = () => {
        settled = true;
        clearTimeout(timer);
        delete global[name];
        removeScript();
      };
      const failure = (text) => new VarnidoError("script", `VarnidoAPI: ${text}; ${SCRIPT_ERROR_CAUSES}`,
                                                 { path });

      global[name] = (reply) => {
        if (settled) return;
        finish();
        if (reply && reply.errorcode === "0") {
          resolve(reply);
          return;
        }
        const code = reply && typeof reply.errorcode === "string" ? reply.errorcode : "";
        const message = reply && typeof reply.message === "string" ? reply.message : "";
        reject(new VarnidoError("api", message || `errorcode ${code}`, { path, code, reply }));
      };
      script.onerror = () => {
        if (settled) return;
        finish();
        reject(failure(`no reply from ${baseUrl} for ${path}`));
      };
      script.onload = () => {
        // The callback runs while the script runs, so before this.
        if (settled) return;
        finish();
        reject(failure(`the reply from ${baseUrl} for ${path} did not call back`));
      };
      timer = setTimeout(() => {
        settled = true;
        // The reply may still come: it finds a callback that does nothing,
        // and the script element goes once it has loaded or failed.
        global[name] = noReplyWanted;
        script.onload = script.onerror = () => {
          delete global[name];
          removeScript();
        };
        reject(new VarnidoError("timeout",
                                `VarnidoAPI: no reply from ${baseUrl} for ${path} within ${timeout} ms`,
                                { path }));
      }, timeout);

      script.async = true;
      script.src = baseUrl + path + "?" + query.join("&");
      (doc.head || doc.documentElement).appendChild(script);
    });
  }

  const api = {
    Client,
    VarnidoError,
    PATHS,
    DEFAULT_BASE_URL,
    DEFAULT_TIMEOUT_MS,
    encodeValue: encodeTwice,
  };
  global.VarnidoAPI = api;
  if (typeof module === "object" && module && module.exports) module.exports = api;
})(globalThis);
