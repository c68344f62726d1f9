/*
 * Starts real server processes without clients to check that only one instance runs per program
 * folder. A second start from the same folder exits with the -1 code while the first keeps
 * serving, and a copy in another folder runs beside it. After a signal or a kill the instance is
 * freed, so a later start from the same folder succeeds.
 */
#include <csignal>

#include "e2e/server_fixture.h"

namespace {

using e2e::ProgramDir;
using e2e::Server;
using testutil::FreePort;
using testutil::ReadFile;

// Command-line options that make the server listen on the given port.
std::vector<std::string> OnPort(uint16_t port) { return {"-p", std::to_string(port)}; }

TEST(Startup, SecondStartFromSameFolderIsRefused) {
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  const uint16_t port = FreePort();
  Server first(dir, root.path(), OnPort(port));
  ASSERT_TRUE(first.WaitListening(port));

  Server second(dir, root.path(), OnPort(FreePort()));
  // kExitMinusOne is how an exit value of -1 reads as a process exit code on this platform.
  EXPECT_EQ(second.WaitExit(10000), testutil::kExitMinusOne);
  if (testutil::kNoticeOnStderr) {
    EXPECT_EQ(second.Stderr(), "Warning: Another instance is already running!\n");
  }
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(testutil::HttpGet(port, "/x").status, 200);
  EXPECT_EQ(first.Stop(), 0);
}

TEST(Startup, CopyInAnotherFolderRunsBeside) {
  testutil::ScopedSystemRoot root;
  ProgramDir one("one", false), two("two with blanks", false);
  const uint16_t port1 = FreePort(), port2 = FreePort();
  Server first(one, root.path(), OnPort(port1));
  Server second(two, root.path(), OnPort(port2));
  ASSERT_TRUE(first.WaitListening(port1));
  ASSERT_TRUE(second.WaitListening(port2));
  // The pid file holds exactly "PID=<pid>\nPORT=<port>\n", also in a folder whose name has blanks.
  EXPECT_EQ(testutil::ReadTextFile(two / "VarnidoAPIServer.pid"),
            "PID=" + std::to_string(second.pid()) + "\nPORT=" + std::to_string(port2) + "\n");
  EXPECT_EQ(first.Stop(), 0);
  EXPECT_EQ(second.Stop(), 0);
}

TEST(Startup, SignalsEndWithZeroAndFreeTheInstance) {
  if (!testutil::kSignalsReachPrograms) GTEST_SKIP() << "no signals reach a windowed program";
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  // The same folder serves every round, so each new start also proves that the previous server
  // freed the instance.
  for (int sig : {SIGINT, SIGTERM}) {
    const uint16_t port = FreePort();
    Server server(dir, root.path(), OnPort(port));
    ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
    ASSERT_TRUE(testutil::FileExists(dir / "VarnidoAPIServer.pid"));
    EXPECT_EQ(server.StopWith(sig), 0) << sig;
    EXPECT_FALSE(testutil::FileExists(dir / "VarnidoAPIServer.pid"));
  }
  // The instance block went with the last server: a new start succeeds.
  const uint16_t port = FreePort();
  Server again(dir, root.path(), OnPort(port));
  EXPECT_TRUE(again.WaitListening(port));
  EXPECT_EQ(again.StopWith(SIGINT), 0);
}

TEST(Startup, InstanceOfKilledServerIsFreed) {
  testutil::ScopedSystemRoot root;
  ProgramDir dir("program", false);
  const uint16_t port = FreePort();
  {
    Server server(dir, root.path(), OnPort(port));
    ASSERT_TRUE(server.WaitListening(port));
    const int killed = server.Kill();
    if (testutil::kSignalsReachPrograms) {
      // 128 plus signal 9 is the exit code of a process ended by SIGKILL where signals reach
      // programs.
      EXPECT_EQ(killed, 128 + 9);
    }
  }
  const uint16_t port2 = FreePort();
  Server again(dir, root.path(), OnPort(port2));
  EXPECT_TRUE(again.WaitListening(port2)) << again.Stderr();
}

}  // namespace
