// The demo page's behaviour. Every value from the server is shown with
// textContent: as text, never as markup.
(function () {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const STATUS_ITEMS = ["ListenPort", "LocalUserClientID", "UserClientState",
                        "SupportClientState", "ConnectionStatus", "SupportMode"];

  $("server").value = new URLSearchParams(location.search).get("server") ||
                      VarnidoAPI.DEFAULT_BASE_URL;

  function client() {
    return new VarnidoAPI.Client({
      baseUrl: $("server").value.trim(),
      sessionKey: () => $("session-key").value.trim(),
    });
  }

  function log(text, isError) {
    const line = document.createElement("div");
    line.textContent = new Date().toLocaleTimeString() + "  " + text;
    if (isError) line.className = "error";
    $("log").prepend(line);
  }

  function describe(error) {
    if (error && error.kind === "api") return "errorcode " + error.code + ": " + error.message;
    return error && error.message ? error.message : String(error);
  }

  // Runs one action of a button: logs its outcome, never throws.
  function action(buttonId, title, run) {
    $(buttonId).addEventListener("click", async () => {
      try {
        const result = await run();
        log(title + ": " + (result === undefined ? "done" : result));
      } catch (error) {
        log(title + ": " + describe(error), true);
      }
    });
  }

  const asText = (value) => (typeof value === "string" ? value : JSON.stringify(value));

  function fillTable(table, rows) {
    const body = table.tBodies[0];
    body.replaceChildren();
    for (const cells of rows) {
      const row = body.insertRow();
      cells.forEach((text, i) => {
        const cell = row.insertCell();
        cell.textContent = text;
        if (i === 1) cell.className = "value";
      });
    }
  }

  action("get-key", "apiGetSessionKey", async () => {
    const reply = await client().apiGetSessionKey({ SaltedServerSecureKey: $("salted").value.trim() });
    $("session-key").value = reply.SessionKey;
    return "key for " + reply.Expirs_in + " s periods";
  });

  action("show-status", "apiQueryVndStatus", async () => {
    const api = client();
    const rows = [];
    for (const name of STATUS_ITEMS) {
      const reply = await api.apiQueryVndStatus({ ConfName: name });
      // The message is the name, ":", the value and "success".
      rows.push([name, reply.message.slice(name.length + 1, -"success".length)]);
    }
    fillTable($("status"), rows);
    return rows.length + " items";
  });

  action("set-password", "apiConfig RemotePassword", async () => {
    const reply = await client().apiConfig({ ConfName: "RemotePassword", ConfValue: $("password").value });
    return reply.message;
  });

  action("read-password", "apiQueryConfig RemotePassword", async () => {
    const reply = await client().apiQueryConfig({ ConfName: "RemotePassword" });
    $("password-read").textContent = reply.data;
    return "read";
  });

  action("start-remote", "apiStartRemote", async () =>
    (await client().apiStartRemote({ RemoteID: $("remote-id").value.trim() })).message);

  action("stop-remote", "apiStopRemote", async () =>
    (await client().apiStopRemote({ RemoteID: $("remote-id").value.trim() })).message);

  action("system-init", "apiSystemInit", async () => {
    const reply = await client().apiSystemInit({
      Type: $("init-type").value,
      SupportAccount: $("support-account").value,
      SupportPassword: $("support-password").value,
      AgentName: $("agent-name").value,
      AgentSDKPassword: $("agent-password").value,
    });
    return reply.message;
  });

  action("list-items", "apiListAllConfig", async () => {
    const api = client();
    const list = await api.apiListAllConfig();
    const rows = [];
    for (const item of list.data) {
      let value;
      try {
        value = asText((await api.apiQueryConfig({ ConfName: item.ConfName })).data);
      } catch (error) {
        // An empty JSON item answers "not find config".
        value = error.kind === "api" && error.code === "4" ? "" : "(" + describe(error) + ")";
      }
      rows.push([item.ConfName, value, item.Readonly === "true" ? "yes" : "no", item.Description]);
    }
    fillTable($("items"), rows);
    return rows.length + " items";
  });
})();
