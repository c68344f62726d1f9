// The outgoing GET behind FetchURL: a client that starts requests on an event
// base, the state of one request, and the request kind whose completion ends
// a private event loop.
#pragma once

#include <string>

struct event_base;
struct evhttp_connection;
struct evhttp_request;

class CHTTPRequest;

// Starts GET requests on one event base. Holds no state of the requests.
class CHTTPClient {
 public:
  explicit CHTTPClient(event_base* base) : m_pBase(base) {}

  // Starts a GET of the URL for the request object and returns at once; the
  // outcome arrives through the request's completion (OnComplete). Frees the
  // request's previous connection first. Nothing is started (and OnComplete
  // is never called) when the client has no base, no request is given, the
  // URL does not parse, has no host, or the connection or library request
  // cannot be created: the caller's loop then runs out of events.
  void RequestURL(const std::string& url, CHTTPRequest* request);

 private:
  event_base* m_pBase;  // not owned
};

// One request: its connection, the library request in flight and the result.
// Follows 302 answers through the client that started it, at most
// kMaxRedirects times.
class CHTTPRequest {
 public:
  static constexpr int kMaxRedirects = 10;

  CHTTPRequest() = default;
  // Not virtual: requests are never deleted through a base pointer. Frees
  // the connection when present.
  ~CHTTPRequest();
  CHTTPRequest(const CHTTPRequest&) = delete;
  CHTTPRequest& operator=(const CHTTPRequest&) = delete;

  // Called once when the request has finished, whatever the outcome.
  virtual void OnComplete() {}

  // The body after a 200 answer followed by one zero byte; else empty.
  const std::string& GetResult() const { return m_sResult; }

  // Frees the connection (when present) and forgets the library request.
  void ReleaseConnection();

 private:
  friend class CHTTPClient;

  // The completion callback handed to the library, with the request object
  // as its argument. `req` is the finished library request, or null (or a
  // request without a status) when the request failed.
  static void OnRequestDone(evhttp_request* req, void* arg);

  evhttp_connection* m_pConnection = nullptr;  // owned
  evhttp_request* m_pRequest = nullptr;        // freed by the library
  std::string m_sResult;
  CHTTPClient* m_pClient = nullptr;  // not owned
  int m_nRedirects = 0;              // 302 answers followed so far
};

// A request whose completion breaks the loop of its private event base.
class COneshotHTTPReq final : public CHTTPRequest {
 public:
  explicit COneshotHTTPReq(event_base* base) : m_pBase(base) {}
  void OnComplete() override;

 private:
  event_base* m_pBase;  // not owned
};
