#include "http/http_server.h"

#include <cstdio>

#include <event2/http.h>

#include "host/log.h"
#include "host/settings.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr int kFallbackPorts = 10;
constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr const char* kAllInterfacesAddress = "0.0.0.0";
constexpr const char* kListenToAllPortsKey = "ListenToAllPorts";
constexpr const char* kPidFileName = "VarnidoAPIServer.pid";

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

// The library's generic callback: every path without a route.
void OnUnroutedRequest(evhttp_request* req, void* arg) {
  CHTTPServer* server = static_cast<CHTTPServer*>(arg);
  if (server) server->HandleRequest(req);
}

}  // namespace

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

  const char* address = kLoopbackAddress;
  if (ReadSetting(kSettingsSection, kListenToAllPortsKey, GetConfPath()) == "1")
    address = kAllInterfacesAddress;

  // libevent creates its listening sockets close-on-exec (and accepts with
  // close-on-exec too), so the client programs this server starts inherit
  // none of them.
  bool bound = evhttp_bind_socket(m_pHttp, address, m_nPort) == 0;
  if (!bound && port == 0) {
    // The fallback ports are bound without an address: the wildcard, on all
    // interfaces, whatever the setting says.
    for (int i = 0; i < kFallbackPorts && !bound; ++i) {
      ++m_nPort;
      bound = evhttp_bind_socket(m_pHttp, nullptr, m_nPort) == 0;
    }
  }
  if (!bound) {
    WriteLog("Bind to port %d(given port: %d) failed when creating HTTP server!\n",
             m_nPort, port);
    evhttp_free(m_pHttp);
    m_pHttp = nullptr;
    return;
  }

  WriteLog("HTTPServer is listening to port %d(given port: %d)!\n", m_nPort, port);
  WritePidFile(m_nPort);
  evhttp_set_gencb(m_pHttp, &OnUnroutedRequest, this);
}

CHTTPServer::~CHTTPServer() {
  if (m_pHttp) {
    evhttp_free(m_pHttp);
    m_pHttp = nullptr;
  }
  DeletePidFile();
}

void CHTTPServer::HandleRequest(evhttp_request* req) {
  SendCodeReply(req, "1", "Un-implemented methods!");
}
