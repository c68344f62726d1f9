#include <json/value.h>

#include "api/handlers.h"
#include "api/md5.h"
#include "api/varnido_api_server.h"

// A caller proves it knows the secret by sending the secret's MD5, and gets
// the key of the current window.
void ApiHandlers::GetSessionKey(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  const std::string salted = params.Get("SaltedServerSecureKey");
  if (server->m_bKeysRefused || salted.empty() ||
      salted != Md5Hex(server->m_sServerSecureKey))
    return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);

  Json::Value reply(Json::objectValue);
  reply["errorcode"] = "0";
  reply["message"] = "success";
  reply["SessionKey"] = server->MakeSessionKey(false);
  reply["Expirs_in"] = server->GetExpiresText();
  CHTTPServer::SendJsonReply(reply, req);
}
