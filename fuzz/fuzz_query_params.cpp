// The one-pass reader of the request parameters against the library's
// decoder and parser (the reference): the same pairs in the same order, and
// the same value for every name looked up, for any request target.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/query_params.h"

namespace {

std::string Show(const QueryParamList& list) {
  std::string text;
  for (const auto& pair : list) text += "[" + pair.first + "]=[" + pair.second + "] ";
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The first value of that name in the reference list.
std::string Lookup(const QueryParamList& list, const std::string& name) {
  if (name.empty()) return std::string();
  for (const auto& pair : list)
    if (SameName(pair.first, name)) return pair.second;
  return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A target is a C string: it ends at its first zero byte.
  const std::string target(reinterpret_cast<const char*>(data), size);
  const QueryParamList expected = ReadQueryParamsWithLibrary(target.c_str());
  const CQueryParams params(target.c_str());
  ExpectSame(("pairs of " + target).c_str(), Show(params.List()), Show(expected));

  std::vector<std::string> names = {"ConfName", "SessionKey", "jsoncallback", "a", ""};
  for (const auto& pair : expected) names.push_back(pair.first);
  for (const std::string& name : names)
    ExpectSame(("value of " + name + " in " + target).c_str(), params.Get(name),
               Lookup(expected, name));
  return 0;
}
