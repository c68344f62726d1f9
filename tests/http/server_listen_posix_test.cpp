/*
 * Checks that the server's listening socket is marked FD_CLOEXEC. It scans the process's
 * descriptors under /proc/self/fd for IPv4 sockets that listen on the test port.
 */
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "http/http_test_env.h"
#include "support/test_util.h"

namespace {

using httptest::IdleServer;
using httptest::ServerListenTest;

// The listener must not be inherited by the client programs the server
// starts.
TEST_F(ServerListenTest, ListeningSocketIsCloseOnExec) {
  if (testutil::RerunInPrivateProgramDir()) return;
  const uint16_t port = testutil::FreePort();
  IdleServer server(port);
  ASSERT_TRUE(server->IsListening());
  int found = 0;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    // The scan skips "." and "..", and the descriptor opendir itself holds.
    if (entry->d_name[0] == '.' || fd == dirfd(fds)) continue;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    // The scan keeps only IPv4 sockets bound to the test port that are in the listening state.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET || ntohs(addr.sin_port) != port ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) != 0 || !listening)
      continue;
    ++found;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  closedir(fds);
  // Exactly one such listener must exist, so a missing or duplicated listener also fails.
  EXPECT_EQ(found, 1);
}

}  // namespace
