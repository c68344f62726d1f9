// VendorLookup: a stand-in for the vendor's agent look-up web service, for
// tests and for trying the package on a machine without the vendor.
//
// Usage:
//   VendorLookup [--port N] [--reply TEXT] [--status CODE] [--delay-ms MS]
//                [--journal FILE]
//
// It serves plain HTTP on 127.0.0.1 port N. With --port 0 (the default) it
// picks a free port. Once listening it always prints "PORT=<n>\n" on standard
// output and flushes it, so a test can read the port from a pipe. It runs
// until SIGINT or SIGTERM.
//
// The look-up path "/ktapi/GetServicerForSDK.php" (any query) answers the
// configured look-up reply:
//   body     --reply TEXT, default "APIResult;00;svc01;" (an account svc01;
//            "APIResult;01;" is another status, "" an empty body)
//   status   --status CODE, default 200. 200 sends the body; 301 and 302 send
//            that status with Location: the same URL (302: a redirect to
//            itself without end); any other code is sent with an empty body.
//   delay    --delay-ms MS, default 0: the answer is sent MS ms late; other
//            requests are served meanwhile.
// With --journal FILE the target of every look-up request (path and query,
// exactly as received, e.g.
// "/ktapi/GetServicerForSDK.php?vendorID=agent&AuthCode=code") is appended
// to FILE as one line, and the file is flushed at once.
//
// Changing the look-up reply while running (what tests use):
//   /control/set?body=TEXT&status=CODE&delay_ms=MS  each one optional; sets
//        those parts of the look-up reply (TEXT percent-decoded, "+" is a
//        blank, so "APIResult%3B00%3Bsvc01%3B" or plain ";" both work)
//   /control/reset  back to the command-line configuration
// Both answer "OK\n".
//
// Fixed paths for testing an HTTP client (body text/plain):
//   /echo and /         200 "TARGET=<request target>\nHOST=<Host header>\n"
//   /empty              200 with an empty body
//   /status/CODE        that status; 301, 302, 303 and 307 carry Location: the
//                       look-up URL of this server (which answers 200)
//   /redirect?to=URL    302 with Location: URL
//   /redirect-self      302 with Location: this same URL, without end
//   /relative           302 with the relative Location "/x"
//   /chain?n=K          302 to /chain?n=K-1 while K > 0, then 200 "chain end\n";
//                       with &close=1 every answer of the chain closes its
//                       connection ("Connection: close")
//   /delay?ms=MS        200 "delayed\n" after MS ms
// Every other path: 404.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/util.h>

#include "platform/system.h"

namespace {

constexpr const char* kLookupPath = "/ktapi/GetServicerForSDK.php";

struct LookupReply {
  std::string body = "APIResult;00;svc01;";
  int status = 200;
  long delay_ms = 0;
};

struct Server {
  event_base* base = nullptr;
  unsigned port = 0;
  LookupReply configured;  // from the command line
  LookupReply current;     // what the look-up path answers now
  std::string journal_path;
};

Server g_server;

struct Answer {
  int status = 200;
  std::string body;
  std::string location;
  bool close = false;  // "Connection: close"
};

const char* ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void Send(evhttp_request* req, const Answer& answer) {
  evkeyvalq* headers = evhttp_request_get_output_headers(req);
  evhttp_add_header(headers, "Content-Type", "text/plain");
  if (!answer.location.empty())
    evhttp_add_header(headers, "Location", answer.location.c_str());
  if (answer.close) evhttp_add_header(headers, "Connection", "close");
  evbuffer* body = evhttp_request_get_output_buffer(req);
  evbuffer_add(body, answer.body.data(), answer.body.size());
  evhttp_send_reply(req, answer.status, ReasonOf(answer.status), nullptr);
}

// A reply that waits on a timer; the request stays with the library
// meanwhile (reading is paused while a request awaits its answer).
struct Delayed {
  evhttp_request* req;
  Answer answer;
  event* timer;
};

// Answers still waiting, freed at exit (the library frees their requests).
std::set<Delayed*> g_delayed;

void FreeDelayed(Delayed* delayed) {
  g_delayed.erase(delayed);
  event_free(delayed->timer);
  delete delayed;
}

void OnDelayElapsed(evutil_socket_t, short, void* arg) {
  Delayed* delayed = static_cast<Delayed*>(arg);
  Send(delayed->req, delayed->answer);
  FreeDelayed(delayed);
}

void SendAfter(evhttp_request* req, const Answer& answer, long delay_ms) {
  if (delay_ms <= 0) {
    Send(req, answer);
    return;
  }
  Delayed* delayed = new Delayed{req, answer, nullptr};
  delayed->timer = evtimer_new(g_server.base, &OnDelayElapsed, delayed);
  timeval tv{delay_ms / 1000, (delay_ms % 1000) * 1000};
  evtimer_add(delayed->timer, &tv);
  g_delayed.insert(delayed);
}

std::string SelfUrl(const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(g_server.port) + target;
}

// Query parameters of the request (values decoded once, "+" as a blank).
struct Query {
  evkeyvalq pairs;
  explicit Query(evhttp_request* req) {
    pairs.tqh_first = nullptr;
    pairs.tqh_last = &pairs.tqh_first;
    const evhttp_uri* uri = evhttp_request_get_evhttp_uri(req);
    const char* query = uri ? evhttp_uri_get_query(uri) : nullptr;
    if (query) evhttp_parse_query_str(query, &pairs);
  }
  ~Query() { evhttp_clear_headers(&pairs); }
  const char* Get(const char* name) const { return evhttp_find_header(&pairs, name); }
};

std::string PathOf(evhttp_request* req) {
  const evhttp_uri* uri = evhttp_request_get_evhttp_uri(req);
  const char* path = uri ? evhttp_uri_get_path(uri) : nullptr;
  return path ? path : "";
}

void Journal(const char* target) {
  if (g_server.journal_path.empty()) return;
  FILE* file = std::fopen(g_server.journal_path.c_str(), "ab");
  if (!file) return;
  std::fprintf(file, "%s\n", target);
  std::fclose(file);
}

void AnswerLookup(evhttp_request* req, const char* target) {
  Journal(target);
  const LookupReply& reply = g_server.current;
  Answer answer;
  answer.status = reply.status;
  if (reply.status == 200) {
    answer.body = reply.body;
  } else if (reply.status == 301 || reply.status == 302) {
    answer.location = SelfUrl(target);
  }
  SendAfter(req, answer, reply.delay_ms);
}

void AnswerControl(evhttp_request* req, const std::string& path) {
  if (path == "/control/reset") {
    g_server.current = g_server.configured;
  } else {
    Query query(req);
    if (const char* body = query.Get("body")) g_server.current.body = body;
    if (const char* status = query.Get("status")) g_server.current.status = std::atoi(status);
    if (const char* delay = query.Get("delay_ms")) g_server.current.delay_ms = std::atol(delay);
  }
  Send(req, Answer{200, "OK\n", "", false});
}

void OnRequest(evhttp_request* req, void*) {
  const char* target = evhttp_request_get_uri(req);
  const std::string path = PathOf(req);
  Query query(req);
  Answer answer;

  if (path == kLookupPath) {
    AnswerLookup(req, target);
    return;
  }
  if (path == "/control/set" || path == "/control/reset") {
    AnswerControl(req, path);
    return;
  }
  if (path == "/echo" || path == "/") {
    const char* host = evhttp_find_header(evhttp_request_get_input_headers(req), "Host");
    answer.body = std::string("TARGET=") + target + "\nHOST=" + (host ? host : "") + "\n";
  } else if (path == "/empty") {
    // 200, empty body
  } else if (path.compare(0, 8, "/status/") == 0) {
    answer.status = std::atoi(path.c_str() + 8);
    if (answer.status < 100 || answer.status > 599) answer.status = 500;
    if (answer.status == 301 || answer.status == 302 || answer.status == 303 ||
        answer.status == 307)
      answer.location = SelfUrl(kLookupPath);
  } else if (path == "/redirect") {
    const char* to = query.Get("to");
    answer.status = 302;
    answer.location = to ? to : "";
  } else if (path == "/redirect-self") {
    answer.status = 302;
    answer.location = SelfUrl(target);
  } else if (path == "/relative") {
    answer.status = 302;
    answer.location = "/x";
  } else if (path == "/chain") {
    const char* n = query.Get("n");
    const char* close = query.Get("close");
    const int left = n ? std::atoi(n) : 0;
    answer.close = close && std::strcmp(close, "1") == 0;
    if (left > 0) {
      answer.status = 302;
      answer.location = SelfUrl("/chain?n=" + std::to_string(left - 1) +
                                (answer.close ? "&close=1" : ""));
    } else {
      answer.body = "chain end\n";
    }
  } else if (path == "/delay") {
    const char* ms = query.Get("ms");
    answer.body = "delayed\n";
    SendAfter(req, answer, ms ? std::atol(ms) : 0);
    return;
  } else {
    answer.status = 404;
  }
  Send(req, answer);
}

void OnSignal(evutil_socket_t, short, void* arg) {
  event_base_loopbreak(static_cast<event_base*>(arg));
}

int Usage() {
  std::fprintf(stderr,
               "usage: VendorLookup [--port N] [--reply TEXT] [--status CODE] "
               "[--delay-ms MS] [--journal FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--port") {
      port = std::atol(value);
    } else if (arg == "--reply") {
      g_server.configured.body = value;
    } else if (arg == "--status") {
      g_server.configured.status = std::atoi(value);
    } else if (arg == "--delay-ms") {
      g_server.configured.delay_ms = std::atol(value);
    } else if (arg == "--journal") {
      g_server.journal_path = value;
    } else {
      return Usage();
    }
  }
  if (port < 0 || port > 65535) return Usage();
  g_server.current = g_server.configured;
  if (!plat::StartSocketLayer()) return 1;

  g_server.base = event_base_new();
  if (!g_server.base) return 1;
  evhttp* http = evhttp_new(g_server.base);
  if (!http) return 1;
  evhttp_set_allowed_methods(http, EVHTTP_REQ_GET | EVHTTP_REQ_HEAD);
  evhttp_set_gencb(http, &OnRequest, nullptr);
  evhttp_bound_socket* bound =
      evhttp_bind_socket_with_handle(http, "127.0.0.1", static_cast<uint16_t>(port));
  if (!bound) {
    std::fprintf(stderr, "VendorLookup: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  sockaddr_storage address;
  ev_socklen_t length = sizeof address;
  if (getsockname(evhttp_bound_socket_get_fd(bound),
                  reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  g_server.port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  std::printf("PORT=%u\n", g_server.port);
  std::fflush(stdout);

  event* on_int = evsignal_new(g_server.base, SIGINT, &OnSignal, g_server.base);
  event* on_term = evsignal_new(g_server.base, SIGTERM, &OnSignal, g_server.base);
  event_add(on_int, nullptr);
  event_add(on_term, nullptr);
  event_base_dispatch(g_server.base);

  while (!g_delayed.empty()) FreeDelayed(*g_delayed.begin());
  event_free(on_int);
  event_free(on_term);
  evhttp_free(http);
  event_base_free(g_server.base);
  return 0;
}
