/*
 * Handlers of the configuration routes: set one item, read one item, and list every item. Each
 * reads the session key before it acts, and each sends exactly one reply, carrying errorcode "0"
 * on success.
 */
#include <json/value.h>

#include "api/handlers.h"
#include "api/varnido_api_server.h"
#include "host/json_text.h"

void ApiHandlers::Config(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  const std::string name = params.Get("ConfName");
  const std::string value = params.Get("ConfValue");
  if (RejectSessionKey(*server, params, req)) return;
  if (name.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);

  std::string message;
  // SetConfig fills message when it fails, and that text becomes the errorcode "4" reply.
  if (server->m_ConfTable.SetConfig(name, value, false, &message))
    return CHTTPServer::SendCodeReply(req, "0", name + " has been successfully set!");
  CHTTPServer::SendCodeReply(req, "4", message);
}

void ApiHandlers::QueryConfig(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  const std::string name = params.Get("ConfName");
  if (RejectSessionKey(*server, params, req)) return;
  if (name.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);

  // The reply is written straight from the item's text: the same bytes as
  // the object {"data": value, "errorcode": "0", "message": "success"}.
  CConfTable& table = server->m_ConfTable;
  std::string data;
  bool found;
  // A JSON item is copied as its raw JSON text; any other kind is read as text and appended by
  // AppendJsonString, so in both branches data ends up holding the value part of the reply.
  if (table.GetConfigKind(name) == CONF_KIND_JSON) {
    found = table.GetConfigJsonText(name, data);
  } else {
    std::string text;
    found = table.GetConfigString(name, text);
    AppendJsonString(data, text);
  }
  // found is false when the item could not be read in its kind, and then the partly built data is
  // discarded.
  if (!found) return CHTTPServer::SendCodeReply(req, "4", "not find config");
  CHTTPServer::SendTextReply(DataReplyJson(data), req);
}

void ApiHandlers::ListAllConfig(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  if (RejectSessionKey(*server, params, req)) return;

  // The items and their descriptions never change while the server runs,
  // so the reply is written once.
  if (server->m_sListReply.empty()) {
    // The key order written here matches the text that QueryConfig builds by hand, "data",
    // "errorcode", "message", so that the two routes agree.
    Json::Value reply(Json::objectValue);
    reply["errorcode"] = "0";
    reply["message"] = "success";
    Json::Value& data = reply["data"] = Json::Value(Json::arrayValue);
    server->m_ConfTable.ListConfig(data);
    // An empty m_sListReply means the reply is not built yet; the compact text of an object is
    // never empty, so the list is built only once.
    server->m_sListReply = CompactJson(reply);
  }
  CHTTPServer::SendTextReply(server->m_sListReply, req);
}
