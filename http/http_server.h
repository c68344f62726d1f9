// CHTTPServer: the listening HTTP server, the request-parameter rule and the
// one reply path of every handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/log.h"
#include "http/query_params.h"

struct event_base;
struct evhttp;
struct evhttp_request;
class CConnectionGuard;

constexpr uint16_t kDefaultPort = 28324;

class CHTTPServer {
 public:
  // Deletes a stale pid file, binds (port 0: 28324 with fallback to 28325 ..
  // 28334, every attempt on the same address: loopback unless the settings
  // say "ListenToAllPorts=1"), writes the pid file and answers unrouted
  // paths. When nothing could be bound, m_pHttp stays null and no pid file
  // exists. Requests with more than 16 KiB of headers or of body are refused
  // by the library; connections are bounded by a CConnectionGuard. Only
  // requests whose Host is an IP address, "localhost" or a name of the
  // "AllowedHosts" setting (or that have no Host) are served; others get
  // status 403.
  CHTTPServer(event_base* base, uint16_t port);
  virtual ~CHTTPServer();
  CHTTPServer(const CHTTPServer&) = delete;
  CHTTPServer& operator=(const CHTTPServer&) = delete;

  // Called for every path without a route: errorcode "1".
  virtual void HandleRequest(evhttp_request* req);

  // Replies (status 200) with the compact JSON of the value, wrapped for
  // JSONP when the request names a "jsoncallback". Nothing is sent for a
  // value without members.
  static void SendJsonReply(const Json::Value& value, evhttp_request* req);
  // Replies {"errorcode": code, "message": message}.
  static void SendCodeReply(evhttp_request* req, const std::string& code,
                            const std::string& message);
  // Replies the text, wrapped for JSONP when asked: "jsoncallback" keeps only
  // the characters A-Z a-z 0-9 _ $ . [ ] and, when any are left, the body is
  // callback + "(" + text + ")" sent as application/javascript; otherwise the
  // text alone as application/json. Both carry X-Content-Type-Options:
  // nosniff.
  static void SendTextReply(const std::string& text, evhttp_request* req);
  // Replies carry the Date header that the library would write, made here
  // once a second (see reply.cpp). Off: the library writes it, as the
  // reference the tests compare against.
  static void MakeDateHeaderHere(bool on);

  bool IsListening() const { return m_pHttp != nullptr; }
  uint16_t GetPort() const { return m_nPort; }
  CConnectionGuard* Connections() { return m_pConnections.get(); }

  using RouteHandler = void (*)(evhttp_request* req, void* server);
  // Routes the exact path to the handler, called with this object. Every
  // request passes the Host check first.
  void AddRoute(const char* path, RouteHandler handler);

 protected:
  event_base* m_pBase = nullptr;
  evhttp* m_pHttp = nullptr;
  uint16_t m_nPort = 0;

 private:
  struct BoundRoute {
    CHTTPServer* server;
    RouteHandler handler;
  };
  static void OnRoutedRequest(evhttp_request* req, void* route);
  static void OnUnroutedRequest(evhttp_request* req, void* server);
  // Runs a handler for an admitted request and keeps the connections'
  // timers honest when it held the loop.
  void Serve(evhttp_request* req, RouteHandler handler, void* arg);
  // False (and a 403 reply) for a request whose Host may not be served.
  bool AdmitRequest(evhttp_request* req);

  std::unique_ptr<CConnectionGuard> m_pConnections;
  std::vector<std::unique_ptr<BoundRoute>> m_Routes;
  std::vector<std::string> m_AllowedHosts;
  CLogRateLimit m_RefusedHostLog{20, std::chrono::minutes(1)};
};
