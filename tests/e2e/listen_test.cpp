// Where the server listens: the default port with its fallback, -p, the
// settings switch for all interfaces, and the pid file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/server_fixture.h"

namespace {

using e2e::ProgramDir;
using e2e::Server;
using testutil::ReadFile;

// Holds a listening socket on a port of all interfaces.
class PortHolder {
 public:
  explicit PortHolder(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
  }
  ~PortHolder() { close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// True when a connection to 127.0.0.2 (another loopback address) succeeds:
// only a listener on all interfaces accepts it.
bool AcceptsOnAllInterfaces(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
  addr.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

std::string PidFile(const Server& server, uint16_t port) {
  return "PID=" + std::to_string(server.pid()) + "\nPORT=" + std::to_string(port) + "\n";
}

class ListenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::MakeDirs(root_.path() + "/etc");
    testutil::MakeDirs(root_.path() + "/var/log");
    testutil::WriteFile(root_.path() + "/etc/VarnidoAPIServer_EnableDebug", "");
  }
  // The default ports must be ours to take and hold.
  void RequireDefaultPortsFree() {
    for (uint16_t p = 28324; p <= 28334; ++p)
      if (testutil::PortInUse(p)) GTEST_SKIP() << "port " << p << " is in use on this machine";
  }
  std::string Log() { return ReadFile(root_.path() + "/var/log/VarnidoAPIServer.log"); }

  testutil::ScopedSystemRoot root_;
  ProgramDir dir_{"program", false};
};

TEST_F(ListenTest, DefaultPortOnLoopback) {
  RequireDefaultPortsFree();
  Server server(dir_, root_.path());
  ASSERT_TRUE(server.WaitListening(28324));
  EXPECT_FALSE(AcceptsOnAllInterfaces(28324));
  EXPECT_EQ(ReadFile(dir_ / "VarnidoAPIServer.pid"), PidFile(server, 28324));
  EXPECT_NE(Log().find("HTTPServer is listening to port 28324(given port: 0)!\n"),
            std::string::npos);
}

TEST_F(ListenTest, TakenDefaultPortFallsBackOnAllInterfaces) {
  RequireDefaultPortsFree();
  PortHolder taken(28324);
  ASSERT_TRUE(taken.ok());
  Server server(dir_, root_.path());
  ASSERT_TRUE(server.WaitListening(28325));
  EXPECT_TRUE(AcceptsOnAllInterfaces(28325));
  EXPECT_EQ(ReadFile(dir_ / "VarnidoAPIServer.pid"), PidFile(server, 28325));
}

TEST_F(ListenTest, NoFreeDefaultPortMeansNoListenerButARunningServer) {
  RequireDefaultPortsFree();
  std::vector<std::unique_ptr<PortHolder>> taken;
  for (uint16_t p = 28324; p <= 28334; ++p) taken.push_back(std::make_unique<PortHolder>(p));
  testutil::WriteFile(dir_ / "VarnidoAPIServer.pid", "stale");
  Server server(dir_, root_.path());
  ASSERT_TRUE(testutil::WaitFor(
      [&] { return Log().find("Bind to port") != std::string::npos; }, 10000));
  EXPECT_NE(Log().find("Bind to port 28334(given port: 0) failed when creating HTTP server!\n"),
            std::string::npos);
  EXPECT_FALSE(testutil::FileExists(dir_ / "VarnidoAPIServer.pid"));
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.StopWith(SIGTERM), 0);
}

TEST_F(ListenTest, GivenPortHasNoFallback) {
  const uint16_t port = testutil::FreePort();
  PortHolder taken(port);
  ASSERT_TRUE(taken.ok());
  Server server(dir_, root_.path(), {"-p", std::to_string(port)});
  const std::string line = "Bind to port " + std::to_string(port) +
                           "(given port: " + std::to_string(port) + ") failed";
  ASSERT_TRUE(testutil::WaitFor([&] { return Log().find(line) != std::string::npos; }, 10000))
      << Log();
  EXPECT_FALSE(testutil::FileExists(dir_ / "VarnidoAPIServer.pid"));
  EXPECT_EQ(Log().find("is listening"), std::string::npos);
  EXPECT_EQ(server.StopWith(SIGINT), 0);
}

TEST_F(ListenTest, ListenToAllPortsTakesOnlyExactlyOne) {
  const std::pair<const char*, bool> cases[] = {
      {"ListenToAllPorts= 1 ", true}, {"listentoallports=\"1\"", true},
      {"ListenToAllPorts=yes", false}, {"ListenToAllPorts=true", false}, {"", false},
  };
  for (const auto& c : cases) {
    dir_.WriteSettings(std::string("[main]\n") + c.first + "\n");
    const uint16_t port = testutil::FreePort();
    Server server(dir_, root_.path(), {"-p", std::to_string(port)});
    ASSERT_TRUE(server.WaitListening(port)) << c.first;
    EXPECT_EQ(AcceptsOnAllInterfaces(port), c.second) << c.first;
    EXPECT_EQ(server.StopWith(SIGTERM), 0);
  }
}

}  // namespace
