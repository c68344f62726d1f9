#include "http/http_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include "host/log.h"

namespace {

constexpr int kDefaultHttpPort = 80;
constexpr int kConnectionTimeoutSeconds = 30;
constexpr int kConnectionRetries = 5;
// A look-up answer is a line of text; a body beyond this is refused rather
// than held in memory.
constexpr ev_ssize_t kMaxAnswerBody = 1024 * 1024;

// Releases a parsed URI on every way out of RequestURL.
struct UriOwner {
  evhttp_uri* uri;
  ~UriOwner() {
    if (uri) evhttp_uri_free(uri);
  }
};

}  // namespace

CHTTPRequest::~CHTTPRequest() {
  ReleaseConnection();
  m_sResult.clear();
}

void CHTTPRequest::ReleaseConnection() {
  if (m_pConnection) {
    evhttp_connection_free(m_pConnection);
    m_pConnection = nullptr;
  }
  m_pRequest = nullptr;
}

void COneshotHTTPReq::OnComplete() {
  if (m_pBase) event_base_loopbreak(m_pBase);
}

void CHTTPClient::RequestURL(const std::string& url, CHTTPRequest* request) {
  WriteLog("In CHTTPClient::RequestURL, sURL=\"%s\"\n", EscapeForLog(url).c_str());
  if (!m_pBase || !request) return;

  // On a redirect this runs inside the completion callback of the old
  // connection. libevent has detached the finished request from it before
  // calling back and touches neither again afterwards, so freeing it here is
  // safe; it also leaves no event of it armed, which lets the private loop
  // run out of events when nothing new is started below.
  request->ReleaseConnection();
  request->m_pClient = this;

  UriOwner parsed{evhttp_uri_parse(url.c_str())};
  if (!parsed.uri) return;

  int port = evhttp_uri_get_port(parsed.uri);
  if (port == -1) port = kDefaultHttpPort;
  const char* host = evhttp_uri_get_host(parsed.uri);
  if (!host) return;

  // No asynchronous resolver: the host name is resolved while the
  // connection is started.
  evhttp_connection* connection = evhttp_connection_base_new(
      m_pBase, nullptr, host, static_cast<unsigned short>(port));
  if (!connection) return;

  evhttp_request* req = evhttp_request_new(&CHTTPRequest::OnRequestDone, request);
  if (!req) {
    evhttp_connection_free(connection);
    return;
  }

  const char* path = evhttp_uri_get_path(parsed.uri);
  const char* query = evhttp_uri_get_query(parsed.uri);
  if (!path) path = "";
  if (!query) query = "";
  const size_t target_size = std::strlen(path) + std::strlen(query) + 10;
  char* target = static_cast<char*>(std::malloc(target_size));
  if (!target) {
    WriteLog("Fatal error: Allocate space for path_query failed!\n");
    evhttp_request_free(req);
    evhttp_connection_free(connection);
    return;
  }
  if (path[0] == '\0' && query[0] == '\0') {
    std::snprintf(target, target_size, "/");
  } else {
    std::snprintf(target, target_size, "%s?%s", path, query);
  }

  evhttp_add_header(evhttp_request_get_output_headers(req), "Host", host);
  evhttp_connection_set_timeout(connection, kConnectionTimeoutSeconds);
  evhttp_connection_set_retries(connection, kConnectionRetries);
  evhttp_connection_set_max_body_size(connection, kMaxAnswerBody);

  request->m_pConnection = connection;
  request->m_pRequest = req;
  // The library owns the request from here on, also when this fails.
  if (evhttp_make_request(connection, req, EVHTTP_REQ_GET, target) != 0) {
    request->m_pRequest = nullptr;
  }
  std::free(target);
}

void CHTTPRequest::OnRequestDone(evhttp_request* req, void* arg) {
  CHTTPRequest* request = static_cast<CHTTPRequest*>(arg);
  if (!request) return;
  // The library frees its request after this returns.
  request->m_pRequest = nullptr;

  // A connection that could not be made (refused after the retries, name
  // not resolved) comes back as a request without any status.
  const int status = req ? evhttp_request_get_response_code(req) : 0;
  if (status == 0) {
    WriteLog("HTTP request failed!\n");
    request->OnComplete();
    return;
  }

  if (status == HTTP_OK) {
    evbuffer* input = evhttp_request_get_input_buffer(req);
    const size_t length = input ? evbuffer_get_length(input) : 0;
    request->m_sResult.assign(length + 1, '\0');
    if (length > 0) evbuffer_copyout(input, &request->m_sResult[0], length);
    WriteLog("HTTP OK, Result:\n\"%s\"\n", request->m_sResult.c_str());
  } else if (status == HTTP_MOVEPERM) {
    WriteLog("%s\n", "The uri moved permanently");
  } else if (status == HTTP_MOVETEMP) {
    const char* location =
        evhttp_find_header(evhttp_request_get_input_headers(req), "Location");
    if (location && request->m_pClient &&
        request->m_nRedirects < kMaxRedirects) {
      ++request->m_nRedirects;
      // RequestURL copies what it needs: the header text goes away with the
      // library request after this callback.
      request->m_pClient->RequestURL(location, request);
      return;
    }
  }

  request->OnComplete();
  WriteLog("Got HTTP response from server\n");
}
