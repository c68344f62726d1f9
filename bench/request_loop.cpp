// Sends the same GET again and again over one keep-alive connection, one
// request at a time, and checks that every reply is the first one byte for
// byte. The instruction counts of the benchmark are taken over such a loop,
// so that each request costs the server exactly one read and one write.
//
// Usage: request_loop PORT TARGET COUNT
// Prints the reply body of the first request; exits 1 when a reply differs
// or the connection fails.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads one whole reply (headers and a Content-Length body) into *reply.
bool ReadReply(int fd, std::string* pending, std::string* reply) {
  char buf[16384];
  for (;;) {
    const size_t end = pending->find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t at = pending->find("Content-Length: ");
      if (at == std::string::npos || at > end) return false;
      const size_t total = end + 4 + std::strtoul(pending->c_str() + at + 16, nullptr, 10);
      if (pending->size() >= total) {
        reply->assign(*pending, 0, total);
        pending->erase(0, total);
        return true;
      }
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending->append(buf, static_cast<size_t>(n));
  }
}

// The part of a reply that must not change between requests: everything but
// the Date header.
std::string WithoutDate(const std::string& reply) {
  const size_t at = reply.find("\r\nDate: ");
  if (at == std::string::npos) return reply;
  return reply.substr(0, at) + reply.substr(reply.find("\r\n", at + 2));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string request = std::string("GET ") + argv[2] +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const long count = std::atol(argv[3]);

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string pending, reply, first;
  for (long i = 0; i < count; ++i) {
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
    if (!ReadReply(fd, &pending, &reply)) return 1;
    if (i == 0) {
      first = WithoutDate(reply);
      std::fwrite(first.data() + first.find("\r\n\r\n") + 4, 1,
                  first.size() - first.find("\r\n\r\n") - 4, stdout);
    } else if (WithoutDate(reply) != first) {
      std::fprintf(stderr, "reply %ld differs\n", i);
      return 1;
    }
  }
  close(fd);
  return 0;
}
