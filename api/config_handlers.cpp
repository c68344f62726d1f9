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

  CConfTable& table = server->m_ConfTable;
  Json::Value data;
  bool found;
  if (table.GetConfigKind(name) == CONF_KIND_JSON) {
    found = table.GetConfigJson(name, data);
  } else {
    std::string text;
    found = table.GetConfigString(name, text);
    data = text;
  }
  if (!found) return CHTTPServer::SendCodeReply(req, "4", "not find config");

  Json::Value reply(Json::objectValue);
  reply["errorcode"] = "0";
  reply["message"] = "success";
  reply["data"] = std::move(data);
  CHTTPServer::SendJsonReply(reply, req);
}

void ApiHandlers::ListAllConfig(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  if (RejectSessionKey(*server, params, req)) return;

  // The items and their descriptions never change while the server runs,
  // so the reply is written once.
  if (server->m_sListReply.empty()) {
    Json::Value reply(Json::objectValue);
    reply["errorcode"] = "0";
    reply["message"] = "success";
    Json::Value& data = reply["data"] = Json::Value(Json::arrayValue);
    server->m_ConfTable.ListConfig(data);
    server->m_sListReply = CompactJson(reply);
  }
  CHTTPServer::SendTextReply(server->m_sListReply, req);
}
