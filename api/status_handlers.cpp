#include <cctype>

#include "api/handlers.h"
#include "api/varnido_api_server.h"

namespace {

// Items that hold secrets: reading them needs a session key even here,
// whatever the letter case of the name (block names are lower-cased).
bool IsSecretItem(const std::string& name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "remotepassword" || lower == "supportaccount";
}

}  // namespace

void ApiHandlers::VndChanged(evhttp_request* req, void* arg) {
  if (!arg) return;
  const CQueryParams params(req);
  const std::string name = params.Get("ConfName");
  if (name.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);
  CHTTPServer::SendCodeReply(req, "0", name + "success");
}

void ApiHandlers::QueryVndStatus(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  const std::string name = params.Get("ConfName");
  if (IsSecretItem(name) && RejectSessionKey(*server, params, req)) return;

  std::string value;
  if (!server->m_ConfTable.GetConfigString(name, value)) value.clear();
  CHTTPServer::SendCodeReply(req, "0", name + ":" + value + "success");
}
