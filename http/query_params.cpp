#include "http/query_params.h"

#include <cstdlib>
#include <cstring>

#include <event2/http.h>
#include <event2/util.h>

namespace {

// TAILQ_INIT, spelled out: the queue macros are not part of every system.
void InitList(evkeyvalq* list) {
  list->tqh_first = nullptr;
  list->tqh_last = &list->tqh_first;
}

// The library's path: the whole target decoded once ("+" as a blank after the
// first "?"; a decoded zero byte ends the text), then its whole-URI query
// parser, which decodes each value once more. The list is empty when the
// decoded target is no valid URI or a pair is malformed.
void ParseWithLibrary(const char* target, evkeyvalq* list) {
  char* decoded = target ? evhttp_decode_uri(target) : nullptr;
  if (!decoded) return;
  if (evhttp_parse_query(decoded, list) != 0) evhttp_clear_headers(list);
  std::free(decoded);
}

// Byte classes of the reader, one table look-up per byte: the value of a
// hexadecimal digit (or kNotHex), and where a URI may hold the byte as it
// is. Path, query and fragment take unreserved characters, sub-delimiters,
// ":", "@", "/" and "%" (which needs two hexadecimal digits after it,
// checked apart); query and fragment take "?" too.
constexpr unsigned char kNotHex = 0xFF;
constexpr unsigned char kPathChar = 1;
constexpr unsigned char kQueryChar = 2;

struct ByteClasses {
  unsigned char hex[256];
  unsigned char flags[256];
  constexpr ByteClasses() : hex(), flags() {
    for (int c = 0; c < 256; ++c) {
      hex[c] = kNotHex;
      flags[c] = 0;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        flags[c] = kPathChar | kQueryChar;
    }
    for (int c = 0; c < 10; ++c) hex['0' + c] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) {
      hex['a' + c] = static_cast<unsigned char>(10 + c);
      hex['A' + c] = static_cast<unsigned char>(10 + c);
    }
    for (const char* p = "-._~!$&'()*+,;=:@/%"; *p; ++p)
      flags[static_cast<unsigned char>(*p)] = kPathChar | kQueryChar;
    flags[static_cast<unsigned char>('?')] = kQueryChar;
  }
};
constexpr ByteClasses kClasses;

unsigned HexValue(char c) { return kClasses.hex[static_cast<unsigned char>(c)]; }
bool IsHex(char c) { return HexValue(c) != kNotHex; }

// End of the part of a URI that starts at text[i] (the zero byte at the end
// has no class and ends every part).
size_t EndOfPart(const char* text, size_t i, unsigned char part) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + i;
  while (kClasses.flags[p[0]] & part) {
    if (!(kClasses.flags[p[1]] & part)) return p + 1 - reinterpret_cast<const unsigned char*>(text);
    if (!(kClasses.flags[p[2]] & part)) return p + 2 - reinterpret_cast<const unsigned char*>(text);
    if (!(kClasses.flags[p[3]] & part)) return p + 3 - reinterpret_cast<const unsigned char*>(text);
    p += 4;
  }
  return p - reinterpret_cast<const unsigned char*>(text);
}

// True when every "%" of the text has two hexadecimal digits after it.
bool EscapesComplete(const char* text, size_t size) {
  for (const char* p = static_cast<const char*>(std::memchr(text, '%', size)); p;
       p = static_cast<const char*>(std::memchr(p + 1, '%', size - (p + 1 - text)))) {
    if (!IsHex(p[1]) || !IsHex(p[2])) return false;
  }
  return true;
}

// Percent-decoding as the library's URI decoder does it: "%" and two
// hexadecimal digits give that byte, "+" gives a blank once plusIsBlank is
// set, which a "?" sets. A decoded zero byte ends the text (the library
// keeps texts as C strings).
void AppendDecoded(std::string& out, const char* text, size_t size, bool plusIsBlank) {
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (c == '?') {
      plusIsBlank = true;
    } else if (c == '+' && plusIsBlank) {
      c = ' ';
    } else if (c == '%' && i + 2 < size && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    if (c == '\0') return;
    out += c;
  }
}

// The second decoding, of a value: "+" is always a blank.
std::string DecodeValue(const char* value, size_t size) {
  if (!std::memchr(value, '%', size) && !std::memchr(value, '+', size))
    return std::string(value, size);
  std::string out;
  out.reserve(size);
  AppendDecoded(out, value, size, true);
  return out;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// As the library compares names: the name of a pair (size bytes, no zero
// byte) against a C string, ASCII letters without regard to case.
bool SameNameIgnoringCase(const char* a, size_t size, const char* b) {
  for (size_t i = 0; i < size; ++i) {
    if (b[i] == '\0' || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return b[size] == '\0';
}

// The parameters a handler is holding while it replies: the reply path
// reads "jsoncallback" from them instead of parsing the target again.
// Handlers run one at a time on the event-loop thread and reply before their
// parameters go, so one slot is enough.
const CQueryParams* g_pHeldParams = nullptr;
const evhttp_request* g_pHeldRequest = nullptr;

// Room for a decoded target, handed from one reader to the next so that
// reading a request allocates nothing once a target of its size was read.
thread_local std::string t_sSpareText;

}  // namespace

CQueryParams::CQueryParams(evhttp_request* req) {
  InitList(&m_Params);
  Read(req ? evhttp_request_get_uri(req) : nullptr);
  g_pHeldParams = this;
  g_pHeldRequest = req;
}

CQueryParams::CQueryParams(const char* target) {
  InitList(&m_Params);
  Read(target);
}

CQueryParams::~CQueryParams() {
  if (g_pHeldParams == this) {
    g_pHeldParams = nullptr;
    g_pHeldRequest = nullptr;
  }
  if (m_sDecoded.capacity() > t_sSpareText.capacity()) t_sSpareText.swap(m_sDecoded);
  evhttp_clear_headers(&m_Params);
}

void CQueryParams::Read(const char* target) {
  if (!target) return;
  // First decoding, as the library's URI decoder does it. Most targets hold
  // neither escapes nor "+": they are copied as they are.
  const size_t size = std::strlen(target);
  const size_t plain = std::strcspn(target, "%+");
  m_sDecoded.swap(t_sSpareText);
  m_sDecoded.assign(target, plain);
  if (plain < size)
    AppendDecoded(m_sDecoded, target + plain, size - plain,
                  std::memchr(target, '?', plain) != nullptr);
  const char* text = m_sDecoded.c_str();

  // A path that starts with one "/" has no scheme and no authority: the URI
  // is then path, "?" query and "#" fragment, each made of URI characters.
  if (text[0] != '/' || text[1] == '/') {
    m_bLibrary = true;
    if (evhttp_parse_query(text, &m_Params) != 0) evhttp_clear_headers(&m_Params);
    return;
  }
  size_t at = EndOfPart(text, 0, kPathChar);
  size_t queryBegin = at, queryEnd = at;
  if (text[at] == '?') {
    queryBegin = at + 1;
    at = queryEnd = EndOfPart(text, queryBegin, kQueryChar);
  }
  if (text[at] == '#') at = EndOfPart(text, at + 1, kQueryChar);
  if (text[at] != '\0' || !EscapesComplete(text, at)) return;  // not a URI

  // Every pair needs a "=" and a name, or there are no parameters; a "&" at
  // the very end ends the query without a pair.
  for (size_t pair = queryBegin; pair < queryEnd;) {
    const char* end = static_cast<const char*>(
        std::memchr(text + pair, '&', queryEnd - pair));
    const size_t pairEnd = end ? static_cast<size_t>(end - text) : queryEnd;
    const void* equals = std::memchr(text + pair, '=', pairEnd - pair);
    if (!equals || equals == text + pair) return;
    pair = pairEnd + 1;
  }
  m_nQueryBegin = queryBegin;
  m_nQueryEnd = queryEnd;
}

template <typename Visit>
void CQueryParams::ForEachPair(Visit visit) const {
  const char* text = m_sDecoded.c_str();
  for (size_t pair = m_nQueryBegin; pair < m_nQueryEnd;) {
    const char* end = static_cast<const char*>(
        std::memchr(text + pair, '&', m_nQueryEnd - pair));
    const size_t pairEnd = end ? static_cast<size_t>(end - text) : m_nQueryEnd;
    const char* name = text + pair;
    const char* equals = static_cast<const char*>(std::memchr(name, '=', pairEnd - pair));
    if (visit(name, static_cast<size_t>(equals - name), equals + 1,
              static_cast<size_t>(text + pairEnd - equals - 1)))
      return;
    pair = pairEnd + 1;
  }
}

std::string CQueryParams::Get(const std::string& name) const {
  if (m_bLibrary) return GetQueryParam(&m_Params, name);
  if (name.empty()) return std::string();
  std::string value;
  ForEachPair([&](const char* key, size_t keySize, const char* raw, size_t rawSize) {
    if (!SameNameIgnoringCase(key, keySize, name.c_str())) return false;
    value = DecodeValue(raw, rawSize);
    return true;
  });
  return value;
}

QueryParamList CQueryParams::List() const {
  QueryParamList list;
  if (m_bLibrary) {
    for (const evkeyval* pair = m_Params.tqh_first; pair; pair = pair->next.tqe_next)
      list.emplace_back(pair->key, pair->value);
    return list;
  }
  ForEachPair([&](const char* key, size_t keySize, const char* raw, size_t rawSize) {
    list.emplace_back(std::string(key, keySize), DecodeValue(raw, rawSize));
    return false;
  });
  return list;
}

std::string GetQueryParam(const evkeyvalq* params, const std::string& name) {
  if (!params || name.empty()) return std::string();
  for (const evkeyval* pair = params->tqh_first; pair; pair = pair->next.tqe_next) {
    if (evutil_ascii_strcasecmp(pair->key, name.c_str()) == 0)
      return pair->value ? std::string(pair->value) : std::string();
  }
  return std::string();
}

QueryParamList ReadQueryParamsWithLibrary(const char* target) {
  evkeyvalq params;
  InitList(&params);
  ParseWithLibrary(target, &params);
  QueryParamList list;
  for (const evkeyval* pair = params.tqh_first; pair; pair = pair->next.tqe_next)
    list.emplace_back(pair->key, pair->value);
  evhttp_clear_headers(&params);
  return list;
}

std::string ReadQueryParam(evhttp_request* req, const std::string& name) {
  if (name.empty()) return std::string();
  if (req && req == g_pHeldRequest) return g_pHeldParams->Get(name);
  return CQueryParams(req ? evhttp_request_get_uri(req) : nullptr).Get(name);
}
