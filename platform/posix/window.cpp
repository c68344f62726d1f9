#include "platform/window.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/posix/posix_util.h"

namespace plat {

namespace {

using posix::RetryEintr;
using posix::ScopedFd;

constexpr size_t kMessageBytes = 12;

// The abstract address "\0varnido.window.<handle>"; the length covers the
// bytes used and no more, since abstract names are compared over the whole
// length.
socklen_t WindowAddress(WindowHandle handle, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::string name = "varnido.window." + std::to_string(handle);
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                name.size());
}

void PutLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int64_t NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool PostWindowMessage(WindowHandle window, uint32_t msg, uint32_t wparam,
                       uint32_t lparam) {
  ScopedFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  unsigned char datagram[kMessageBytes];
  PutLe32(datagram, msg);
  PutLe32(datagram + 4, wparam);
  PutLe32(datagram + 8, lparam);
  sockaddr_un addr;
  socklen_t len = WindowAddress(window, &addr);
  // A full queue of the receiver fails at once, like a post to a window
  // that does not exist; the sender never waits.
  ssize_t sent = RetryEintr([&] {
    return ::sendto(fd.get(), datagram, sizeof datagram,
                    MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&addr), len);
  });
  return sent == static_cast<ssize_t>(kMessageBytes);
}

// Handles are made from the process id, which no other process has: the
// first window of a process gets the id itself, further ones the id plus a
// multiple of 2^22 (above every process id), skipping any handle that a
// socket of some other program has taken.
MessageWindow::MessageWindow() {
  ScopedFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  for (uint32_t k = 0; k < 1024; ++k) {
    const WindowHandle handle = pid + (k << 22);
    if (handle == 0) continue;
    sockaddr_un addr;
    socklen_t len = WindowAddress(handle, &addr);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
      handle_ = handle;
      native_ = fd.release();
      return;
    }
    if (errno != EADDRINUSE) return;
  }
}

MessageWindow::~MessageWindow() {
  posix::ScopedFd close_it(static_cast<int>(native_));
}

bool MessageWindow::Receive(WindowMessage* out, int timeout_ms) {
  const int fd = static_cast<int>(native_);
  if (fd < 0 || out == nullptr) return false;
  const int64_t deadline = timeout_ms < 0 ? 0 : NowMs() + timeout_ms;
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      int64_t left = deadline - NowMs();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd pfd = {fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;

    // A datagram of any other length is no message: skip it.
    unsigned char datagram[kMessageBytes + 1];
    ssize_t n = RetryEintr([&] {
      return ::recv(fd, datagram, sizeof datagram, MSG_DONTWAIT);
    });
    if (n == static_cast<ssize_t>(kMessageBytes)) {
      out->msg = GetLe32(datagram);
      out->wparam = GetLe32(datagram + 4);
      out->lparam = GetLe32(datagram + 8);
      return true;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

}  // namespace plat
