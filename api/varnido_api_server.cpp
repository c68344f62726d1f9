/*
 * Defines the shared reply texts, the initialisation flag and the route table, and builds the
 * server from the settings file. The constructor reads the secret and the key period, builds the
 * two look-up URLs and registers every route, but it does this only when the HTTP listener exists.
 * Handlers read this state through their friend access.
 */
#include "api/varnido_api_server.h"

#include <event2/http.h>

#include <cstdio>

#include "api/handlers.h"
#include "host/events.h"
#include "host/log.h"
#include "host/settings.h"
#include "platform/paths.h"

bool g_bSystemInit = false;

const char kInvalidSessionKey[] = "Invalid SessionKey!";
const char kInvalidParameters[] = "Invalid parameters!";
const char kInvalidAgentName[] = "Invalid parameters:AgentName!";
const char kInvalidAgentKey[] = "Invalid parameters:AgentKey!";
const char kAccountNotStored[] = "Support account too long to store!";

namespace {

// The session key period in seconds, used when the setting gives a value below 1.
constexpr int32_t kDefaultSessionKeyExpire = 7200;
constexpr const char* kLookupPath = "/ktapi/GetServicerForSDK.php";
// Names that never resolve, so that nothing leaves the machine until an
// operator configures the vendor's hosts.
constexpr const char* kDefaultAgentInitHost = "agent-init.varnido.invalid";
constexpr const char* kDefaultAgentVerifyHost = "agent-verify.varnido.invalid";

struct Route {
  const char* path;
  void (*handler)(evhttp_request*, void*);
};

// Each path is passed to AddRoute together with this server as the handler's argument.
const Route kRoutes[] = {
    {"/apiGetSessionKey", &ApiHandlers::GetSessionKey},
    {"/apiSystemInit", &ApiHandlers::SystemInit},
    {"/apiConfig", &ApiHandlers::Config},
    {"/apiQueryConfig", &ApiHandlers::QueryConfig},
    {"/apiListAllConfig", &ApiHandlers::ListAllConfig},
    {"/apiQuitServer", &ApiHandlers::QuitServer},
    {"/apiStartRemote", &ApiHandlers::StartRemote},
    {"/apiStopRemote", &ApiHandlers::StopRemote},
    {"/apiVerificationAgent", &ApiHandlers::VerificationAgent},
    {"/apiVndChanged", &ApiHandlers::VndChanged},
    {"/apiQueryVndStatus", &ApiHandlers::QueryVndStatus},
};

std::string LookupURL(const char* key, const char* defaultHost) {
  std::string host = ReadSetting(kSettingsSection, key, GetConfPath());
  if (host.empty()) host = defaultHost;
  return "http://" + host + kLookupPath;
}

}  // namespace

CVarnidoAPIServer::CVarnidoAPIServer(event_base* base, uint16_t port)
    : CHTTPServer(base, port) {
  // When m_pHttp is null, no settings are read and no routes are added, so the server answers
  // nothing.
  if (!m_pHttp) return;
  const ServerSecret secret = ReadServerSecret(GetConfPath());
  m_sServerSecureKey = secret.secret;
  // A refused secret makes every session key check fail, and GetSessionKey refuses to issue a key.
  m_bKeysRefused = secret.kind == ServerSecret::kRefused;
  if (secret.kind != ServerSecret::kSecret) {
    // Said where an operator looks: the log, and the console when there is one.
    WriteLog("%s\n", secret.why.c_str());
    std::fprintf(stderr, "VarnidoAPIServer: %s\n", secret.why.c_str());
  }
  m_nSessionKeyExpire =
      ParseDecimalClamped(ReadSetting(kSettingsSection, "SessionKeyExpire", GetConfPath()));
  if (m_nSessionKeyExpire < 1) m_nSessionKeyExpire = kDefaultSessionKeyExpire;
  m_sAgentInitURL = LookupURL("AgentInitHost", kDefaultAgentInitHost);
  m_sAgentVerifyURL = LookupURL("AgentVerifyHost", kDefaultAgentVerifyHost);
  // The flag is cleared again here, so a new server always starts out not initialised.
  g_bSystemInit = false;
  for (const Route& route : kRoutes) AddRoute(route.path, route.handler);
}

CVarnidoAPIServer::~CVarnidoAPIServer() {
  // A pending quit timer goes first; the table and the listener follow with
  // the members and the base.
  m_pServerQuitTimer.reset();
  m_RetiredQuitTimers.clear();
}
