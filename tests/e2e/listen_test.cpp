// Where the server listens: the default port with its fallback, -p, the
// settings switch for all interfaces, and the pid file.
#include <csignal>

#include "e2e/server_fixture.h"

namespace {

using e2e::ProgramDir;
using e2e::Server;
using testutil::ReadFile;

// True when a connection to 127.0.0.2 (another loopback address) succeeds:
// only a listener on all interfaces accepts it.
bool AcceptsOnAllInterfaces(uint16_t port) { return testutil::Accepts("127.0.0.2", port); }

std::string PidFile(const Server& server, uint16_t port) {
  return "PID=" + std::to_string(server.pid()) + "\nPORT=" + std::to_string(port) + "\n";
}

class ListenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.EnableLog();
  }
  // The default ports must be ours to take and hold.
  void RequireDefaultPortsFree() {
    portsLock_ = std::make_unique<testutil::DefaultPortsLock>();
    for (uint16_t p = 28324; p <= 28334; ++p)
      if (testutil::PortInUse(p)) GTEST_SKIP() << "port " << p << " is in use on this machine";
  }
  std::string Log() { return root_.LogText(); }

  std::unique_ptr<testutil::DefaultPortsLock> portsLock_;
  testutil::ScopedSystemRoot root_;
  ProgramDir dir_{"program", false};
};

TEST_F(ListenTest, DefaultPortOnLoopback) {
  RequireDefaultPortsFree();
  Server server(dir_, root_.path());
  ASSERT_TRUE(server.WaitListening(28324));
  EXPECT_FALSE(AcceptsOnAllInterfaces(28324));
  EXPECT_EQ(testutil::ReadTextFile(dir_ / "VarnidoAPIServer.pid"), PidFile(server, 28324));
  EXPECT_NE(Log().find("HTTPServer is listening to port 28324(given port: 0)!\n"),
            std::string::npos);
}

// Whatever program holds 127.0.0.1:28324, the fallback port stays on the
// loopback address unless the settings ask for all interfaces.
TEST_F(ListenTest, TakenDefaultPortFallsBackOnTheLoopbackOnly) {
  RequireDefaultPortsFree();
  testutil::PortBlocker taken(28324, false);
  ASSERT_TRUE(taken.ok());
  Server server(dir_, root_.path());
  ASSERT_TRUE(server.WaitListening(28325));
  EXPECT_TRUE(testutil::Accepts("127.0.0.1", 28325));
  EXPECT_FALSE(AcceptsOnAllInterfaces(28325));
  EXPECT_EQ(testutil::ReadTextFile(dir_ / "VarnidoAPIServer.pid"), PidFile(server, 28325));
}

TEST_F(ListenTest, NoFreeDefaultPortMeansNoListenerButARunningServer) {
  RequireDefaultPortsFree();
  std::vector<std::unique_ptr<testutil::PortBlocker>> taken;
  for (uint16_t p = 28324; p <= 28334; ++p) taken.push_back(std::make_unique<testutil::PortBlocker>(p, true));
  testutil::WriteFile(dir_ / "VarnidoAPIServer.pid", "stale");
  Server server(dir_, root_.path());
  ASSERT_TRUE(testutil::WaitFor(
      [&] { return Log().find("Bind to port") != std::string::npos; }, 10000));
  EXPECT_NE(Log().find("Bind to port 28334(given port: 0) failed when creating HTTP server!\n"),
            std::string::npos);
  EXPECT_FALSE(testutil::FileExists(dir_ / "VarnidoAPIServer.pid"));
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Stop(), testutil::kSignalsReachPrograms ? 0 : 1);  // killed on Windows
}

TEST_F(ListenTest, GivenPortHasNoFallback) {
  const uint16_t port = testutil::FreePort();
  testutil::PortBlocker taken(port, true);
  ASSERT_TRUE(taken.ok());
  Server server(dir_, root_.path(), {"-p", std::to_string(port)});
  const std::string line = "Bind to port " + std::to_string(port) +
                           "(given port: " + std::to_string(port) + ") failed";
  ASSERT_TRUE(testutil::WaitFor([&] { return Log().find(line) != std::string::npos; }, 10000))
      << Log();
  EXPECT_FALSE(testutil::FileExists(dir_ / "VarnidoAPIServer.pid"));
  EXPECT_EQ(Log().find("is listening"), std::string::npos);
  if (testutil::kSignalsReachPrograms) {
    EXPECT_EQ(server.StopWith(SIGINT), 0);
  }
}

TEST_F(ListenTest, ListenToAllPortsTakesOnlyExactlyOne) {
  const std::pair<const char*, bool> cases[] = {
      {"ListenToAllPorts= 1 ", true}, {"listentoallports=\"1\"", true},
      {"ListenToAllPorts=yes", false}, {"ListenToAllPorts=true", false}, {"", false},
  };
  for (const auto& c : cases) {
    // With a secret, so that the quit request ends the server where signals
    // do not.
    dir_.WriteSettings(std::string("[main]\nServerSecureKey=s\n") + c.first + "\n");
    const uint16_t port = testutil::FreePort();
    Server server(dir_, root_.path(), {"-p", std::to_string(port)});
    ASSERT_TRUE(server.WaitListening(port)) << c.first;
    EXPECT_EQ(AcceptsOnAllInterfaces(port), c.second) << c.first;
    EXPECT_EQ(server.Stop(), 0);
  }
}

}  // namespace
