/*
 * Wraps POSIX calls for sockets, console notices, descriptor limits and clock time behind plain
 * functions. Each function stands alone and keeps no state of its own, except that
 * StartSocketLayer changes the process's SIGPIPE handling for good.
 */
#include "platform/system.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_util.h"

namespace plat {

bool StartSocketLayer() {
  // A peer that closes early must not end the process: writes to its socket
  // fail with EPIPE instead.
  return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

void ShowBlockingNotice(const std::string& caption, const std::string& text) {
  std::string line = caption + ": " + text + "\n";
  posix::WriteAll(STDERR_FILENO, line.data(), line.size());
  // With no terminal on standard input nobody can press Enter, so the notice returns right after
  // printing.
  if (!::isatty(STDIN_FILENO)) return;
  // The OK button: the user presses Enter.
  char c;
  for (;;) {
    ssize_t n = posix::RetryEintr([&] { return ::read(STDIN_FILENO, &c, 1); });
    // End of input or a read error also ends the wait, so a closed input never blocks forever.
    if (n <= 0 || c == '\n') break;
  }
}

bool IsOutOfDescriptors(int socket_error) {
  return socket_error == EMFILE || socket_error == ENFILE ||
         socket_error == ENOBUFS || socket_error == ENOMEM;
}

bool ShutdownConnection(intptr_t socket) {
  return socket >= 0 && ::shutdown(static_cast<int>(socket), SHUT_RDWR) == 0;
}

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

size_t OpenFileLimit() {
  struct rlimit limit;
  // A failed query, an unlimited soft limit, or one above 1048576 all give 1048576, so callers
  // always get a bounded count.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1048576)
    return 1048576;
  return static_cast<size_t>(limit.rlim_cur);
}

bool UtcTimeOf(int64_t seconds, std::tm* out) {
  const time_t t = static_cast<time_t>(seconds);
  // The round trip rejects seconds that do not fit in time_t, such as large values where time_t is
  // 32 bits.
  return static_cast<int64_t>(t) == seconds && ::gmtime_r(&t, out) != nullptr;
}

LocalTime NowLocal() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm parts;
  LocalTime now;
  // When the conversion fails, the default-constructed LocalTime is returned.
  if (::localtime_r(&ts.tv_sec, &parts) == nullptr) return now;
  now.hour = static_cast<unsigned>(parts.tm_hour);
  now.minute = static_cast<unsigned>(parts.tm_min);
  now.second = static_cast<unsigned>(parts.tm_sec);
  now.millisecond = static_cast<unsigned>(ts.tv_nsec / 1000000);
  return now;
}

}  // namespace plat
