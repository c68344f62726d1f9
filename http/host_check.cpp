/*
 * Checks a request's Host header against allowed names. ParseAllowedHosts turns the
 * comma-separated setting into trimmed, lower-cased names, and IsAllowedHost checks a header
 * against that list. A header is parsed as a bracketed IPv6 address with an optional port, or as a
 * name with an optional port split at the first colon; IP literals and "localhost" pass before the
 * list is consulted.
 */
#include "http/host_check.h"

#include <event2/util.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  // Length runs from the first to the last non-blank: " a b " gives begin 1, last 3, so "a b".
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Only the count of digits is checked, so "99999" passes though no port is that large.
bool IsPort(const std::string& text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> ParseAllowedHosts(const std::string& setting) {
  std::vector<std::string> names;
  size_t start = 0;
  // The "<=" also visits the piece after a trailing comma: "a," yields "a" and then an empty
  // piece, which is dropped.
  while (start <= setting.size()) {
    size_t comma = setting.find(',', start);
    if (comma == std::string::npos) comma = setting.size();
    std::string name = Lower(Trim(setting.substr(start, comma - start)));
    if (!name.empty()) names.push_back(name);
    start = comma + 1;
  }
  return names;
}

bool IsAllowedHost(const char* header, const std::vector<std::string>& allowed) {
  if (header == nullptr || header[0] == '\0') return true;
  // What nearly every caller sends, answered before any copy or parse (the
  // library's address parser costs as much as a tenth of a whole request).
  static const char kLoopback[] = "127.0.0.1";
  if (std::strncmp(header, kLoopback, sizeof kLoopback - 1) == 0) {
    const char* rest = header + sizeof kLoopback - 1;
    if (*rest == '\0' || (*rest == ':' && IsPort(rest + 1))) return true;
  }
  const std::string host = header;
  std::string name;
  if (host[0] == '[') {
    // [IPv6] or [IPv6]:port
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && !(rest[0] == ':' && IsPort(rest.substr(1)))) return false;
    unsigned char address[16];
    return evutil_inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), address) == 1;
  }
  // An unbracketed "::1" splits at position 0, and ":1" is no port, so it is refused.
  const size_t colon = host.find(':');
  if (colon == std::string::npos) {
    name = host;
  } else {
    if (!IsPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  if (name.empty()) return false;
  unsigned char address[4];
  // Any dotted IPv4 address passes, not only loopback.
  if (evutil_inet_pton(AF_INET, name.c_str(), address) == 1) return true;
  name = Lower(name);
  if (name == "localhost") return true;
  return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}
