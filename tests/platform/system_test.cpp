/*
 * Tests small system helpers. The socket layer needs no start-up. A blocking notice prints one
 * line to standard error and, when standard input is a terminal, waits for a line from it.
 * NowLocal agrees with the C library's local time. The notice tests call it in a forked child with
 * redirected streams, and the parent watches through pipes or a pseudo-terminal.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform_test_util.h"

namespace {

// Reads until end of file, so it returns only after every write end of fd is closed.
std::string ReadAll(int fd) {
  std::string data;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    data.append(buf, static_cast<size_t>(n));
  return data;
}

TEST(SystemTest, SocketLayerNeedsNoStart) { EXPECT_TRUE(plat::StartSocketLayer()); }

TEST(SystemTest, NoticeIsOneLineOnStandardError) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Standard input is /dev/null rather than a terminal, so the notice must print and return
    // without waiting.
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(err[1], 2);
    ::close(err[0]);
    plat::ShowBlockingNotice("Warning", "Another instance is already running!");
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(err[1]);
  EXPECT_EQ(ReadAll(err[0]), "Warning: Another instance is already running!\n");
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SystemTest, NoticeWaitsForALineOnATerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(done[0]);
    // The slave side of the pty becomes standard input, so the notice sees a terminal; standard
    // error goes to /dev/null.
    int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(slave, 0);
    ::dup2(null_fd, 2);
    plat::ShowBlockingNotice("Warning", "Another instance is already running!");
    ::_exit(::write(done[1], "x", 1) == 1 ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  ::close(done[1]);
  // Still waiting after a while...
  pollfd pfd = {done[0], POLLIN, 0};
  // poll returning 0 means no byte arrived on done within 300 ms, so the child is still blocked in
  // the notice.
  EXPECT_EQ(::poll(&pfd, 1, 300), 0);
  // ...until the user presses Enter.
  ASSERT_EQ(::write(master, "ok\n", 3), 3);
  EXPECT_EQ(ReadAll(done[0]), "x");
  ::close(done[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);
}

TEST(SystemTest, LocalTimeMatchesTheClock) {
  time_t before = ::time(nullptr);
  plat::LocalTime now = plat::NowLocal();
  time_t after = ::time(nullptr);
  EXPECT_LT(now.hour, 24u);
  EXPECT_LT(now.minute, 60u);
  // second may reach 60 to allow for a leap second.
  EXPECT_LE(now.second, 60u);
  EXPECT_LT(now.millisecond, 1000u);
  unsigned got = now.hour * 3600 + now.minute * 60 + now.second;
  bool matches = false;
  // Any second between the two time() readings may match, because the call can straddle a second
  // boundary.
  for (time_t t = before; t <= after; ++t) {
    struct tm parts;
    ::localtime_r(&t, &parts);
    unsigned want = static_cast<unsigned>(parts.tm_hour * 3600 + parts.tm_min * 60 +
                                          parts.tm_sec);
    matches = matches || want == got;
  }
  EXPECT_TRUE(matches);
}

}  // namespace
