#include <cstdlib>
#include <cstring>

#include <event2/http.h>
#include <event2/util.h>

#include "http/http_server.h"

namespace {

// TAILQ_INIT, spelled out: the queue macros are not part of every system.
void InitList(evkeyvalq* list) {
  list->tqh_first = nullptr;
  list->tqh_last = &list->tqh_first;
}

// First decoding: the whole target, "+" as a blank only after the first
// "?". The result is a C string (free it with free), so a decoded zero byte
// ends it there. Null when the request has no target.
char* DecodeTarget(evhttp_request* req) {
  const char* target = req ? evhttp_request_get_uri(req) : nullptr;
  return target ? evhttp_decode_uri(target) : nullptr;
}

// Second decoding happens inside the parser, for each value (names are not
// decoded again). It empties the list when the decoded target is no valid
// URI or a pair is malformed.
void ParseDecoded(const char* decoded, evkeyvalq* list) {
  if (evhttp_parse_query(decoded, list) != 0) evhttp_clear_headers(list);
}

// True when some "?name=" or "&name=" (name in any letter case) occurs: every
// pair of the query starts right after a "?" or an "&" of the decoded target,
// and its name is not decoded again, so without such a place the parser
// cannot yield the name.
bool MayHoldParam(const char* decoded, const std::string& name) {
  const size_t size = std::strlen(name.c_str());  // names compare as C strings
  for (const char* p = std::strpbrk(decoded, "?&"); p; p = std::strpbrk(p + 1, "?&")) {
    if (evutil_ascii_strncasecmp(p + 1, name.c_str(), size) == 0 && p[1 + size] == '=')
      return true;
  }
  return false;
}

// The parameters a handler is holding while it replies: the reply path
// reads "jsoncallback" from them instead of parsing the target again.
// Handlers run one at a time on the event-loop thread and reply before their
// parameters go, so one slot is enough.
const CQueryParams* g_pHeldParams = nullptr;
const evhttp_request* g_pHeldRequest = nullptr;

}  // namespace

CQueryParams::CQueryParams(evhttp_request* req) {
  InitList(&m_Params);
  char* decoded = DecodeTarget(req);
  if (decoded) {
    ParseDecoded(decoded, &m_Params);
    std::free(decoded);
  }
  g_pHeldParams = this;
  g_pHeldRequest = req;
}

CQueryParams::~CQueryParams() {
  if (g_pHeldParams == this) {
    g_pHeldParams = nullptr;
    g_pHeldRequest = nullptr;
  }
  evhttp_clear_headers(&m_Params);
}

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

std::string ReadQueryParam(evhttp_request* req, const std::string& name) {
  if (name.empty()) return std::string();
  if (req && req == g_pHeldRequest) return g_pHeldParams->Get(name);
  char* decoded = DecodeTarget(req);
  if (!decoded) return std::string();
  std::string value;
  if (MayHoldParam(decoded, name)) {
    evkeyvalq params;
    InitList(&params);
    ParseDecoded(decoded, &params);
    value = GetQueryParam(&params, name);
    evhttp_clear_headers(&params);
  }
  std::free(decoded);
  return value;
}
