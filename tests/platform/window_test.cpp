/*
 * Tests message windows built on Unix datagram sockets in the abstract namespace. A window with
 * handle h is a socket bound to a fixed name prefix followed by h in decimal. Each message is one
 * 12-byte datagram of msg, wparam and lparam, each a little-endian 32-bit value. Sockets bound by
 * hand check the exact address and byte layout. MessageWindow objects check handle choice,
 * receiving, skipping of malformed datagrams and timeouts.
 */
#include "platform/window.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/platform_test_util.h"

namespace {

// Handles that no other test run uses at the same time.
plat::WindowHandle UniqueHandle(unsigned n) {
  // Multiplying the pid by 100 leaves room for n from 0 to 99 per process.
  return static_cast<plat::WindowHandle>(::getpid()) * 100u + n;
}

// A socket bound by hand to the address a window of that handle has.
int BindRawWindow(const std::string& handle_text) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string name = "varnido.window." + handle_text;
  // Byte 0 of sun_path stays zero, which places the address in the abstract namespace. The length
  // counts that NUL plus the name with no terminator, so the exact length is part of the address.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  socklen_t len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendRaw(plat::WindowHandle handle, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string name = "varnido.window." + std::to_string(handle);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  socklen_t len =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&addr), len);
  ::close(fd);
  // A datagram is sent whole or not at all, so a full byte count means it was queued.
  return n == static_cast<ssize_t>(bytes.size());
}

TEST(WindowTest, PostSendsTwelveLittleEndianBytes) {
  const plat::WindowHandle handle = UniqueHandle(1);
  int fd = BindRawWindow(std::to_string(handle));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(plat::PostWindowMessage(handle, 5524, 2, 0x12345678));
  char buf[64];
  // MSG_DONTWAIT requires the datagram to be queued already when the post returns.
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  ::close(fd);
  ASSERT_EQ(n, 12);
  // wparam 2 appears as 02 00 00 00 and lparam 0x12345678 as 78 56 34 12, low byte first.
  EXPECT_EQ(std::string(buf, 12),
            std::string("\x94\x15\x00\x00\x02\x00\x00\x00\x78\x56\x34\x12", 12));
}

TEST(WindowTest, PostAndReceiveRoundTrip) {
  struct Case {
    uint32_t msg, wparam, lparam;
  };
  const Case cases[] = {
      {5524, 0, 0}, {5524, 1, 0}, {5524, 3, 0}, {1, 0xFFFFFFFF, 0x80000001}};
  plat::MessageWindow window;
  ASSERT_TRUE(window.ok());
  // All four messages are posted before any receive, so the socket queue holds them and they come
  // back in posting order.
  for (const Case& c : cases)
    ASSERT_TRUE(plat::PostWindowMessage(window.handle(), c.msg, c.wparam, c.lparam));
  for (const Case& c : cases) {
    plat::WindowMessage m;
    ASSERT_TRUE(window.Receive(&m, 1000));
    EXPECT_EQ(m.msg, c.msg);
    EXPECT_EQ(m.wparam, c.wparam);
    EXPECT_EQ(m.lparam, c.lparam);
  }
}

TEST(WindowTest, ReceiveDecodesRawDatagramsAndSkipsOthers) {
  plat::MessageWindow window;
  ASSERT_TRUE(window.ok());
  // Five, thirteen and zero bytes: none of these is exactly 12, so Receive must discard them.
  ASSERT_TRUE(SendRaw(window.handle(), std::string("short", 5)));
  ASSERT_TRUE(SendRaw(window.handle(), std::string(13, 'x')));
  ASSERT_TRUE(SendRaw(window.handle(), std::string()));
  ASSERT_TRUE(SendRaw(
      window.handle(),
      std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)));
  // Queued behind datagrams that are no messages, it is found at once.
  plat::WindowMessage m;
  ASSERT_TRUE(window.Receive(&m, 0));
  // Bytes decode low byte first, so 01 02 03 04 gives 0x04030201.
  EXPECT_EQ(m.msg, 0x04030201u);
  EXPECT_EQ(m.wparam, 0x08070605u);
  EXPECT_EQ(m.lparam, 0x0c0b0a09u);
  // The queue is now empty, so a zero timeout returns false at once.
  EXPECT_FALSE(window.Receive(&m, 0));
}

TEST(WindowTest, ReceiveTimesOut) {
  plat::MessageWindow window;
  ASSERT_TRUE(window.ok());
  plat::WindowMessage m;
  long long start = plattest::NowMs();
  EXPECT_FALSE(window.Receive(&m, 100));
  long long took = plattest::NowMs() - start;
  // The receive must wait about the 100 ms asked for; 5 ms of slack covers clock granularity.
  EXPECT_GE(took, 95);
  EXPECT_LT(took, 2000);
  // This is also false with a null message pointer on an empty queue.
  EXPECT_FALSE(window.Receive(nullptr, 0));
}

TEST(WindowTest, PostToAMissingWindowFailsQuietly) {
  // No socket is bound for this handle, so the post returns false.
  EXPECT_FALSE(plat::PostWindowMessage(UniqueHandle(5), 5524, 1, 0));
}

TEST(WindowTest, HandlesComeFromTheProcessIdAndAreNotShared) {
  // The first free handle of the process id's series: the id itself, then
  // the id plus multiples of 2^22; one taken by some other socket is skipped.
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  // Binding the pid's own address by hand pushes the first window onto the next candidate, pid +
  // 2^22.
  int taken = BindRawWindow(std::to_string(pid));
  ASSERT_GE(taken, 0);
  {
    plat::MessageWindow first;
    plat::MessageWindow second;
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first.handle(), pid + (1u << 22));
    // The second window skips both taken handles and gets pid + 2 * 2^22, which is pid + 8388608.
    EXPECT_EQ(second.handle(), pid + (2u << 22));
    ASSERT_TRUE(plat::PostWindowMessage(second.handle(), 7, 0, 0));
    plat::WindowMessage m;
    // A message reaches only the window it is addressed to.
    EXPECT_FALSE(first.Receive(&m, 0));
    ASSERT_TRUE(second.Receive(&m, 0));
    EXPECT_EQ(m.msg, 7u);
  }
  ::close(taken);
  plat::MessageWindow again;
  // Both windows and the hand-bound socket are closed, so the pid itself is free again.
  EXPECT_EQ(again.handle(), pid);
}

TEST(WindowTest, AddressHasNoLeadingZerosAndExactLength) {
  // "0<handle>" and "<handle>\0" are other addresses: a socket bound there
  // gets nothing.
  const plat::WindowHandle handle = UniqueHandle(7);
  int padded = BindRawWindow("0" + std::to_string(handle));
  int longer = BindRawWindow(std::to_string(handle) + std::string(1, '\0'));
  ASSERT_GE(padded, 0);
  ASSERT_GE(longer, 0);
  // Neither near-miss address receives the post, and with no socket at the exact address the post
  // fails.
  EXPECT_FALSE(plat::PostWindowMessage(handle, 1, 2, 3));
  ::close(padded);
  ::close(longer);
}

}  // namespace
