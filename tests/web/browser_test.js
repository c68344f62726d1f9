// The cases of varnido-api.js against the real server, reported into the
// page (window.report) for browser_test.py, which calls runMain() and, on a
// fresh load, runQuit().
import "/web/varnido-api.js?as-module";

const moduleAPI = globalThis.VarnidoAPI;
const { Client, VarnidoError } = moduleAPI;
const given = new URLSearchParams(location.search);
const server = given.get("server");
const key = given.get("key");
const salted = given.get("salted");
const port = given.get("port");

window.report = [];
window.lastStored = {};
let uncaught = 0;
window.addEventListener("error", () => { uncaught += 1; });

function check(name, ok, detail = "") {
  window.report.push({ name, ok: !!ok, detail: ok ? "" : String(detail) });
  const row = document.querySelector("#report tbody").insertRow();
  row.insertCell().textContent = ok ? "ok" : "FAIL";
  row.cells[0].className = ok ? "ok" : "fail";
  row.insertCell().textContent = name;
  row.insertCell().textContent = ok ? "" : String(detail);
}

const show = (value) => {
  try { return JSON.stringify(value); } catch (e) { return String(value); }
};

// What a call gives: the reply, or the error it rejected with.
async function settled(promise) {
  try {
    return await promise;
  } catch (error) {
    return error;
  }
}

async function expectApiError(name, promise, code, message) {
  const error = await settled(promise);
  check(name, error instanceof VarnidoError && error.kind === "api" && error.code === code &&
        error.message === message && error.reply && error.reply.errorcode === code,
        show({ kind: error.kind, code: error.code, message: error.message }));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, seconds = 10) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await what();
    if (value || Date.now() > deadline) return value;
    await sleep(100);
  }
}

// Calls still waiting for a reply: their script elements and callbacks. A
// call to the listener that never answers stays so after its timeout.
const pendingScripts = (except = "\0") => [...document.querySelectorAll("script")]
  .filter((s) => s.src.includes("jsoncallback=") && !s.src.startsWith(except));
const callbackGlobals = (except = "\0") => {
  const kept = pendingScripts().filter((s) => s.src.startsWith(except))
    .map((s) => new URL(s.src).searchParams.get("jsoncallback"));
  return Object.keys(window).filter((k) => k.startsWith("__varnido_") && !kept.includes(k));
};

// Values that one encoding, or none, would lose or change. RemotePassword
// takes 1 to 32 bytes.
const VALUES = [
  "a b", " leading and trailing ", 'say "hi"', "it's", "<script>alert(1)</script>",
  "a+b", "a&b=c", "100%", "%41%2B%20", "#frag?q=1/x", "back\\slash`^|{}[]~",
  "éàü€日本語", "😀 emoji", 'a"b<script>é€+ &=%',
];

async function loading() {
  check("the client loads as a classic script",
        window.classicAPI && typeof window.classicAPI.Client === "function");
  check("the client loads as an ES module (a copy of its own)",
        typeof Client === "function" && moduleAPI !== window.classicAPI);
  const classic = new window.classicAPI.Client({ baseUrl: server });
  const reply = await settled(classic.apiVndChanged({ ConfName: "X" }));
  check("the classic copy calls the server", reply.message === "Xsuccess",
        show(reply));
}

async function withoutKey(api) {
  check("ListenPort reads empty before system initialisation",
        (await api.apiQueryVndStatus({ ConfName: "ListenPort" })).message === "ListenPort:success");

  const got = await api.apiGetSessionKey({ SaltedServerSecureKey: salted });
  check("apiGetSessionKey with the salted secret",
        got.SessionKey === key && got.Expirs_in === "7200" && got.message === "success", show(got));
  await expectApiError("apiGetSessionKey with a wrong salted secret",
                       api.apiGetSessionKey({ SaltedServerSecureKey: salted.toUpperCase() }),
                       "2", "Invalid parameters!");

  const keyless = new Client({ baseUrl: server });
  await expectApiError("a keyed path without a key is rejected", keyless.apiListAllConfig(),
                       "3", "Invalid SessionKey!");
  await expectApiError("a secret item's status without a key is rejected",
                       keyless.apiQueryVndStatus({ ConfName: "RemotePassword" }),
                       "3", "Invalid SessionKey!");
  await expectApiError("a keyed path with a wrong key is rejected",
                       new Client({ baseUrl: server, sessionKey: "0".repeat(32) })
                         .apiQueryConfig({ ConfName: "RemotePassword" }),
                       "3", "Invalid SessionKey!");

  const changed = await api.apiVndChanged({ ConfName: "a b&c=d <é>" });
  check("apiVndChanged with a name of blanks, & and =", changed.message === "a b&c=d <é>success",
        show(changed));
  await expectApiError("apiVndChanged without ConfName", api.apiVndChanged(), "2",
                       "Invalid parameters!");
  await expectApiError("an unknown path", api.call("/apiNoSuchPath", { x: "1" }), "1",
                       "Un-implemented methods!");
  const typo = await settled(api.apiConfig({ confName: "RemotePassword" }));
  check("a parameter name that the path does not take is refused before sending",
        typo instanceof TypeError && /ConfName, ConfValue/.test(typo.message), show(typo.message));
}

// A script element of the page's own, as a page without the client makes
// one: resolves "load" or "error".
function rawScript(src) {
  return new Promise((resolve) => {
    const script = document.createElement("script");
    script.onload = () => { script.remove(); resolve("load"); };
    script.onerror = () => { script.remove(); resolve("error"); };
    script.src = src;
    document.head.appendChild(script);
  });
}

// The traps that the client avoids, shown with hand-made calls.
async function traps() {
  const replies = [];
  window.trapCallback = (reply) => replies.push(reply);
  const once = (params) => server + "/apiConfig?" + new URLSearchParams({
    ConfName: "RemotePassword", SessionKey: key, jsoncallback: "trapCallback", ...params });

  let outcome = await rawScript(once({ ConfValue: "a b" }));
  check("trap: a value encoded once with a blank loses the callback, and the page sees an error event",
        outcome === "error" && replies.length === 0, show({ outcome, replies }));
  outcome = await rawScript(server + "/apiConfig?ConfName=RemotePassword&ConfValue=a%2Bb" +
                            "&SessionKey=" + key + "&jsoncallback=trapCallback");
  const read = await settled(new Client({ baseUrl: server, sessionKey: key })
    .apiQueryConfig({ ConfName: "RemotePassword" }));
  check("trap: a%2Bb encoded once is stored as a blank, with success",
        outcome === "load" && replies.length === 1 && replies[0].errorcode === "0" && read.data === "a b",
        show({ outcome, replies, read: read.data }));

  window.trap1 = (reply) => replies.push(reply);
  outcome = await rawScript(server + "/apiVndChanged?ConfName=X&jsoncallback=trap-1");
  check("trap: the callback name loses other characters (trap-1 calls trap1)",
        outcome === "load" && replies.length === 2, show({ outcome, replies }));
  outcome = await rawScript(server + "/apiVndChanged?ConfName=X&JSONCALLBACK=trapCallback");
  check("the callback parameter's name in any letter case", replies.length === 3, show(replies));
  outcome = await rawScript(server + "/apiVndChanged?ConfName=X&callback=trapCallback");
  check("trap: jQuery's callback= is not the callback parameter",
        outcome === "error" && replies.length === 3, show({ outcome, replies }));

  const fetched = await settled(fetch(server + "/apiVndChanged?ConfName=X"));
  check("trap: fetch() cannot read a reply (no CORS)", fetched instanceof TypeError,
        show(fetched && fetched.message));
  delete window.trapCallback;
  delete window.trap1;
}

async function keyForms() {
  const plain = new Client({ baseUrl: server, sessionKey: key });
  check("the session key as a text", (await plain.apiListAllConfig()).data.length === 14);
  const fromFunction = new Client({ baseUrl: server, sessionKey: () => key });
  check("the session key from a function",
        (await fromFunction.apiQueryConfig({ ConfName: "CallBackMsg" })).data === "");
  const fromSalted = new Client({ baseUrl: server }).useSaltedSecret(salted);
  check("the session key from the salted secret",
        (await fromSalted.apiQueryConfig({ ConfName: "CallBackMsg" })).errorcode === "0");
  const failing = new Client({ baseUrl: server, sessionKey: async () => { throw new Error("no back end"); } });
  const error = await settled(failing.apiListAllConfig());
  check("a key function that fails rejects with kind key",
        error instanceof VarnidoError && error.kind === "key" && /no back end/.test(error.message),
        show(error.message));
}

async function configuration(api) {
  const list = await api.apiListAllConfig();
  const names = list.data.map((item) => item.ConfName);
  check("apiListAllConfig lists the 14 items in order",
        names.length === 14 && names[0] === "CallBackMsg" && names[13] === "UserClientState",
        show(names));
  const mode = list.data.find((item) => item.ConfName === "SupportMode");
  check("the SupportMode description's bytes A1 A2 read as two U+FFFD in a UTF-8 page",
        mode.Description === "Support Run Mode, normal\uFFFD\uFFFDplugin\uFFFD\uFFFDsdk",
        show(mode.Description));

  for (const value of VALUES) {
    const set = await settled(api.apiConfig({ ConfName: "RemotePassword", ConfValue: value }));
    const read = await settled(api.apiQueryConfig({ ConfName: "RemotePassword" }));
    const status = await settled(api.apiQueryVndStatus({ ConfName: "RemotePassword" }));
    check("RemotePassword " + show(value) + " stored and read back exactly",
          set.message === "RemotePassword has been successfully set!" &&
          read.data === value && status.message === "RemotePassword:" + value + "success",
          show({ set: set.message, read: read.data, status: status.message }));
  }
  window.lastStored.RemotePassword = VALUES[VALUES.length - 1];

  const many = await Promise.all(VALUES.map((value) => api.apiVndChanged({ ConfName: value })));
  check("parallel calls each get their own reply",
        many.every((reply, i) => reply.message === VALUES[i] + "success"), show(many));

  await expectApiError("apiConfig of a value over 32 bytes",
                       api.apiConfig({ ConfName: "RemotePassword", ConfValue: "x".repeat(33) }),
                       "4", "Invalid config value!");
  await expectApiError("apiConfig of a read-only item",
                       api.apiConfig({ ConfName: "ListenPort", ConfValue: "1" }),
                       "4", "Can not change readonly item!");
  await expectApiError("apiQueryConfig without ConfName", api.apiQueryConfig({ ConfName: "" }),
                       "2", "Invalid parameters!");
  const number = await api.apiConfig({ ConfName: "CallBackMsg", ConfValue: 5524 });
  check("a number as a value", number.message === "CallBackMsg has been successfully set!",
        show(number));
}

// Reaches the vendor's look-up stand-in; browser_test.py reads what arrived.
const AGENT = { AgentName: "acme & co #1", AuthCode: "c+d=e%é" };

async function clients(api) {
  await expectApiError("apiSystemInit for the support client without an agent",
                       api.apiSystemInit({ Type: "Support" }), "2", "Invalid parameters:AgentName!");
  const account = { name: 'a "b" &+', pwd: "<p>%é" };
  const init = await settled(api.apiSystemInit({
    SupportAccount: account.name, SupportPassword: account.pwd,
  }));
  check("apiSystemInit starts both clients", init.errorcode === "0" && init.message === "success",
        show(init));
  const stored = await settled(api.apiQueryConfig({ ConfName: "SupportAccount" }));
  check("the support account arrives exactly",
        stored.data && stored.data.name === account.name && stored.data.pwd === account.pwd,
        show(stored));
  window.lastStored.SupportAccount = account;
  const listen = await api.apiQueryVndStatus({ ConfName: "ListenPort" });
  check("ListenPort after system initialisation", listen.message === "ListenPort:" + port + "success",
        show(listen));

  const window_ = await until(async () =>
    (await settled(api.apiQueryConfig({ ConfName: "SupportClientCallBackWin" }))).data);
  check("the support client registered its window", !!window_);
  const ready = await until(async () => {
    const states = await Promise.all(["SupportClientState", "UserClientState"].map(
      (name) => settled(api.apiQueryConfig({ ConfName: name }))));
    return states.every((state) => state.data && state.data.State === "2");
  });
  check("both clients report the state 2", ready);
  const again = await settled(api.apiSystemInit({
    SupportAccount: account.name, SupportPassword: account.pwd,
  }));
  check("a second apiSystemInit finds them initialised",
        again.errorcode === "0" && again.message === "has be initialized", show(again));

  const remote = "123 456&x=%é";
  const start = await settled(api.apiStartRemote({ RemoteID: remote }));
  check("apiStartRemote reaches the support client", start.message === "success", show(start));
  const connected = await until(async () => {
    const status = await settled(api.apiQueryConfig({ ConfName: "ConnectionStatus" }));
    return status.data && status.data.Status === "connected" ? status.data : null;
  });
  check("the support client connects to the RemoteID as given",
        connected && connected.RemoteID === remote, show(connected));
  const stop = await settled(api.apiStopRemote({ RemoteID: remote }));
  check("apiStopRemote reaches the support client", stop.message === "success", show(stop));
  const closed = await until(async () => {
    const status = await settled(api.apiQueryConfig({ ConfName: "ConnectionStatus" }));
    return status.data && status.data.Status === "closed" ? status.data : null;
  });
  check("the support client closes the session", closed && closed.RemoteID === remote, show(closed));
  await expectApiError("apiStartRemote without RemoteID", api.apiStartRemote(), "2",
                       "Invalid parameters!");

  const verified = await settled(api.apiVerificationAgent(AGENT));
  check("apiVerificationAgent with the look-up stand-in",
        verified.message === "Veritication success", show(verified));
  await expectApiError("apiVerificationAgent without AuthCode",
                       api.apiVerificationAgent({ AgentName: "acme" }),
                       "2", "Invalid parameters:AgentKey!");
  window.lastStored.SupportAccount = { name: "svc01", pwd: "svc01" };
  window.lastAgent = AGENT;
}

async function failures() {
  const closed = new Client({ baseUrl: given.get("closed") });
  let started = performance.now();
  let error = await settled(closed.apiQueryVndStatus({ ConfName: "ListenPort" }));
  let took = performance.now() - started;
  check("nothing listening: a script error at once, listing the causes",
        error instanceof VarnidoError && error.kind === "script" && took < 3000 &&
        /not running/.test(error.message) && /Local Network Access/.test(error.message),
        show({ kind: error.kind, took, message: error.message }));

  const named = (host) => new Client({ baseUrl: server.replace("127.0.0.1", host) });
  const local = await settled(named("localhost").apiVndChanged({ ConfName: "X" }));
  check("the server by the name localhost", local.message === "Xsuccess", show(local));
  const reached = await rawScript(given.get("late").replace("127.0.0.1", "rebound.example.test") +
                                  "/tests/web/empty.js");
  check("the browser reaches 127.0.0.1 by the name rebound.example.test", reached === "load", reached);
  error = await settled(named("rebound.example.test").apiVndChanged({ ConfName: "X" }));
  check("another name pointed at 127.0.0.1: refused by the server, a script error",
        error instanceof VarnidoError && error.kind === "script" && /host name/.test(error.message),
        show({ kind: error.kind, message: error.message }));

  const silent = new Client({ baseUrl: given.get("silent"), timeout: 1000 });
  started = performance.now();
  error = await settled(silent.apiQueryVndStatus({ ConfName: "ListenPort" }));
  took = performance.now() - started;
  check("a listener that never answers: a timeout",
        error instanceof VarnidoError && error.kind === "timeout" && took >= 990 && took < 5000,
        show({ kind: error.kind, took, message: error.message }));

  check("the call that timed out still waits, on a callback that does nothing",
        pendingScripts().length === 1 && callbackGlobals(given.get("silent")).length === 0 &&
        callbackGlobals().length === 1 && window[callbackGlobals()[0]]() === undefined,
        show(callbackGlobals()));

  const late = new Client({ baseUrl: given.get("late"), timeout: 300 });
  const before = uncaught;
  error = await settled(late.call("/late", { ms: "1200" }));
  check("a late reply: the call has timed out", error.kind === "timeout", show(error.message));
  const silent_ = given.get("silent");
  const gone = await until(() => pendingScripts(silent_).length === 0 &&
                                 callbackGlobals(silent_).length === 0, 5);
  check("a late reply lands on a no-op and is then cleaned up",
        gone && uncaught === before,
        show({ scripts: pendingScripts(silent_).length, globals: callbackGlobals(silent_), uncaught }));
}

window.runMain = async () => {
  const api = new Client({ baseUrl: server, sessionKey: async () => key });
  for (const group of [loading, () => withoutKey(api), traps, keyForms, () => configuration(api),
                       () => clients(api), failures]) {
    try {
      await group();
    } catch (error) {
      check("cases of " + (group.name || "a group") + " ran", false,
            show(error && error.message) + " " + show(error && error.stack));
    }
  }
  const silent = given.get("silent");
  check("no callback or script element is left behind",
        pendingScripts(silent).length === 0 && callbackGlobals(silent).length === 0,
        show({ scripts: pendingScripts(silent).length, globals: callbackGlobals(silent) }));
  document.getElementById("summary").textContent =
    window.report.filter((c) => !c.ok).length + " failed of " + window.report.length;
  return window.report.length;
};

window.runQuit = async () => {
  const api = new Client({ baseUrl: server, sessionKey: key });
  const quit = await settled(api.apiQuitServer());
  check("apiQuitServer", quit.errorcode === "0" && quit.message === "success", show(quit));
  const error = await until(async () => {
    const result = await settled(api.apiQueryVndStatus({ ConfName: "ListenPort" }));
    return result instanceof VarnidoError && result.kind === "script" ? result : null;
  }, 15);
  check("after quitting, calls end in a script error", !!error);
};

window.testsReady = true;
