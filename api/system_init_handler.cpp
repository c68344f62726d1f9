/*
 * Serves /apiSystemInit. When the package is already initialised and each wanted client is ready,
 * it replies at once; otherwise it stops the clients. It then picks the support account from the
 * request, from the stored agent details or from the vendor look-up. Next it resets the table,
 * stores the account and starts the wanted clients, user client first. g_bSystemInit becomes true
 * only when every step has succeeded.
 */
#include "api/agent_lookup.h"
#include "api/handlers.h"
#include "api/varnido_api_server.h"
#include "clients/agent_info.h"
#include "clients/client_start.h"
#include "clients/processes.h"
#include "config/command_channel.h"
#include "platform/process.h"

namespace {

constexpr unsigned kPauseAfterStopBoth = 200;

// A client counts as initialised when it has registered its callback window
// and reports the state "2".
bool ClientReady(CConfTable& table, const char* windowItem, const char* stateItem) {
  uint32_t window = 0;
  const bool hasWindow = ReadClientWindow(table, windowItem, &window);
  // A client needs both conditions: state "2" together with a registered non-zero window.
  return ReadClientState(table, stateItem) == "2" && hasWindow;
}

}  // namespace

void ApiHandlers::SystemInit(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  if (RejectSessionKey(*server, params, req)) return;

  const std::string type = params.Get("Type");
  // An empty Type selects both clients, "Support" selects only the support client, "Client"
  // selects only the user client, and any other text selects neither.
  const bool withSupport = type.empty() || type == "Support";
  const bool withUser = type.empty() || type == "Client";
  CConfTable& table = server->m_ConfTable;

  // Every reply but success leaves the package not initialised.
  auto fail = [req](const char* code, const std::string& message) {
    g_bSystemInit = false;
    CHTTPServer::SendCodeReply(req, code, message);
  };

  if (g_bSystemInit) {
    const bool supportReady =
        !withSupport || ClientReady(table, "SupportClientCallBackWin", "SupportClientState");
    const bool userReady =
        !withUser || ClientReady(table, "UserClientCallBackWin", "UserClientState");
    if (supportReady && userReady) return CHTTPServer::SendCodeReply(req, "0", "has be initialized");
    // Both clients are stopped even when only one was wanted, and the flag is cleared before the
    // pause.
    StopSupportClient();
    StopUserClient();
    g_bSystemInit = false;
    plat::SleepMs(kPauseAfterStopBoth);
  } else {
    // When the package is not initialised, any client left running from an earlier start is ended
    // before the new start.
    EndRunningClients();
  }

  std::string accountName, accountPassword;
  if (withSupport) {
    const std::string supportAccount = params.Get("SupportAccount");
    const std::string supportPassword = params.Get("SupportPassword");
    // An explicit account and password take priority and skip the agent look-up; both must be
    // non-empty.
    if (!supportAccount.empty() && !supportPassword.empty()) {
      accountName = supportAccount;
      accountPassword = supportPassword;
      WriteSupportInfo(accountName, accountPassword);
    } else {
      const std::string agentName = params.Get("AgentName");
      const std::string sdkPassword = params.Get("AgentSDKPassword");
      if (agentName.empty()) return fail("2", kInvalidAgentName);
      if (sdkPassword.empty()) return fail("2", kInvalidAgentKey);
      // The stored account is reused only when the same agent name and SDK password were given
      // last time; otherwise the vendor is asked.
      if (IsSameAgent(agentName, sdkPassword)) ReadAgentAccount(accountName, accountPassword);
      if (accountName.empty() || accountPassword.empty()) {
        const AgentLookupResult lookup =
            LookupAgentAccount(server->m_sAgentInitURL, "companyName=", agentName, sdkPassword);
        if (!lookup.confirmed) return fail("4", "Invalid Veritication:" + lookup.reply);
        // The vendor returns one account text, which serves as both the login name and the
        // password.
        accountName = accountPassword = lookup.account;
        WriteAgentInfo(agentName, sdkPassword, accountName, accountPassword);
      }
    }
  }

  // The table is reset before the account is stored, so the reset cannot wipe the new account.
  ResetForInit(table, server->GetPort());
  // The support client logs in with this account; one that does not fit the
  // item would reach it cut, so the initialisation stops here instead.
  if (!SetSupportAccount(table, accountName, accountPassword)) return fail("4", kAccountNotStored);

  std::string error;
  if (withUser && !StartUserClient(error)) return fail("4", error);
  // Distinct codes tell the caller which start failed: "4" for the user client and "5" for the
  // support client.
  if (withSupport && !StartSupportClient(error)) return fail("5", error);
  g_bSystemInit = true;
  CHTTPServer::SendCodeReply(req, "0", "success");
}
