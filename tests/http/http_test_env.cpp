/*
 * Builds the in-process harness that the HTTP tests share. CTestServer adds three routes to a
 * CHTTPServer: one echoes parameters, one sends an object with no members, and one sends raw
 * message bytes. LoopThread dispatches an event base on its own thread until its destructor raises
 * a flag that a timer polls. RunningServer creates the base, then the server, then the loop. It
 * tears them down in the reverse order, so the server is never freed while its callbacks can still
 * run. LogCapture turns logging on for a private system root and resets the log state at both
 * ends.
 */
#include "http/http_test_env.h"

#include <csignal>
#include <cstdlib>

#include <event2/event.h>
#include <event2/http.h>
#include <json/value.h>

#include "host/log.h"
#include "host/settings.h"
#include "platform/paths.h"

namespace httptest {

namespace {

// For each name, including a case variant and jsoncallback, this checks that the one-parameter
// reader and the full parse agree. It then echoes a and b. A missing name gives an empty string.
void OnParams(evhttp_request* req, void*) {
  CQueryParams params(req);
  // The one-parameter reader must agree with the full parse.
  for (const char* name : {"a", "b", "A", "jsoncallback"}) {
    EXPECT_EQ(ReadQueryParam(req, name), params.Get(name))
        << name << " in " << evhttp_request_get_uri(req);
  }
  Json::Value reply(Json::objectValue);
  reply["a"] = params.Get("a");
  reply["b"] = params.Get("b");
  reply["errorcode"] = "0";
  reply["message"] = "success";
  CHTTPServer::SendJsonReply(reply, req);
}

void OnEmptyJson(evhttp_request* req, void*) {
  // The reply test expects no bytes at all back from this route, followed by a server that still
  // answers.
  CHTTPServer::SendJsonReply(Json::Value(Json::objectValue), req);
}

void OnBytes(evhttp_request* req, void*) {
  CHTTPServer::SendCodeReply(req, "0", "\xA1\xA2");
}

}  // namespace

LoopThread::LoopThread(event_base* base) : base_(base) {
  // The loop thread alone touches the base; a stop request reaches it
  // through the flag that this timer polls.
  tick_ = event_new(base_, -1, EV_PERSIST, &LoopThread::OnTick, this);
  // The 5 ms period bounds how long the destructor waits for the loop thread to notice stop_.
  const timeval every{0, 5000};
  event_add(tick_, &every);
  // The persistent timer is added before dispatch starts, so the base always has a pending event.
  // The loop therefore runs until OnTick breaks it.
  thread_ = std::thread([this] { event_base_dispatch(base_); });
}

LoopThread::~LoopThread() {
  stop_ = true;
  thread_.join();
  // The timer is freed only after join, because OnTick may still be running on the loop thread
  // until then.
  event_free(tick_);
}

void LoopThread::OnTick(evutil_socket_t, short, void* arg) {
  LoopThread* self = static_cast<LoopThread*>(arg);
  if (self->stop_) event_base_loopbreak(self->base_);
}

CTestServer::CTestServer(event_base* base, uint16_t port) : CHTTPServer(base, port) {
  // Without an evhttp handle there is nothing to route, and the server stays as CHTTPServer left
  // it.
  if (!m_pHttp) return;
  evhttp_set_cb(m_pHttp, "/params", &OnParams, this);
  evhttp_set_cb(m_pHttp, "/empty-json", &OnEmptyJson, this);
  evhttp_set_cb(m_pHttp, "/bytes", &OnBytes, this);
}

RunningServer::RunningServer(uint16_t port) : base_(event_base_new()) {
  server_ = std::make_unique<CTestServer>(base_, port);
  // The loop starts only once the server is registered on the base. No other thread touches the
  // base after this point.
  loop_ = std::make_unique<LoopThread>(base_);
}

RunningServer::~RunningServer() {
  Stop();
  event_base_free(base_);
}

void RunningServer::Stop() {
  // Joining the loop first means that no callback runs while the server is destroyed. Calling this
  // a second time resets empty pointers.
  loop_.reset();
  server_.reset();
}

LogCapture::LogCapture() {
  root_.EnableLog();
  ResetLogStateForTesting();
}

LogCapture::~LogCapture() { ResetLogStateForTesting(); }

std::string LogCapture::Text() const {
  return root_.LogText();
}

// GetModuleDir's result is joined without a separator, so it must end in one.
std::string PidFilePath() { return GetModuleDir() + "VarnidoAPIServer.pid"; }
std::string SettingsPath() { return GetConfPath(); }

}  // namespace httptest
