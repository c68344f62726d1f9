#include <cstdlib>

#include <event2/http.h>
#include <event2/util.h>

#include "http/http_server.h"

CQueryParams::CQueryParams(evhttp_request* req) {
  // TAILQ_INIT, spelled out: the queue macros are not part of every system.
  m_Params.tqh_first = nullptr;
  m_Params.tqh_last = &m_Params.tqh_first;
  if (!req) return;
  const char* target = evhttp_request_get_uri(req);
  if (!target) return;
  // First decoding: the whole target, "+" as a blank only after the first
  // "?". The result is a C string, so a decoded zero byte ends it there.
  char* decoded = evhttp_decode_uri(target);
  if (!decoded) return;
  // Second decoding happens inside the parser, for each value. It empties
  // the list when the decoded target is no valid URI or a pair is malformed.
  evhttp_parse_query(decoded, &m_Params);
  std::free(decoded);
}

CQueryParams::~CQueryParams() { evhttp_clear_headers(&m_Params); }

std::string CQueryParams::Get(const std::string& name) const {
  return GetQueryParam(&m_Params, name);
}

std::string GetQueryParam(const evkeyvalq* params, const std::string& name) {
  if (!params || name.empty()) return std::string();
  for (const evkeyval* pair = params->tqh_first; pair; pair = pair->next.tqe_next) {
    if (evutil_ascii_strcasecmp(pair->key, name.c_str()) == 0)
      return pair->value ? std::string(pair->value) : std::string();
  }
  return std::string();
}
