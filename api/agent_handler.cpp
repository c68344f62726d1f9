#include "api/agent_lookup.h"
#include "api/handlers.h"
#include "api/varnido_api_server.h"
#include "config/command_channel.h"

void ApiHandlers::VerificationAgent(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  if (RejectSessionKey(*server, params, req)) return;
  const std::string agentName = params.Get("AgentName");
  const std::string authCode = params.Get("AuthCode");
  if (agentName.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidAgentName);
  if (authCode.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidAgentKey);

  const AgentLookupResult lookup =
      LookupAgentAccount(server->m_sAgentVerifyURL, "vendorID=", agentName, authCode);
  if (!lookup.confirmed)
    return CHTTPServer::SendCodeReply(req, "4", "Invalid Veritication:" + lookup.reply);
  // The account is stored before the caller hears of success, so that a
  // success always means the support client can read the account.
  if (!SetSupportAccount(server->m_ConfTable, lookup.account, lookup.account))
    return CHTTPServer::SendCodeReply(req, "4", kAccountNotStored);
  CHTTPServer::SendCodeReply(req, "0", "Veritication success");
}
