/*
 * Serializes a Json::Value by walking it recursively straight into one string, with no writer
 * object. AppendValue handles each value type and calls itself for array elements and object
 * members; AppendQuoted escapes every string and member name. If a real number turns up anywhere,
 * AppendValue returns false and ReplyJsonText throws away its partial text and asks the library
 * for the whole value. CodeReplyText builds the fixed two-member error object directly.
 */
#include "http/reply_json.h"

#include "host/json_text.h"

namespace {

// A JSON string as the reply writer quotes it: the quote, the backslash and
// control characters escaped, every other byte (code-page text too) kept.
void AppendQuoted(const char* text, size_t size, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 15]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

void AppendQuoted(const std::string& text, std::string* out) {
  AppendQuoted(text.data(), text.size(), out);
}

// False when the value holds a real number: only the library formats those.
bool AppendValue(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue:
      out->append("null");
      return true;
    case Json::intValue:
      out->append(std::to_string(value.asLargestInt()));
      return true;
    case Json::uintValue:
      out->append(std::to_string(value.asLargestUInt()));
      return true;
    case Json::realValue:
      // The false return passes up through every enclosing array and object, so a single real
      // number anywhere sends the whole value to the fallback.
      return false;
    case Json::stringValue: {
      const char* begin;
      const char* end;
      if (value.getString(&begin, &end)) AppendQuoted(begin, static_cast<size_t>(end - begin), out);
      return true;
    }
    case Json::booleanValue:
      out->append(value.asBool() ? "true" : "false");
      return true;
    case Json::arrayValue: {
      out->push_back('[');
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (i > 0) out->push_back(',');
        if (!AppendValue(value[i], out)) return false;
      }
      out->push_back(']');
      return true;
    }
    case Json::objectValue: {
      out->push_back('{');
      bool first = true;
      // Members come in the order of the value's map: ascending bytes of
      // the names, as the library writes them.
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        const char* name_end;
        const char* name = it.memberName(&name_end);
        AppendQuoted(name, static_cast<size_t>(name_end - name), out);
        out->push_back(':');
        if (!AppendValue(*it, out)) return false;
      }
      out->push_back('}');
      return true;
    }
  }
  // Reached only for a type not listed above; it is treated like a real number.
  return false;
}

}  // namespace

std::string ReplyJsonText(const Json::Value& value) {
  std::string text;
  text.reserve(128);
  // Whatever was appended before the failure is discarded.
  if (!AppendValue(value, &text)) return CompactJson(value);
  text.push_back('\n');
  return text;
}

std::string CodeReplyText(const std::string& code, const std::string& message) {
  std::string text;
  // The fixed text needs 30 bytes: 13 for the opening, 11 for the message key, 4 quotes and the
  // closing brace with its newline. 32 therefore holds any code and message that need no escaping
  // without the string growing again.
  text.reserve(32 + code.size() + message.size());
  text.append("{\"errorcode\":");
  AppendQuoted(code, &text);
  text.append(",\"message\":");
  AppendQuoted(message, &text);
  text.append("}\n");
  return text;
}
