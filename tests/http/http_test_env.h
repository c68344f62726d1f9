// Harness of the HTTP layer's tests: an in-process server whose loop runs on
// a thread of its own, the log of a private system root, a private program
// directory for tests that touch the pid or settings file, and the vendor
// look-up stand-in.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <event2/event.h>
#include <event2/util.h>

#include "http/http_server.h"
#include "support/test_util.h"

struct event;
struct event_base;

namespace httptest {

// Runs the event base's loop on its own thread from construction to
// destruction. The base must not be touched by anyone else meanwhile.
class LoopThread {
 public:
  explicit LoopThread(event_base* base);
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

 private:
  static void OnTick(evutil_socket_t fd, short what, void* arg);

  event_base* base_;
  event* tick_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A CHTTPServer with routes that show what the reply path and the parameter
// rule do:
//   /params      replies {"a":..,"b":..,"errorcode":"0","message":"success"}
//                with the parameters a and b as GetQueryParam reads them (and
//                checks that ReadQueryParam reads the same)
//   /empty-json  SendJsonReply of a value without members (nothing is sent)
//   /bytes       SendCodeReply with message bytes A1 A2 (not UTF-8)
class CTestServer : public CHTTPServer {
 public:
  CTestServer(event_base* base, uint16_t port);
};

// A server that is not served: connections queue in the backlog, which is
// enough to see where it listens.
class IdleServer {
 public:
  explicit IdleServer(uint16_t port) : base_(event_base_new()) {
    server_ = std::make_unique<CHTTPServer>(base_, port);
  }
  ~IdleServer() {
    server_.reset();
    event_base_free(base_);
  }
  CHTTPServer* operator->() { return server_.get(); }
  void Destroy() { server_.reset(); }

 private:
  event_base* base_;
  std::unique_ptr<CHTTPServer> server_;
};

// A server on its own event base and loop thread.
class RunningServer {
 public:
  explicit RunningServer(uint16_t port);
  ~RunningServer();
  CTestServer& server() { return *server_; }
  // Stops the loop and destroys the server (idempotent).
  void Stop();

 private:
  event_base* base_;
  std::unique_ptr<CTestServer> server_;
  std::unique_ptr<LoopThread> loop_;
};

// A private system root with logging on; the log as written so far.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string Text() const;

 private:
  testutil::ScopedSystemRoot root_;
};

// The program directory's files (the directory of the running test program).
std::string PidFilePath();
std::string SettingsPath();

// Tests that run in a private copy of the program (testutil::RerunInPrivateProgramDir)
// remove its pid and settings files when they end.
class ServerListenTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!testutil::InPrivateCopy()) return;
    std::remove(PidFilePath().c_str());
    std::remove(SettingsPath().c_str());
  }
};

using testutil::Accepts;
using testutil::DefaultPortsLock;
using testutil::PortBlocker;
using testutil::VendorLookup;

}  // namespace httptest
