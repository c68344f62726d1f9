// The one reply path of every handler: the JSON text, wrapped for JSONP when
// the caller names a callback, status 200 "Client".
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/http_struct.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "host/json_text.h"
#include "host/log.h"
#include "http/http_server.h"
#include "platform/system.h"

namespace {

constexpr const char* kJsonpParam = "jsoncallback";
constexpr int kReplyStatus = 200;
constexpr const char* kReplyReason = "Client";

// The callback name is script that the caller's page runs: only the
// characters of a dotted or indexed JavaScript name survive, so no markup or
// statement can be slipped in through it.
bool IsCallbackChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.' ||
         c == '[' || c == ']';
}

std::string SanitizeCallback(const std::string& name) {
  std::string kept;
  kept.reserve(name.size());
  for (char c : name)
    if (IsCallbackChar(c)) kept += c;
  return kept;
}

std::atomic<bool> g_makeDateHeader{true};

// libevent gives every HTTP/1.1 reply a Date header and formats it with
// printf for each reply; formatting it costs a tenth of a small reply. Its
// text changes once a second, so it is made here once a second, with the
// library's format, and added after the reply's own headers: the library
// finds it there and adds none, and the reply has the same bytes in the same
// order as when the library writes it. HTTP/1.0 replies get none, as from
// the library.
void AddDateHeader(evhttp_request* req, evkeyvalq* headers) {
  if (req->major != 1 || req->minor < 1) return;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local int64_t madeFor = -1;
  thread_local char text[64];
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (now != madeFor) {
    std::tm t;
    if (!plat::UtcTimeOf(now, &t)) return;  // the library makes it, as it would anyway
    std::snprintf(text, sizeof text, "%s, %02d %s %4d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], 1900 + t.tm_year, t.tm_hour, t.tm_min,
                  t.tm_sec);
    madeFor = now;
  }
  evhttp_add_header(headers, "Date", text);
}

}  // namespace

void CHTTPServer::MakeDateHeaderHere(bool on) { g_makeDateHeader = on; }

void CHTTPServer::SendJsonReply(const Json::Value& value, evhttp_request* req) {
  if (value.size() == 0) return;
  SendTextReply(CompactJson(value), req);
}

void CHTTPServer::SendCodeReply(evhttp_request* req, const std::string& code,
                                const std::string& message) {
  // Written into a buffer that keeps its room from one reply to the next.
  thread_local std::string text;
  text.clear();
  AppendCodeReplyJson(text, code, message);
  SendTextReply(text, req);
}

void CHTTPServer::SendTextReply(const std::string& text, evhttp_request* req) {
  if (!req) return;
  // The request's own output buffer: the body goes out without another copy.
  evbuffer* body = evhttp_request_get_output_buffer(req);
  if (!body) return;

  const std::string callback = SanitizeCallback(ReadQueryParam(req, kJsonpParam));
  evkeyvalq* headers = evhttp_request_get_output_headers(req);
  int failed;
  if (callback.empty()) {
    evhttp_add_header(headers, "Content-Type", "application/json");
    failed = evbuffer_add(body, text.data(), text.size());
  } else {
    evhttp_add_header(headers, "Content-Type", "application/javascript");
    // callback(text): the text's final newline stands before the ")".
    failed = evbuffer_expand(body, callback.size() + text.size() + 2) ||
             evbuffer_add(body, callback.data(), callback.size()) ||
             evbuffer_add(body, "(", 1) ||
             evbuffer_add(body, text.data(), text.size()) ||
             evbuffer_add(body, ")", 1);
  }
  // Replies are data, never a page: browsers must not guess otherwise.
  evhttp_add_header(headers, "X-Content-Type-Options", "nosniff");
  if (failed) {
    WriteLog("Call evbuffer_add failed!\n");
    evbuffer_drain(body, evbuffer_get_length(body));
    return;
  }
  // A handler may have run long (a look-up waits up to a minute): the reply's
  // write timeout must count from now, not from when the loop last looked at
  // the clock, or it expires before the reply is written.
  if (evhttp_connection* evcon = evhttp_request_get_connection(req))
    event_base_update_cache_time(evhttp_connection_get_base(evcon));
  if (g_makeDateHeader.load(std::memory_order_relaxed)) AddDateHeader(req, headers);
  evhttp_send_reply(req, kReplyStatus, kReplyReason, nullptr);
}
