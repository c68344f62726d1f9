#include <pcre.h>

#include <cstring>

#include "config/conf_table.h"
#include "host/log.h"

// The pattern is compiled again on every call and nothing is cached: checked
// writes are rare and the table's patterns are tiny.
bool MatchRegex(const char* pattern, const char* subject) {
  if (pattern == nullptr || subject == nullptr) return false;

  const char* error = nullptr;
  int errorOffset = 0;
  pcre* re = pcre_compile(pattern, 0, &error, &errorOffset, nullptr);
  if (re == nullptr) {
    WriteLog("PCRE compilation failed at offset %d: %s (pattern=\"%s\")\n",
             errorOffset, error, pattern);
    return false;
  }

  int ovector[30];
  const int rc = pcre_exec(re, nullptr, subject, static_cast<int>(std::strlen(subject)),
                           0, 0, ovector, 30);
  pcre_free(re);
  if (rc >= 0) return true;
  if (rc == PCRE_ERROR_NOMATCH) {
    // The subject is the caller's value: escaped, so it cannot forge lines.
    WriteLog("Sorry, no match(pattern: \"%s\", input string: \"%s\") ...\n",
             pattern, EscapeForLog(subject).c_str());
  } else {
    WriteLog("Matching error, error code: %d(pattern: \"%s\", input string: \"%s\")\n",
             rc, pattern, EscapeForLog(subject).c_str());
  }
  return false;
}
