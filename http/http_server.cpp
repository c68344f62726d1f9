#include "http/http_server.h"

#include <algorithm>
#include <cstdio>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include "host/log.h"
#include "host/settings.h"
#include "http/connection_guard.h"
#include "http/host_check.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"

namespace {

constexpr int kFallbackPorts = 10;
constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr const char* kAllInterfacesAddress = "0.0.0.0";
constexpr const char* kListenToAllPortsKey = "ListenToAllPorts";
constexpr const char* kAllowedHostsKey = "AllowedHosts";
constexpr const char* kPidFileName = "VarnidoAPIServer.pid";
// A handler that runs longer than this has held the loop: the other
// connections' timers are put right afterwards.
constexpr auto kLoopHeldThreshold = std::chrono::seconds(1);

// Limits that no API caller comes near (the longest legitimate request is a
// GET of a few hundred bytes): a request over them is refused by the
// library, so a client cannot make the server buffer without end or hold a
// connection open forever.
constexpr ev_ssize_t kMaxHeadersSize = 16 * 1024;
constexpr ev_ssize_t kMaxBodySize = 16 * 1024;
constexpr int kIdleTimeoutSeconds = 30;

std::string PidFilePath() { return GetModuleDir() + kPidFileName; }

void DeletePidFile() { plat::RemoveFile(PidFilePath()); }

void WritePidFile(uint16_t port) {
  FILE* file = std::fopen(PidFilePath().c_str(), "w");
  if (!file) return;
  std::fprintf(file, "PID=%u\nPORT=%u\n",
               static_cast<unsigned>(plat::CurrentProcessId()),
               static_cast<unsigned>(port));
  std::fclose(file);
}

// The library's own warnings (a failed accept, a broken connection) go to
// the log, a few at a time, never to the standard error stream.
void OnLibraryLog(int severity, const char* message) {
  static CLogRateLimit limit(20, std::chrono::minutes(1));
  if (severity < EVENT_LOG_WARN) return;
  unsigned heldBack = 0;
  if (!limit.Allow(&heldBack)) return;
  WriteLog("libevent: %s (%u lines held back)\n",
           EscapeForLog(message ? message : "").c_str(), heldBack);
}

// The connection cap leaves room below the descriptor limit: the log, the
// settings and credentials files, new shared blocks and starting a client
// all need descriptors of their own, even while callers hold many.
CConnectionGuard::Limits ConnectionLimits() {
  CConnectionGuard::Limits limits;
  const size_t descriptors = plat::OpenFileLimit();
  const size_t reserve = std::min<size_t>(64, descriptors / 2);
  limits.maxConnections = std::max<size_t>(
      1, std::min(limits.maxConnections, descriptors - reserve));
  return limits;
}

void HandleUnrouted(evhttp_request* req, void* server) {
  static_cast<CHTTPServer*>(server)->HandleRequest(req);
}

}  // namespace

void CHTTPServer::OnUnroutedRequest(evhttp_request* req, void* arg) {
  CHTTPServer* server = static_cast<CHTTPServer*>(arg);
  if (server) server->Serve(req, &HandleUnrouted, server);
}

void CHTTPServer::OnRoutedRequest(evhttp_request* req, void* arg) {
  const BoundRoute* route = static_cast<const BoundRoute*>(arg);
  route->server->Serve(req, route->handler, route->server);
}

void CHTTPServer::AddRoute(const char* path, RouteHandler handler) {
  if (!m_pHttp) return;
  m_Routes.push_back(std::unique_ptr<BoundRoute>(new BoundRoute{this, handler}));
  evhttp_set_cb(m_pHttp, path, &CHTTPServer::OnRoutedRequest, m_Routes.back().get());
}

void CHTTPServer::Serve(evhttp_request* req, RouteHandler handler, void* arg) {
  if (!AdmitRequest(req)) return;
  // The connection's bufferevent outlives the request (the guard holds a
  // reference), so it can be named after the handler has replied.
  evhttp_connection* evcon = evhttp_request_get_connection(req);
  bufferevent* bev = evcon ? evhttp_connection_get_bufferevent(evcon) : nullptr;
  const auto start = CConnectionGuard::Clock::now();
  handler(req, arg);
  const auto held = CConnectionGuard::Clock::now() - start;
  if (held >= kLoopHeldThreshold) {
    // Every timer armed from here on must count from now, not from before
    // the handler; the connections' existing timers ran out meanwhile.
    event_base_update_cache_time(m_pBase);
    m_pConnections->OnLoopHeld(held, kIdleTimeoutSeconds);
  }
  m_pConnections->OnReplied(bev);
}

bool CHTTPServer::AdmitRequest(evhttp_request* req) {
  const char* host = evhttp_find_header(evhttp_request_get_input_headers(req), "Host");
  if (IsAllowedHost(host, m_AllowedHosts)) return true;
  unsigned heldBack = 0;
  if (m_RefusedHostLog.Allow(&heldBack))
    WriteLog("Request for Host \"%s\" refused (%u earlier refusals not logged)\n",
             EscapeForLog(host).c_str(), heldBack);
  static const char kBody[] = "Host not allowed\n";
  evbuffer* body = evhttp_request_get_output_buffer(req);
  evkeyvalq* headers = evhttp_request_get_output_headers(req);
  evhttp_add_header(headers, "Content-Type", "text/plain");
  evhttp_add_header(headers, "X-Content-Type-Options", "nosniff");
  evhttp_add_header(headers, "Connection", "close");
  if (body) evbuffer_add(body, kBody, sizeof kBody - 1);
  evhttp_send_reply(req, 403, "Forbidden", nullptr);
  return false;
}

CHTTPServer::CHTTPServer(event_base* base, uint16_t port) {
  DeletePidFile();
  m_pBase = base;
  if (!m_pBase) return;
  m_nPort = port != 0 ? port : kDefaultPort;

  m_pHttp = evhttp_new(m_pBase);
  if (!m_pHttp) return;
  evhttp_set_max_headers_size(m_pHttp, kMaxHeadersSize);
  evhttp_set_max_body_size(m_pHttp, kMaxBodySize);
  evhttp_set_timeout(m_pHttp, kIdleTimeoutSeconds);
  event_set_log_callback(&OnLibraryLog);
  m_pConnections.reset(new CConnectionGuard(m_pBase, m_pHttp, ConnectionLimits()));
  m_AllowedHosts =
      ParseAllowedHosts(ReadSetting(kSettingsSection, kAllowedHostsKey, GetConfPath()));

  const char* address = kLoopbackAddress;
  if (ReadSetting(kSettingsSection, kListenToAllPortsKey, GetConfPath()) == "1")
    address = kAllInterfacesAddress;

  // libevent creates its listening sockets close-on-exec (and accepts with
  // close-on-exec too), so the client programs this server starts inherit
  // none of them. The fallback ports use the same address as the first
  // attempt: a taken port must never open the API to the network.
  evhttp_bound_socket* listener = evhttp_bind_socket_with_handle(m_pHttp, address, m_nPort);
  if (!listener && port == 0) {
    for (int i = 0; i < kFallbackPorts && !listener; ++i) {
      ++m_nPort;
      listener = evhttp_bind_socket_with_handle(m_pHttp, address, m_nPort);
    }
  }
  const bool bound = listener != nullptr;
  if (bound) m_pConnections->WatchListener(listener);
  if (!bound) {
    WriteLog("Bind to port %d(given port: %d) failed when creating HTTP server!\n",
             m_nPort, port);
    evhttp_free(m_pHttp);
    m_pHttp = nullptr;
    m_pConnections.reset();
    return;
  }

  WriteLog("HTTPServer is listening to port %d(given port: %d)!\n", m_nPort, port);
  WritePidFile(m_nPort);
  evhttp_set_gencb(m_pHttp, &CHTTPServer::OnUnroutedRequest, this);
}

CHTTPServer::~CHTTPServer() {
  // The library frees its connections first; the guard then lets go of
  // their bufferevents.
  if (m_pHttp) {
    evhttp_free(m_pHttp);
    m_pHttp = nullptr;
  }
  m_pConnections.reset();
  DeletePidFile();
}

void CHTTPServer::HandleRequest(evhttp_request* req) {
  SendCodeReply(req, "1", "Un-implemented methods!");
}
