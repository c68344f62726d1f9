#include <sys/time.h>

#include <event2/event.h>

#include <new>

#include "api/handlers.h"
#include "api/varnido_api_server.h"
#include "clients/processes.h"
#include "config/command_channel.h"
#include "host/events.h"
#include "host/log.h"
#include "platform/window.h"

namespace {

// The client command message (WM_USER + 4500); wParam is the command kind.
constexpr uint32_t kClientCommandMessage = 5524;

bool NotifyClientWindow(uint32_t window, int kind) {
  if (window == 0) return false;
  plat::PostWindowMessage(window, kClientCommandMessage, static_cast<uint32_t>(kind), 0);
  return true;
}

// The reply when no support client window is registered: why, as far as
// the client's own state tells.
void ReplyClientStateError(CConfTable& table, evhttp_request* req) {
  const std::string state = ReadClientState(table, "SupportClientState");
  const char* message = "not find supportclient!";
  if (state == "4")
    message = " supportclient agent or password is wrong, please init again";
  else if (state == "1")
    message = " supportclient init was not be successed , please init again";
  CHTTPServer::SendCodeReply(req, "6", message);
}

// Shared by start and stop: write the command, then tell the client.
void SendRemoteCommand(CVarnidoAPIServer* server, evhttp_request* req, int kind,
                       const std::string& remoteId, uint32_t window, bool hasWindow) {
  CConfTable& table = server->ConfTable();
  // A command that does not fit the item would reach the client cut and
  // unreadable: refuse it before anything is written or posted.
  if (SendSupportClientCommand(table, kind, remoteId) == CommandResult::kTooLong)
    return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);
  if (!hasWindow) return ReplyClientStateError(table, req);
  NotifyClientWindow(window, kind);
  CHTTPServer::SendCodeReply(req, "0", "success");
}

}  // namespace

void ApiHandlers::StartRemote(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  const std::string remoteId = params.Get("RemoteID");
  if (RejectSessionKey(*server, params, req)) return;
  if (remoteId.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);

  int32_t window = 0;
  const bool hasWindow =
      server->m_ConfTable.GetConfigNumber("SupportClientCallBackWin", window) && window != 0;
  SendRemoteCommand(server, req, SUPPORT_CMD_CONNECT, remoteId, static_cast<uint32_t>(window),
                    hasWindow);
}

void ApiHandlers::StopRemote(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  if (RejectSessionKey(*server, params, req)) return;
  const std::string remoteId = params.Get("RemoteID");
  if (remoteId.empty()) return CHTTPServer::SendCodeReply(req, "2", kInvalidParameters);

  uint32_t window = 0;
  const bool hasWindow = ReadClientWindow(server->m_ConfTable, "SupportClientCallBackWin", &window);
  SendRemoteCommand(server, req, SUPPORT_CMD_CLOSEREMOTE, remoteId, window, hasWindow);
}

void ApiHandlers::QuitServer(evhttp_request* req, void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  const CQueryParams params(req);
  if (RejectSessionKey(*server, params, req)) return;

  CConfTable& table = server->m_ConfTable;
  SendSupportClientCommand(table, SUPPORT_CMD_EXIT, "");
  SendUserClientExit(table, "");

  // A client that can be told to exit gets time to do so; one without a
  // window is ended through the package's process-ending program.
  bool allTold = true;
  uint32_t window = 0;
  if (ReadClientWindow(table, "SupportClientCallBackWin", &window)) {
    plat::PostWindowMessage(window, kClientCommandMessage, SUPPORT_CMD_EXIT, 0);
  } else {
    allTold = false;
    StopSupportClient();
  }
  if (ReadClientWindow(table, "UserClientCallBackWin", &window)) {
    plat::PostWindowMessage(window, kClientCommandMessage, SUPPORT_CMD_EXIT, 0);
  } else {
    allTold = false;
    StopUserClient();
  }

  const timeval delay = allTold ? timeval{5, 500000} : timeval{0, 500000};
  // An earlier quit's timer stays armed: whichever fires first ends the loop.
  if (server->m_pServerQuitTimer)
    server->m_RetiredQuitTimers.push_back(std::move(server->m_pServerQuitTimer));
  server->m_pServerQuitTimer.reset(new (std::nothrow) CTimerEvent(
      server->m_pBase, &delay, &CVarnidoAPIServer::OnServerQuitTimer, server));
  if (!server->m_pServerQuitTimer) {
    WriteLog("Failed to new m_pServerQuitTimer, quit immediately\n");
    EndRunningClients();
    if (server->m_pBase) event_base_loopbreak(server->m_pBase);
  }
  CHTTPServer::SendCodeReply(req, "0", "success");
}

void CVarnidoAPIServer::OnServerQuitTimer(void* arg) {
  auto* server = static_cast<CVarnidoAPIServer*>(arg);
  if (!server) return;
  EndRunningClients();
  if (server->m_pBase) event_base_loopbreak(server->m_pBase);
}
