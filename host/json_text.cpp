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

// Writers are made once: making one costs more than writing a short reply.
std::string WriteWith(Json::StreamWriter& writer, const Json::Value& value) {
  std::ostringstream out;
  writer.write(value, &out);
  out << '\n';
  return out.str();
}

}  // namespace

std::string CompactJson(const Json::Value& value) {
  static const std::unique_ptr<Json::StreamWriter> writer = MakeWriter("");
  return WriteWith(*writer, value);
}

std::string StyledJson(const Json::Value& value) {
  static const std::unique_ptr<Json::StreamWriter> writer = MakeWriter("   ");
  return WriteWith(*writer, value);
}
