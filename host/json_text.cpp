#include "host/json_text.h"

#include <json/writer.h>

#include <memory>
#include <sstream>

namespace {

std::unique_ptr<Json::StreamWriter> MakeWriter(const char* indentation) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = indentation;
  // Without this the writer would turn every byte that is not UTF-8 (the
  // system's texts are in the ANSI code page) into U+FFFD.
  builder["emitUTF8"] = true;
  // A value read from a client's item may carry comments; a reply that
  // printed them would no longer be JSON.
  builder["commentStyle"] = "None";
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

// Writers and their streams are made once: making them costs more than
// writing a short reply. Only the event-loop thread writes JSON.
std::string WriteWith(Json::StreamWriter& writer, std::ostringstream& out,
                      const Json::Value& value) {
  out.str(std::string());
  out.clear();
  writer.write(value, &out);
  out << '\n';
  return out.str();
}

}  // namespace

std::string CompactJson(const Json::Value& value) {
  static const std::unique_ptr<Json::StreamWriter> writer = MakeWriter("");
  static std::ostringstream out;
  return WriteWith(*writer, out, value);
}

std::string StyledJson(const Json::Value& value) {
  static const std::unique_ptr<Json::StreamWriter> writer = MakeWriter("   ");
  static std::ostringstream out;
  return WriteWith(*writer, out, value);
}

void AppendJsonString(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain, std::string::npos);
  out += '"';
}

std::string CodeReplyJson(const std::string& code, const std::string& message) {
  std::string out;
  out.reserve(32 + code.size() + message.size());
  AppendCodeReplyJson(out, code, message);
  return out;
}

void AppendCodeReplyJson(std::string& out, const std::string& code, const std::string& message) {
  out += "{\"errorcode\":";
  AppendJsonString(out, code);
  out += ",\"message\":";
  AppendJsonString(out, message);
  out += "}\n";
}

std::string DataReplyJson(const std::string& data) {
  static const char kTail[] = ",\"errorcode\":\"0\",\"message\":\"success\"}\n";
  std::string out;
  out.reserve(9 + data.size() + sizeof kTail);
  out += "{\"data\":";
  out += data;
  out += kTail;
  return out;
}
