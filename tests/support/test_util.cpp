/*
 * Helpers that tests share: file reading and writing, loopback TCP sockets, a small HTTP client, a
 * vendor look-up child process, and a rerun of one test in a private copy of the test program.
 * Sockets go through libevent's portable calls, and the per-system constants and process classes
 * come from the system file. RawRequest and HttpGet read until the peer closes. Connection keeps
 * unread bytes in pending_ so that several replies can arrive over one socket. ParseReply turns
 * raw text into an HttpReply for both of them.
 */
#include "support/test_util.h"
#include "support/test_util_system.h"

#include "platform/paths.h"

#include <event2/util.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace testutil {

// Reads in binary mode, so "\r\n" stays as it is. A missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrivateRunEnv = "VND_TEST_PRIVATE_COPY";

// Everything before the last '/' or '\', so "a/b\c.txt" gives "a/b". With no separator,
// find_last_of gives npos and the whole path comes back.
std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of("/\\"));
}

}  // namespace

// The folders are made first because WriteFile cannot create the marker in a folder that does not
// exist.
void ScopedSystemRoot::EnableLog() const {
  MakeDirs(FolderOf(plat::DebugMarkerPath()));
  MakeDirs(FolderOf(plat::LogFilePath()));
  WriteFile(plat::DebugMarkerPath(), "");
}

std::string ScopedSystemRoot::LogText() const { return ReadTextFile(plat::LogFilePath()); }

std::string ReadTextFile(const std::string& path) {
  std::string text = ReadFile(path);
  std::string out;
  out.reserve(text.size());
  // Drops a '\r' only when a '\n' follows it, so "a\r\nb\r" becomes "a\nb\r".
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

bool WriteFile(const std::string& path, const std::string& data, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  // Only the permission bits (07777) are kept. A failure goes into ec and is ignored, so the
  // result tells only whether the data was written.
  fs::permissions(path, static_cast<fs::perms>(mode & 07777), ec);
  return true;
}

bool MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

bool CloneFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  // The source's permission bits travel with the copy, so an executable copy can be run.
  const fs::perms perms = fs::status(from, ec).permissions();
  if (ec) return false;
  return WriteFile(to, ReadFile(from), static_cast<unsigned>(perms));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // symlink_status makes a dangling link count as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

namespace {

// Sockets through libevent's portable calls, so the same code runs on both
// systems.
evutil_socket_t TcpSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

bool ConnectTo(evutil_socket_t fd, const sockaddr_in& addr) {
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// Waits up to ms for the socket to have something to read (or its end).
bool WaitReadable(evutil_socket_t fd, int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  // Splits ms into seconds and microseconds: 1500 gives {1, 500000}.
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return ::select(static_cast<int>(fd) + 1, &readable, nullptr, nullptr, &wait) > 0;
}

}  // namespace

// Binding to port 0 lets the system pick a free port, and getsockname reads which one it picked.
// The result is 0 when bind fails. The socket is closed before returning, so another process may
// take the port later.
uint16_t FreePort() {
  evutil_socket_t fd = TcpSocket();
  sockaddr_in addr = LoopbackAddress(0);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ev_socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  evutil_closesocket(fd);
  return port;
}

bool PortInUse(uint16_t port) {
  evutil_socket_t fd = TcpSocket();
  // A connect that succeeds means something listens there.
  const bool used = ConnectTo(fd, LoopbackAddress(port));
  evutil_closesocket(fd);
  return used;
}

// On a failed bind or listen, the socket is closed and fd_ set to kNoSocket, so ok() reports
// false. The backlog of 4 only has to hold the port.
PortBlocker::PortBlocker(uint16_t port, bool wildcard)
    : fd_(static_cast<intptr_t>(TcpSocket())) {
  sockaddr_in addr = LoopbackAddress(port);
  if (wildcard) addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const evutil_socket_t fd = static_cast<evutil_socket_t>(fd_);
  if (fd_ != kNoSocket && (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                           ::listen(fd, 4) != 0)) {
    evutil_closesocket(fd);
    fd_ = kNoSocket;
  }
}

PortBlocker::~PortBlocker() {
  if (fd_ != kNoSocket) evutil_closesocket(static_cast<evutil_socket_t>(fd_));
}

bool Accepts(const char* address, uint16_t port) {
  evutil_socket_t fd = TcpSocket();
  sockaddr_in addr = LoopbackAddress(port);
  // Overwrites the loopback address that LoopbackAddress set with the given one. The port stays.
  evutil_inet_pton(AF_INET, address, &addr.sin_addr);
  const bool accepted = ConnectTo(fd, addr);
  evutil_closesocket(fd);
  return accepted;
}

VendorLookup::VendorLookup(const std::vector<std::string>& extra_args) {
  std::vector<std::string> argv = {VND_VENDOR_BIN, "--port", "0", "--journal",
                                   dir_ / "journal.txt"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  const std::string out = dir_ / "out.txt";
  if (!process_.Start(argv, {}, "", out, dir_ / "err.txt")) return;
  WaitFor(
      [&] {
        const std::string text = ReadFile(out);
        const size_t at = text.find("PORT=");
        if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
        port_ = static_cast<uint16_t>(std::atoi(text.c_str() + at + 5));
        return true;
      },
      10000);
}

// Kills the child, then reaps it for up to 5 s.
VendorLookup::~VendorLookup() {
  process_.Kill();
  int code;
  process_.Wait(5000, &code);
}

std::string VendorLookup::Host() const { return "127.0.0.1:" + std::to_string(port_); }

bool VendorLookup::Set(const std::string& query) const {
  // True only when the reply body is exactly "OK\n".
  return HttpGet(port_, "/control/set?" + query).body == "OK\n";
}

std::string VendorLookup::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::string VendorLookup::Journal() const { return ReadFile(dir_ / "journal.txt"); }

// A failed connect gives a default reply with ok false.
HttpReply RawRequest(uint16_t port, const std::string& request, int timeout_ms) {
  HttpReply reply;
  evutil_socket_t fd = TcpSocket();
  if (!ConnectTo(fd, LoopbackAddress(port))) {
    evutil_closesocket(fd);
    return reply;
  }
  size_t sent = 0;
  // send may take only part of the bytes, so the loop resumes at the offset until all are sent or
  // an error occurs.
  while (sent < request.size()) {
    const int n = static_cast<int>(::send(fd, request.data() + sent,
                                          static_cast<int>(request.size() - sent), kSendFlags));
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  char buf[65536];
  // Each wait starts a fresh timeout_ms, so a server that keeps sending can make the call last
  // longer than timeout_ms. The loop ends on silence, close or error.
  for (;;) {
    if (!WaitReadable(fd, timeout_ms)) break;
    const int n = static_cast<int>(::recv(fd, buf, sizeof buf, 0));
    if (n <= 0) break;
    reply.raw.append(buf, static_cast<size_t>(n));
  }
  evutil_closesocket(fd);
  return ParseReply(reply.raw);
}

HttpReply ParseReply(const std::string& raw) {
  HttpReply reply;
  reply.raw = raw;
  // Without the blank line that ends the header, only raw is filled and ok stays false.
  const size_t head_end = reply.raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  std::istringstream head(reply.raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  if (line.compare(0, 5, "HTTP/") != 0) return reply;
  const size_t sp1 = line.find(' ');
  // For "HTTP/1.1 404 Not Found", status becomes 404 and reason becomes "Not Found". With no
  // second space, reason is empty.
  const size_t sp2 = line.find(' ', sp1 + 1);
  reply.status = std::atoi(line.c_str() + sp1 + 1);
  reply.reason = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
  if (!reply.reason.empty() && reply.reason.back() == '\r') reply.reason.pop_back();
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Names are lower-cased so lookups such as "content-length" match any case. A repeated header
    // keeps its last value.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    reply.headers[name] = line.substr(v);
  }
  reply.body = reply.raw.substr(head_end + 4);
  auto len = reply.headers.find("content-length");
  // A reply counts as whole when it has no Content-Length, or when the body length equals it
  // exactly.
  reply.ok = len == reply.headers.end() ||
             reply.body.size() == static_cast<size_t>(std::atol(len->second.c_str()));
  return reply;
}

Connection::Connection(uint16_t port) : fd_(static_cast<intptr_t>(TcpSocket())) {
  const evutil_socket_t fd = static_cast<evutil_socket_t>(fd_);
  if (fd_ != kNoSocket && !ConnectTo(fd, LoopbackAddress(port))) {
    evutil_closesocket(fd);
    fd_ = kNoSocket;
  }
}

Connection::~Connection() {
  if (fd_ != kNoSocket) evutil_closesocket(static_cast<evutil_socket_t>(fd_));
}

bool Connection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ != kNoSocket && sent < bytes.size()) {
    const int n = static_cast<int>(::send(static_cast<evutil_socket_t>(fd_), bytes.data() + sent,
                                          static_cast<int>(bytes.size() - sent), kSendFlags));
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ != kNoSocket;
}

bool Connection::SendGet(const std::string& target) {
  return Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

bool Connection::Readable(int ms) const {
  if (fd_ == kNoSocket || ms <= 0) return false;
  return WaitReadable(static_cast<evutil_socket_t>(fd_), ms);
}

// Any bytes that follow one reply stay in pending_ for the next call. Example: a header ending at
// offset 40 with Content-Length 5 needs 49 bytes; bytes from offset 49 on are kept.
HttpReply Connection::ReadReply(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[65536];
  for (;;) {
    const size_t head_end = pending_.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      HttpReply head = ParseReply(pending_.substr(0, head_end + 4));
      auto len = head.headers.find("content-length");
      // Without Content-Length, the body is taken as empty.
      const size_t body = len == head.headers.end() ? 0 : std::atol(len->second.c_str());
      if (pending_.size() >= head_end + 4 + body) {
        HttpReply reply = ParseReply(pending_.substr(0, head_end + 4 + body));
        pending_.erase(0, head_end + 4 + body);
        return reply;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, left is at most 0 and Readable returns false at once.
    if (!Readable(static_cast<int>(left.count()))) return HttpReply();
    const int n = static_cast<int>(::recv(static_cast<evutil_socket_t>(fd_), buf, sizeof buf, 0));
    if (n <= 0) return HttpReply();
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// recv returning 0 (an orderly close) or an error counts as closed. Data that arrives meanwhile is
// dropped.
bool Connection::WaitClosed(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (fd_ != kNoSocket) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!Readable(static_cast<int>(left.count()))) return false;
    const int n = static_cast<int>(::recv(static_cast<evutil_socket_t>(fd_), buf, sizeof buf, 0));
    if (n <= 0) return true;
  }
  return false;
}

HttpReply HttpGet(uint16_t port, const std::string& target, int timeout_ms) {
  return RawRequest(port,
                    "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                    timeout_ms);
}

std::string UrlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Keeps only the unreserved characters. Every other byte becomes %XX in upper-case hex, so "a
    // b/" gives "a%20b%2F".
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool InPrivateCopy() { return std::getenv(kPrivateRunEnv) != nullptr; }

// The copy runs with the environment variable set, so that InPrivateCopy() stops it from copying
// itself again.
bool RerunInPrivateProgramDir() {
  if (InPrivateCopy()) return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter "Suite.Name" limits the copy to this one test.
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();

  const std::string program = plat::ProgramPath();
  TempDir dir("vndcopy");
  const std::string copy = dir / fs::path(program).filename().string();
  if (!CloneFile(program, copy)) {
    ADD_FAILURE() << "cannot copy the test program to " << copy;
    return true;
  }
  ChildProcess child;
  if (!child.Start({copy, "--gtest_filter=" + filter}, {{kPrivateRunEnv, "1"}}, "",
                   dir / "out.txt", dir / "err.txt")) {
    ADD_FAILURE() << "cannot start " << copy;
    return true;
  }
  int code = -1;
  // The wait allows up to 240 s.
  if (!child.Wait(240000, &code)) ADD_FAILURE() << "the private copy did not end";
  const std::string out = ReadFile(dir / "out.txt");
  const std::string report = out + ReadFile(dir / "err.txt");
  EXPECT_EQ(code, 0) << report;
  // A skip in the copy is detected from gtest's output line and reported as a skip here, instead
  // of as a missing OK line.
  if (out.find("[  SKIPPED ] " + filter) != std::string::npos) {
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, "skipped in the private copy",
                      ::testing::TestPartResult::kSkip);
  } else {
    EXPECT_NE(out.find("[       OK ] " + filter), std::string::npos)
        << "the private copy did not run the test\n" << report;
  }
  return true;
}

}  // namespace testutil
