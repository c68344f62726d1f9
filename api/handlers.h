// The request handlers of the eleven routes. Each reads its parameters once,
// checks the session key (where the route needs one), then its parameters,
// does its work and sends exactly one reply. A handler called without its
// server object does nothing.
#pragma once

#include <string>

#include <json/value.h>

struct evhttp_request;
class CConfTable;

struct ApiHandlers {
  static void GetSessionKey(evhttp_request* req, void* arg);     // session_key_handler.cpp
  static void SystemInit(evhttp_request* req, void* arg);        // system_init_handler.cpp
  static void Config(evhttp_request* req, void* arg);            // config_handlers.cpp
  static void QueryConfig(evhttp_request* req, void* arg);
  static void ListAllConfig(evhttp_request* req, void* arg);
  static void QuitServer(evhttp_request* req, void* arg);        // remote_handlers.cpp
  static void StartRemote(evhttp_request* req, void* arg);
  static void StopRemote(evhttp_request* req, void* arg);
  static void VerificationAgent(evhttp_request* req, void* arg); // agent_handler.cpp
  static void VndChanged(evhttp_request* req, void* arg);        // status_handlers.cpp
  static void QueryVndStatus(evhttp_request* req, void* arg);
};

class CQueryParams;
class CVarnidoAPIServer;

// Checks the request's "SessionKey". When the key is rejected, replies
// errorcode "3" and returns true: the handler then stops.
bool RejectSessionKey(const CVarnidoAPIServer& server, const CQueryParams& params,
                      evhttp_request* req);

// Reply texts shared by several handlers.
extern const char kInvalidSessionKey[];  // "Invalid SessionKey!"
extern const char kInvalidParameters[];  // "Invalid parameters!"
extern const char kInvalidAgentName[];   // "Invalid parameters:AgentName!"
extern const char kInvalidAgentKey[];    // "Invalid parameters:AgentKey!"
// The vendor confirmed the agent, but its account does not fit the
// "SupportAccount" item, so the support client could not log in with it.
extern const char kAccountNotStored[];

// The member "State" of a client's state item as text: a string gives
// itself, a boolean "true" or "false"; anything else (absent, null, a
// number, an array, an object, an unreadable item) gives the empty text.
std::string ReadClientState(CConfTable& table, const std::string& item);

// Ends each client that runs through the package's process-ending program,
// pausing after each (150 ms after the support client, 200 ms after the user
// client) to let it go.
void EndRunningClients();

// True when the callback-window item holds a non-empty text whose decimal
// value is not 0; the handle is stored in *window.
bool ReadClientWindow(CConfTable& table, const std::string& item, uint32_t* window);
