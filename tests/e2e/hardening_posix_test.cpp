// The server at the file limit, with the limit set by prlimit and the CPU
// time read from /proc.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <vector>

#include "e2e/server_fixture.h"

namespace {

using e2e::ProgramDir;
using testutil::Connection;
using testutil::ReadFile;
using testutil::WaitFor;

// Seconds of CPU the process has used.
double CpuSeconds(pid_t pid) {
  std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// With few descriptors and a flood of connections, the server does not spin
// retrying accept() or write warnings without end; a caller gets through
// once the flood's connections reach their deadline.
TEST(FileLimitTest, AtTheFileLimitAcceptingPausesWithoutSpinning) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  const uint16_t port = testutil::FreePort();
  testutil::ChildProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/prlimit", "--nofile=64:64", dir.ServerPath(), "-p",
                            std::to_string(port)},
                           {{"VND_SYSTEM_ROOT", root.path()}}, dir.path(), "",
                           dir / "server.stderr"));
  ASSERT_TRUE(WaitFor([&] { return testutil::PortInUse(port); }, 10000));

  std::vector<std::unique_ptr<Connection>> flood;
  for (int i = 0; i < 120; ++i) flood.push_back(std::make_unique<Connection>(port));
  const double cpuBefore = CpuSeconds(server.pid());
  testutil::SleepMs(3000);
  const double cpu = CpuSeconds(server.pid()) - cpuBefore;
  EXPECT_LT(cpu, 1.0) << "the server spins at the file limit";
  EXPECT_LT(ReadFile(dir / "server.stderr").size(), 512u) << ReadFile(dir / "server.stderr");

  const testutil::HttpReply probe = testutil::HttpGet(port, "/apiQueryVndStatus?ConfName=LocalID", 20000);
  EXPECT_TRUE(probe.ok);
  flood.clear();
  EXPECT_TRUE(testutil::HttpGet(port, "/apiQueryVndStatus?ConfName=LocalID", 5000).ok);
  EXPECT_TRUE(server.Signal(SIGTERM));
  int code = -1;
  EXPECT_TRUE(server.Wait(10000, &code));
  EXPECT_EQ(code, 0);
}

}  // namespace
