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
  // Callers poll the same items again and again: the last reply is kept,
  // and comparing a value costs a fraction of writing it.
  static Json::Value lastValue;
  static std::string lastText;
  if (!lastText.empty() && value == lastValue) return lastText;
  lastText = WriteWith(*writer, out, value);
  lastValue = value;
  return lastText;
}

std::string StyledJson(const Json::Value& value) {
  static const std::unique_ptr<Json::StreamWriter> writer = MakeWriter("   ");
  static std::ostringstream out;
  return WriteWith(*writer, out, value);
}
