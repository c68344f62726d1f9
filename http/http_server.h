// CHTTPServer: the listening HTTP server, the request-parameter rule and the
// one reply path of every handler.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "http/query_params.h"

struct event_base;
struct evhttp;
struct evhttp_request;

constexpr uint16_t kDefaultPort = 28324;

class CHTTPServer {
 public:
  // Deletes a stale pid file, binds (port 0: 28324 with fallback to 28325 ..
  // 28334), writes the pid file and answers unrouted paths. When nothing
  // could be bound, m_pHttp stays null and no pid file exists. Requests with
  // more than 16 KiB of headers or of body are refused by the library, and
  // connections idle for 30 s are closed.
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

  bool IsListening() const { return m_pHttp != nullptr; }
  uint16_t GetPort() const { return m_nPort; }

 protected:
  event_base* m_pBase = nullptr;
  evhttp* m_pHttp = nullptr;
  uint16_t m_nPort = 0;
};
