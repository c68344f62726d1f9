// The request parameters: the rule every handler and the reply path follow.
// The whole target is percent-decoded once ("+" after the first "?" becomes a
// blank), then parsed as a URI whose query is split at "&" and each pair at
// its first "=", the values decoded once more. A target that does not parse,
// or a pair without "=" or without a name, gives no parameters at all.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <event2/keyvalq_struct.h>

struct evhttp_request;

using QueryParamList = std::vector<std::pair<std::string, std::string>>;

class CQueryParams {
 public:
  // The parameters of the request's target. While this object lives, the
  // reply path reads "jsoncallback" from it instead of parsing again.
  explicit CQueryParams(evhttp_request* req);
  // The parameters of a target as received (null: none).
  explicit CQueryParams(const char* target);
  ~CQueryParams();
  CQueryParams(const CQueryParams&) = delete;
  CQueryParams& operator=(const CQueryParams&) = delete;

  // The value of the first parameter of that name (ASCII case ignored);
  // empty when absent or empty.
  std::string Get(const std::string& name) const;
  // Every parameter, in order, as Get reads them.
  QueryParamList List() const;

 private:
  void Read(const char* target);
  // Calls visit(name, size, raw value, size) for each pair until it returns
  // true.
  template <typename Visit>
  void ForEachPair(Visit visit) const;

  // Targets of the usual form ("/path?query") are read here in one pass over
  // the decoded text; any other (an absolute URI, "//authority...") is left
  // to the library's parser, in m_Params.
  std::string m_sDecoded;     // the target after the first decoding
  size_t m_nQueryBegin = 0;   // the query's pairs in m_sDecoded, all well formed;
  size_t m_nQueryEnd = 0;     // empty when there are none
  bool m_bLibrary = false;
  evkeyvalq m_Params;
};

// Lookup on a list parsed by the library, as CQueryParams::Get.
std::string GetQueryParam(const evkeyvalq* params, const std::string& name);

// The parameters of a target read by the library alone (its URI decoder and
// whole-URI query parser): the reference that the reader above must equal.
QueryParamList ReadQueryParamsWithLibrary(const char* target);

// One parameter of the request, read by the same rule as CQueryParams.
std::string ReadQueryParam(evhttp_request* req, const std::string& name);
