#include <event2/event.h>

#include "http/http_client.h"
#include "http/http_request.h"

std::string FetchURL(const std::string& url) {
  std::string result;
  if (url.empty()) return result;

  // A base of its own: the main loop is not serviced meanwhile, and nothing
  // of this request can outlive the call.
  event_base* base = event_base_new();
  if (!base) return result;
  {
    COneshotHTTPReq request(base);
    CHTTPClient client(base);
    client.RequestURL(url, &request);
    // Ends when OnComplete breaks the loop, or at once when no event is
    // armed (nothing was started, or a redirect to a relative reference).
    event_base_dispatch(base);
    request.ReleaseConnection();
    result = request.GetResult();
  }
  event_base_free(base);
  return result;
}
