// The server at the file limit, with the limit set by prlimit and the CPU
// time read from /proc.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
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

// A flood of connections against a server with few descriptors: it does not
// spin retrying accept() or write warnings without end, a caller gets
// through meanwhile and at once afterwards, and the server ends cleanly.
// `atStart`: the limit is set before the server starts (its connection cap
// then stays below it); otherwise it is lowered under the running server,
// whose accept() then fails for want of descriptors.
void FloodPastTheFileLimit(bool atStart) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  const uint16_t port = testutil::FreePort();
  std::vector<std::string> argv = {dir.ServerPath(), "-p", std::to_string(port)};
  if (atStart) argv.insert(argv.begin(), {"/usr/bin/prlimit", "--nofile=64:64"});
  testutil::ChildProcess server;
  ASSERT_TRUE(server.Start(argv, {{"VND_SYSTEM_ROOT", root.path()}}, dir.path(), "",
                           dir / "server.stderr"));
  ASSERT_TRUE(WaitFor([&] { return testutil::PortInUse(port); }, 10000));
  if (!atStart) {
    testutil::ChildProcess lower;
    ASSERT_TRUE(lower.Start({"/usr/bin/prlimit", "--pid", std::to_string(server.pid()),
                             "--nofile=64:64"}));
    int code = -1;
    ASSERT_TRUE(lower.Wait(10000, &code));
    ASSERT_EQ(code, 0);
  }

  std::vector<std::unique_ptr<Connection>> flood;
  for (int i = 0; i < 120; ++i) flood.push_back(std::make_unique<Connection>(port));
  const double cpuBefore = CpuSeconds(server.pid());
  testutil::SleepMs(3000);
  const double cpu = CpuSeconds(server.pid()) - cpuBefore;
  EXPECT_LT(cpu, 1.0) << "the server spins at the file limit";
  EXPECT_LT(ReadFile(dir / "server.stderr").size(), 200u) << ReadFile(dir / "server.stderr");

  EXPECT_TRUE(testutil::HttpGet(port, "/apiQueryVndStatus?ConfName=LocalID", 20000).ok)
      << ReadFile(dir / "server.stderr");
  flood.clear();
  EXPECT_TRUE(testutil::HttpGet(port, "/apiQueryVndStatus?ConfName=LocalID", 5000).ok);
  EXPECT_TRUE(server.Signal(SIGTERM));
  int code = -1;
  EXPECT_TRUE(server.Wait(10000, &code));
  EXPECT_EQ(code, 0);
}

TEST(FileLimitTest, LowLimitAtStartKeepsTheCapBelowIt) { FloodPastTheFileLimit(true); }

TEST(FileLimitTest, OutOfDescriptorsAcceptingPausesWithoutSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need descriptors (a pipe per memory probe):
  // with none left they report phantom errors.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  FloodPastTheFileLimit(false);
}

}  // namespace
