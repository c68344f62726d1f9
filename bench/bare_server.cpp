// The bare libevent HTTP server: answers every request with a fixed short
// JSON body. The benchmark compares the API server against it, as the limit
// of this design on this machine.
//
// Usage: bare_server PORT

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>

#include <csignal>
#include <cstdlib>

namespace {

void Answer(evhttp_request* req, void*) {
  static const char kBody[] = "{\"errorcode\":\"0\",\"message\":\"success\"}\n";
  evbuffer* out = evbuffer_new();
  evbuffer_add(out, kBody, sizeof kBody - 1);
  evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", "application/json");
  evhttp_send_reply(req, 200, "Client", out);
  evbuffer_free(out);
}

void Stop(evutil_socket_t, short, void* base) { event_base_loopbreak(static_cast<event_base*>(base)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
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
