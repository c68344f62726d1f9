/*
 * varnido-api.js: call VarnidoAPIServer from a web page.
 *
 * One file, no dependencies, no build step. It works as a classic script
 *
 *     <script src="varnido-api.js"></script>
 *     <script> const api = new VarnidoAPI.Client({ sessionKey: "..." }); </script>
 *
 * and as an ES module (it has no exports; importing it defines the same global)
 *
 *     import "./varnido-api.js";
 *     const api = new globalThis.VarnidoAPI.Client({ sessionKey: getKey });
 *
 * Every call is one JSONP request (a <script> element; the server sends no
 * CORS headers, so fetch() cannot read its replies) and returns a Promise:
 *
 *     const reply = await api.apiQueryConfig({ ConfName: "RemotePassword" });
 *     reply.data  // the value
 *
 * - One method per path, named like the path, taking an object with the
 *   path's own parameter names ("ConfName", "ConfValue", ...). Unknown names
 *   are refused before anything is sent.
 * - Values are percent-encoded twice, as the server decodes the query twice:
 *   blanks, quotes, "+", "&", "=", "%", "#", markup and non-ASCII text arrive
 *   exactly as given.
 * - The paths that need a session key get "SessionKey" from the client's
 *   `sessionKey` option: a text, or a function returning one or a Promise of
 *   one (for instance a request to the page's own back end).
 * - A reply whose "errorcode" is not "0" rejects with a VarnidoError of kind
 *   "api" carrying `code` and `message` (and the whole `reply`).
 * - When the script fails to load, the browser does not say why; the
 *   rejection is one VarnidoError of kind "script" whose message lists the
 *   possible causes.
 * - After `timeout` ms (default 90 s: the agent look-ups can hold a reply for
 *   over a minute) the call rejects with kind "timeout"; a reply arriving
 *   later runs a do-nothing callback and is dropped.
 */
(function (global) {
  "use strict";

  var DEFAULT_BASE_URL = "http://127.0.0.1:28324";
  var DEFAULT_TIMEOUT_MS = 90000;

  // Items that /apiQueryVndStatus reads only with a session key.
  var SECRET_ITEMS = ["remotepassword", "supportaccount"];
  function readsSecretItem(params) {
    return SECRET_ITEMS.indexOf(String(params.ConfName || "").toLowerCase()) >= 0;
  }

  // The paths, whether they need a session key (always, or for some
  // parameters), and their parameters.
  var PATHS = {
    apiGetSessionKey: { keyed: false, params: ["SaltedServerSecureKey"] },
    apiSystemInit: {
      keyed: true,
      params: ["Type", "SupportAccount", "SupportPassword", "AgentName", "AgentSDKPassword"]
    },
    apiConfig: { keyed: true, params: ["ConfName", "ConfValue"] },
    apiQueryConfig: { keyed: true, params: ["ConfName"] },
    apiListAllConfig: { keyed: true, params: [] },
    apiQuitServer: { keyed: true, params: [] },
    apiStartRemote: { keyed: true, params: ["RemoteID"] },
    apiStopRemote: { keyed: true, params: ["RemoteID"] },
    apiVerificationAgent: { keyed: true, params: ["AgentName", "AuthCode"] },
    apiVndChanged: { keyed: false, params: ["ConfName"] },
    apiQueryVndStatus: { keyed: readsSecretItem, params: ["ConfName"] }
  };

  var SCRIPT_ERROR_CAUSES =
    "the browser does not tell which of these it was: " +
    "(1) the server is not running, or listens on another address or port; " +
    "(2) the browser refused the request to the local network (a page from a public " +
    "origin must be https and the user must grant the Local Network Access permission, " +
    "or a policy must allow the origin on managed machines); " +
    "(3) the server did not answer with a script (a malformed call, or a host name in " +
    "the address that the server does not accept: use 127.0.0.1 or localhost)";

  // Callback names use only characters that the server keeps in
  // "jsoncallback" (A-Z a-z 0-9 _ $ . [ ]); the random part keeps two copies
  // of this file, or two pages in one window, apart.
  var callbackPrefix = "__varnido_" + Math.random().toString(36).slice(2, 10) + "_";
  var callbackCounter = 0;
  function noReplyWanted() {}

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
  function encodeTwice(text) {
    return encodeURIComponent(encodeURIComponent(text));
  }

  function valueText(name, value) {
    if (typeof value === "string") return value;
    if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint")
      return String(value);
    throw new TypeError("VarnidoAPI: the value of " + name + " must be text, not " + typeof value);
  }

  function buildQuery(params) {
    var parts = [];
    Object.keys(params).forEach(function (name) {
      var value = params[name];
      if (value === undefined || value === null) return;
      parts.push(encodeTwice(name) + "=" + encodeTwice(valueText(name, value)));
    });
    return parts;
  }

  function Client(options) {
    if (!(this instanceof Client)) return new Client(options);
    options = options || {};
    this.baseUrl = String(options.baseUrl || DEFAULT_BASE_URL).replace(/\/+$/, "");
    this.timeout = options.timeout > 0 ? options.timeout : DEFAULT_TIMEOUT_MS;
    this.sessionKey = options.sessionKey;
  }

  // The session key for a keyed call: the option itself, or what the
  // function gives (awaited). Empty when none is set: the server then
  // answers "3" "Invalid SessionKey!" unless it runs without a secret.
  Client.prototype.currentSessionKey = function () {
    var source = this.sessionKey;
    try {
      var key = typeof source === "function" ? source() : source;
      return Promise.resolve(key).then(function (value) {
        return value === undefined || value === null ? "" : String(value);
      });
    } catch (e) {
      return Promise.reject(e);
    }
  };

  // Uses the salted secret (the MD5 of ServerSecureKey, computed elsewhere)
  // to ask /apiGetSessionKey for keys, keeping each for half its period.
  // A key is accepted for at least one whole period after it was given out.
  Client.prototype.useSaltedSecret = function (salted) {
    var client = this;
    var cached = null;
    var until = 0;
    var pending = null;
    this.sessionKey = function () {
      if (cached !== null && Date.now() < until) return cached;
      if (!pending) {
        pending = client.apiGetSessionKey({ SaltedServerSecureKey: salted }).then(
          function (reply) {
            pending = null;
            cached = reply.SessionKey;
            var period = parseInt(reply.Expirs_in, 10);
            until = Date.now() + (period > 0 ? period : 7200) * 500;
            return cached;
          },
          function (error) {
            pending = null;
            throw error;
          });
      }
      return pending;
    };
    return this;
  };

  // One request to any path: `params` as given (names and values encoded
  // twice), "SessionKey" added when `options.keyed` is true and params holds
  // none. options.timeout overrides the client's timeout.
  Client.prototype.call = function (path, params, options) {
    var client = this;
    options = options || {};
    params = Object.assign({}, params || {});
    var needsKey = options.keyed && params.SessionKey === undefined;
    var keyStep = needsKey
      ? this.currentSessionKey().catch(function (cause) {
          throw new VarnidoError("key", "VarnidoAPI: no session key for " + path + ": " +
                             (cause && cause.message ? cause.message : String(cause)),
                             { path: path, cause: cause });
        })
      : Promise.resolve(null);
    return keyStep.then(function (key) {
      if (key !== null) params.SessionKey = key;
      return jsonp(client.baseUrl, path, params,
                   options.timeout > 0 ? options.timeout : client.timeout);
    });
  };

  Object.keys(PATHS).forEach(function (name) {
    var route = PATHS[name];
    Client.prototype[name] = function (params, options) {
      params = params || {};
      var unknown = Object.keys(params).filter(function (p) {
        return route.params.indexOf(p) < 0 && !(route.keyed && p === "SessionKey");
      });
      if (unknown.length > 0) {
        return Promise.reject(new TypeError(
          "VarnidoAPI: /" + name + " takes " +
          (route.params.length ? route.params.join(", ") : "no parameters") +
          (route.keyed ? " (and SessionKey)" : "") + "; not " + unknown.join(", ")));
      }
      var keyed = typeof route.keyed === "function" ? route.keyed(params) : route.keyed;
      return this.call("/" + name, params, Object.assign({}, options, { keyed: keyed }));
    };
  });

  function jsonp(baseUrl, path, params, timeout) {
    return new Promise(function (resolve, reject) {
      var doc = global.document;
      if (!doc) throw new TypeError("VarnidoAPI: needs a page (document) to add script elements to");

      var name = callbackPrefix + (++callbackCounter);
      var query = buildQuery(params);
      query.push("jsoncallback=" + name);
      var script = doc.createElement("script");
      var timer = null;
      var settled = false;

      function removeScript() {
        if (script.parentNode) script.parentNode.removeChild(script);
        script.onload = script.onerror = null;
      }
      function finish() {
        settled = true;
        clearTimeout(timer);
        delete global[name];
        removeScript();
      }

      global[name] = function (reply) {
        if (settled) return;
        finish();
        if (reply && reply.errorcode === "0") {
          resolve(reply);
        } else {
          var code = reply && typeof reply.errorcode === "string" ? reply.errorcode : "";
          var message = reply && typeof reply.message === "string" ? reply.message : "";
          reject(new VarnidoError("api", message || ("errorcode " + code), {
            path: path, code: code, reply: reply
          }));
        }
      };
      script.onerror = function () {
        if (settled) return;
        finish();
        reject(new VarnidoError("script", "VarnidoAPI: no reply from " + baseUrl + " for " + path +
                            "; " + SCRIPT_ERROR_CAUSES, { path: path }));
      };
      script.onload = function () {
        // The callback runs while the script runs, so before this.
        if (settled) return;
        finish();
        reject(new VarnidoError("script", "VarnidoAPI: the reply from " + baseUrl + " for " + path +
                            " did not call back; " + SCRIPT_ERROR_CAUSES, { path: path }));
      };
      timer = setTimeout(function () {
        if (settled) return;
        settled = true;
        // A reply may still come: it finds a callback that does nothing, and
        // its script element goes once it has loaded or failed.
        global[name] = noReplyWanted;
        script.onload = script.onerror = function () {
          delete global[name];
          removeScript();
        };
        reject(new VarnidoError("timeout", "VarnidoAPI: no reply from " + baseUrl + " for " + path +
                            " within " + timeout + " ms", { path: path }));
      }, timeout);

      script.async = true;
      script.src = baseUrl + path + "?" + query.join("&");
      (doc.head || doc.documentElement).appendChild(script);
    });
  }

  var api = {
    Client: Client,
    VarnidoError: VarnidoError,
    PATHS: PATHS,
    DEFAULT_BASE_URL: DEFAULT_BASE_URL,
    DEFAULT_TIMEOUT_MS: DEFAULT_TIMEOUT_MS,
    encodeValue: encodeTwice
  };
  global.VarnidoAPI = api;
  if (typeof module === "object" && module && module.exports) module.exports = api;
})(typeof globalThis !== "undefined" ? globalThis : this);
