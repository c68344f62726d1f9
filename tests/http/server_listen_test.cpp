// Binding, the port fallback, the listen address setting and the pid file.
// Every test here runs in a private copy of the test program, whose program
// directory (pid file, settings file) is its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <event2/event.h>

#include "http/http_test_env.h"
#include "platform/process.h"
#include "support/test_util.h"

namespace {

using httptest::Accepts;
using httptest::IdleServer;
using httptest::ServerListenTest;
using httptest::PidFilePath;
using httptest::PortBlocker;

// The default range runs from 28324 to 28334 inclusive, which is eleven ports in all.
constexpr uint16_t kFirstDefault = 28324;
constexpr uint16_t kLastFallback = 28334;

// For example, pid 4242 on port 28325 gives "PID=4242\nPORT=28325\n".
std::string PidText(uint16_t port) {
  return "PID=" + std::to_string(plat::CurrentProcessId()) + "\nPORT=" + std::to_string(port) +
         "\n";
}

// The given argument is the port passed to the constructor, which is 0 when the default is asked
// for.
std::string ListeningLine(int port, int given) {
  return "HTTPServer is listening to port " + std::to_string(port) +
         "(given port: " + std::to_string(given) + ")!\n";
}

std::string BindFailedLine(int port, int given) {
  return "Bind to port " + std::to_string(port) + "(given port: " + std::to_string(given) +
         ") failed when creating HTTP server!\n";
}


// The default ports are shared by the whole machine: skip when anything
// else holds one of them.
bool DefaultPortsFree() {
  // Every port in the range is taken briefly by a PortBlocker. One failure means something else
  // holds it, and the test skips.
  for (uint16_t port = kFirstDefault; port <= kLastFallback; ++port) {
    PortBlocker probe(port, true);
    if (!probe.ok()) return false;
  }
  return true;
}

TEST_F(ServerListenTest, GivenPortListensOnLoopbackAndWritesPidFile) {
  // A true result means the body ran in a private copy of the program, so this process stops here.
  // Each test below follows this pattern.
  if (testutil::RerunInPrivateProgramDir()) return;
  httptest::LogCapture log;
  // The stale content shows that the server replaces the file rather than keeping it.
  testutil::WriteFile(PidFilePath(), "PID=1\nPORT=1\n");  // stale
  const uint16_t port = testutil::FreePort();
  {
    // The inner scope destroys the server before the checks after it.
    IdleServer server(port);
    ASSERT_TRUE(server->IsListening());
    EXPECT_EQ(server->GetPort(), port);
    EXPECT_TRUE(Accepts("127.0.0.1", port));
    EXPECT_FALSE(Accepts("127.0.0.2", port));  // loopback address only
    EXPECT_EQ(testutil::ReadTextFile(PidFilePath()), PidText(port));
    EXPECT_EQ(log.Text().find(ListeningLine(port, port)) != std::string::npos, true)
        << log.Text();
  }
  // Destroying the server removes the pid file and closes the listener.
  EXPECT_FALSE(testutil::FileExists(PidFilePath()));
  EXPECT_FALSE(Accepts("127.0.0.1", port));
}

TEST_F(ServerListenTest, TakenGivenPortHasNoFallback) {
  if (testutil::RerunInPrivateProgramDir()) return;
  httptest::LogCapture log;
  // Even when the bind fails, the stale file is deleted and no new one is written.
  testutil::WriteFile(PidFilePath(), "PID=1\nPORT=1\n");  // stale: deleted anyway
  const uint16_t port = testutil::FreePort();
  PortBlocker taken(port, false);
  ASSERT_TRUE(taken.ok());
  IdleServer server(port);
  EXPECT_FALSE(server->IsListening());
  // GetPort still reports the given port after the failed bind.
  EXPECT_EQ(server->GetPort(), port);
  EXPECT_FALSE(testutil::FileExists(PidFilePath()));
  EXPECT_NE(log.Text().find(BindFailedLine(port, port)), std::string::npos) << log.Text();
  // The next port stays closed, so an explicit port is never retried elsewhere.
  EXPECT_FALSE(Accepts("127.0.0.1", static_cast<uint16_t>(port + 1)));
}

TEST_F(ServerListenTest, ListenToAllPortsExactlyOneSelectsAllInterfaces) {
  if (testutil::RerunInPrivateProgramDir()) return;
  // Only a value of exactly 1 under [main], surrounding blanks allowed, opens all interfaces. 0,
  // 11, yes, another section and an empty file all keep loopback.
  const struct {
    const char* settings;
    bool all;
  } cases[] = {
      {"[main]\nListenToAllPorts=1\n", true},
      {"[main]\nListenToAllPorts = 1 \n", true},  // the INI reader trims blanks
      {"[main]\nListenToAllPorts=0\n", false},
      {"[main]\nListenToAllPorts=11\n", false},
      {"[main]\nListenToAllPorts=yes\n", false},
      {"[other]\nListenToAllPorts=1\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Each server reads the settings written just before it is built.
    testutil::WriteFile(httptest::SettingsPath(), c.settings);
    const uint16_t port = testutil::FreePort();
    IdleServer server(port);
    ASSERT_TRUE(server->IsListening()) << c.settings;
    EXPECT_TRUE(Accepts("127.0.0.1", port)) << c.settings;
    EXPECT_EQ(Accepts("127.0.0.2", port), c.all) << c.settings;
  }
}

TEST_F(ServerListenTest, DefaultPortOnLoopback) {
  if (testutil::RerunInPrivateProgramDir()) return;
  // The lock is held for the whole test, around both the probe and the server that uses the range.
  httptest::DefaultPortsLock lock;
  if (!DefaultPortsFree()) GTEST_SKIP() << "ports 28324..28334 are in use on this machine";
  httptest::LogCapture log;
  // Port 0 asks for the default, and the first default port is expected.
  IdleServer server(0);
  ASSERT_TRUE(server->IsListening());
  EXPECT_EQ(server->GetPort(), kFirstDefault);
  EXPECT_TRUE(Accepts("127.0.0.1", kFirstDefault));
  EXPECT_FALSE(Accepts("127.0.0.2", kFirstDefault));
  EXPECT_EQ(testutil::ReadTextFile(PidFilePath()), PidText(kFirstDefault));
  EXPECT_NE(log.Text().find(ListeningLine(kFirstDefault, 0)), std::string::npos) << log.Text();
}

// A taken port never opens the API to the network: the fallback ports use
// the address of the first attempt.
TEST_F(ServerListenTest, TakenDefaultPortFallsBackToNextOnTheSameAddress) {
  if (testutil::RerunInPrivateProgramDir()) return;
  httptest::DefaultPortsLock lock;
  if (!DefaultPortsFree()) GTEST_SKIP() << "ports 28324..28334 are in use on this machine";
  const struct {
    const char* settings;
    bool all;
  } cases[] = {
      {"", false},
      {"[main]\nListenToAllPorts=1\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    testutil::WriteFile(httptest::SettingsPath(), c.settings);
    httptest::LogCapture log;
    // With the first default taken, the server moves to 28325. The setting still decides its
    // address, as on the first attempt.
    PortBlocker taken(kFirstDefault, false);
    ASSERT_TRUE(taken.ok());
    IdleServer server(0);
    ASSERT_TRUE(server->IsListening());
    EXPECT_EQ(server->GetPort(), kFirstDefault + 1);
    EXPECT_TRUE(Accepts("127.0.0.1", kFirstDefault + 1));
    EXPECT_EQ(Accepts("127.0.0.2", kFirstDefault + 1), c.all);
    EXPECT_EQ(testutil::ReadTextFile(PidFilePath()), PidText(kFirstDefault + 1));
    EXPECT_NE(log.Text().find(ListeningLine(kFirstDefault + 1, 0)), std::string::npos)
        << log.Text();
  }
}

TEST_F(ServerListenTest, AllDefaultPortsTakenMeansNoListener) {
  if (testutil::RerunInPrivateProgramDir()) return;
  httptest::DefaultPortsLock lock;
  if (!DefaultPortsFree()) GTEST_SKIP() << "ports 28324..28334 are in use on this machine";
  httptest::LogCapture log;
  std::vector<std::unique_ptr<PortBlocker>> taken;
  // All eleven ports are held until the test ends.
  for (uint16_t port = kFirstDefault; port <= kLastFallback; ++port) {
    taken.push_back(std::make_unique<PortBlocker>(port, true));
    ASSERT_TRUE(taken.back()->ok()) << port;
  }
  IdleServer server(0);
  EXPECT_FALSE(server->IsListening());
  // After the last try, GetPort reports 28334, and the log names it with given port 0.
  EXPECT_EQ(server->GetPort(), kLastFallback);
  EXPECT_FALSE(testutil::FileExists(PidFilePath()));
  EXPECT_NE(log.Text().find(BindFailedLine(kLastFallback, 0)), std::string::npos) << log.Text();
}

TEST(ServerWithoutBase, StaysInertAndDeletesStalePidFile) {
  if (testutil::RerunInPrivateProgramDir()) return;
  testutil::WriteFile(PidFilePath(), "PID=1\nPORT=1\n");
  // With a null base the server never listens, but it still removes the stale pid file.
  CHTTPServer server(nullptr, 0);
  EXPECT_FALSE(server.IsListening());
  EXPECT_FALSE(testutil::FileExists(PidFilePath()));
}

}  // namespace
