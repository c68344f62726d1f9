// Whole requests to the API server running in this process, over loopback:
// every request gets an answer, and every answer with status 200 is one JSON
// object (or its JSONP form) that a strict reader takes, whose "errorcode" is
// one digit and whose "message" is a string.
//
// The program must run from a program directory of its own (its settings
// file beside it, with a secret and the look-up hosts on a closed loopback
// port) and with VND_SYSTEM_ROOT set to a private directory; scripts/fuzz.sh
// prepares both and, where it may, runs it in private namespaces, since the
// server opens machine-wide shared-memory blocks. The paths that end the
// loop, start clients or wait on a look-up are left out. "@KEY@" in an input
// stands for the current session key.
#include <arpa/inet.h>
#include <event2/event.h>
#include <event2/http.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "api/varnido_api_server.h"
#include "fuzz_check.h"

namespace {

class CFuzzServer : public CVarnidoAPIServer {
 public:
  CFuzzServer(event_base* base, uint16_t port) : CVarnidoAPIServer(base, port) {
    if (!m_pHttp) return;
    for (const char* path : {"/apiQuitServer", "/apiSystemInit", "/apiVerificationAgent"})
      evhttp_del_cb(m_pHttp, path);
  }
};

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
    std::abort();
  close(fd);
  return ntohs(addr.sin_port);
}

// The server on its own base, and one keep-alive client connection to it
// that is made again whenever the server closed it.
struct Harness {
  event_base* base = event_base_new();
  uint16_t port = FreePort();
  std::unique_ptr<CFuzzServer> server{new CFuzzServer(base, port)};
  int client = -1;
  event* readable = nullptr;
  event* deadline = nullptr;
  std::string received;
  bool closed = false;
  bool late = false;

  Harness() {
    if (!server->IsListening()) {
      std::fprintf(stderr, "the server does not listen on port %u\n", port);
      std::abort();
    }
    deadline = evtimer_new(base, &Harness::OnDeadline, this);
  }

  static void OnReadable(evutil_socket_t fd, short, void* arg) {
    Harness* self = static_cast<Harness*>(arg);
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      self->received.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      self->closed = true;
    }
  }

  static void OnDeadline(evutil_socket_t, short, void* arg) { static_cast<Harness*>(arg)->late = true; }

  void Connect() {
    client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    evutil_make_socket_nonblocking(client);
    readable = event_new(base, client, EV_READ | EV_PERSIST, &Harness::OnReadable, this);
    event_add(readable, nullptr);
    received.clear();
    closed = false;
  }

  // Closed with a reset, so that no connection waits in TIME_WAIT.
  void Disconnect() {
    if (client < 0) return;
    event_free(readable);
    const linger reset = {1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(client);
    client = -1;
    for (int i = 0; i < 4; ++i) event_base_loop(base, EVLOOP_NONBLOCK);
  }

  // Length of the first whole reply in received, or 0 while there is none.
  size_t WholeReply() const {
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    const std::string head = received.substr(0, end);
    const size_t at = head.find("\r\nContent-Length: ");
    if (at == std::string::npos) return closed ? received.size() : 0;
    const size_t total = end + 4 + std::strtoul(head.c_str() + at + 18, nullptr, 10);
    return received.size() >= total ? total : 0;
  }

  // Sends one request and runs the loop until its reply is in (or the
  // server closed the connection, or a second passed). A kept connection
  // that the server closed meanwhile is made again, as any client does.
  std::string Exchange(const std::string& request) {
    const bool reused = client >= 0;
    std::string reply = ExchangeOnce(request);
    if (reply.empty() && reused) reply = ExchangeOnce(request);
    return reply;
  }

  std::string ExchangeOnce(const std::string& request) {
    if (client < 0) Connect();
    if (send(client, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      Disconnect();
      return std::string();
    }
    late = false;
    const timeval second = {1, 0};
    evtimer_add(deadline, &second);
    size_t whole = 0;
    while ((whole = WholeReply()) == 0 && !closed && !late) event_base_loop(base, EVLOOP_ONCE);
    evtimer_del(deadline);
    std::string reply = received.substr(0, whole);
    received.erase(0, whole);
    if (closed || late || reply.find("\r\nConnection: close") != std::string::npos) Disconnect();
    return reply;
  }
};

void CheckReply(const std::string& request, const std::string& reply) {
  if (reply.empty()) FuzzFinding("no reply", request, "");
  if (reply.compare(0, 20, "HTTP/1.1 200 Client\r") != 0) return;
  std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  // JSONP: name(...), the name made of the characters the reply path keeps.
  const size_t open = body.find('(');
  if (body.size() >= 2 && body[0] != '{' && open != std::string::npos && body.back() == ')') {
    if (body.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$.[]") != open)
      FuzzFinding("callback name", body, request);
    body = body.substr(open + 1, body.size() - open - 2);
  }
  if (body.empty() || body.back() != '\n') FuzzFinding("reply without its line end", body, request);
  Json::Value value;
  if (!ReadStrictJson(body, &value) || !value.isObject())
    FuzzFinding("reply is not a strict JSON object", body, request);
  const Json::Value& code = value["errorcode"];
  if (!code.isString() || code.asString().size() != 1 || code.asString()[0] < '0' ||
      code.asString()[0] > '9' || !value["message"].isString())
    FuzzFinding("reply envelope", body, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness;
  std::string target(reinterpret_cast<const char*>(data), size);
  // One request line: a line break would start a request of its own.
  if (target.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 0;
  for (size_t at; (at = target.find("@KEY@")) != std::string::npos;)
    target.replace(at, 5, harness->server->MakeSessionKey(false));
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  CheckReply(request, harness->Exchange(request));
  return 0;
}
