// The bare libevent HTTP server: answers every request with a fixed short
// JSON body. The benchmark compares the API server against it, as the limit
// of this design on this machine.
//
// Usage: bare_server PORT [LIST_BYTES]
// With LIST_BYTES, requests for /apiListAllConfig get a JSON body of that
// many bytes, so that a long reply is compared with one of the same size.

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_sListBody;

void Answer(evhttp_request* req, void*) {
  static const char kBody[] = "{\"errorcode\":\"0\",\"message\":\"success\"}\n";
  static const char kListPath[] = "/apiListAllConfig";
  evbuffer* out = evbuffer_new();
  if (!g_sListBody.empty() &&
      std::strncmp(evhttp_request_get_uri(req), kListPath, sizeof kListPath - 1) == 0)
    evbuffer_add(out, g_sListBody.data(), g_sListBody.size());
  else
    evbuffer_add(out, kBody, sizeof kBody - 1);
  evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", "application/json");
  evhttp_send_reply(req, 200, "Client", out);
  evbuffer_free(out);
}

void Stop(evutil_socket_t, short, void* base) { event_base_loopbreak(static_cast<event_base*>(base)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  if (argc == 3) {
    const std::string head = "{\"data\":\"", tail = "\",\"errorcode\":\"0\",\"message\":\"success\"}\n";
    const size_t size = std::strtoul(argv[2], nullptr, 10);
    if (size < head.size() + tail.size()) return 2;
    g_sListBody = head + std::string(size - head.size() - tail.size(), 'x') + tail;
  }
  std::signal(SIGPIPE, SIG_IGN);
  event_base* base = event_base_new();
  evhttp* http = evhttp_new(base);
  if (evhttp_bind_socket(http, "127.0.0.1", static_cast<uint16_t>(std::atoi(argv[1]))) != 0) return 1;
  evhttp_set_gencb(http, Answer, nullptr);
  event* term = evsignal_new(base, SIGTERM, Stop, base);
  event_add(term, nullptr);
  event_base_dispatch(base);
  event_free(term);
  evhttp_free(http);
  event_base_free(base);
  return 0;
}
