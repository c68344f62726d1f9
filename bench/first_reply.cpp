// Measures the time from starting a server to its first answered request.
//
// Usage: first_reply PORT SERVER [ARGS...]
// Starts SERVER ARGS..., connects to 127.0.0.1:PORT as soon as it accepts,
// sends one GET and prints the microseconds until the whole reply was read.
// The server is then sent SIGTERM.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
  const auto start = std::chrono::steady_clock::now();
  const pid_t server = fork();
  if (server == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int fd = -1;
  for (int attempt = 0; attempt < 200000; ++attempt) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    close(fd);
    fd = -1;
  }
  if (fd < 0) return 1;
  const char request[] = "GET /apiVndChanged?ConfName=x HTTP/1.0\r\n\r\n";
  if (write(fd, request, sizeof request - 1) < 0) return 1;
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  close(fd);
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(end - start).count()));
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return 0;
}
