#include "host/json_text.h"

#include <json/writer.h>

namespace {

Json::StreamWriterBuilder MakeBuilder(const char* indentation) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = indentation;
  // Without this the writer would turn every byte that is not UTF-8 (the
  // system's texts are in the ANSI code page) into U+FFFD.
  builder["emitUTF8"] = true;
  return builder;
}

}  // namespace

std::string CompactJson(const Json::Value& value) {
  static const Json::StreamWriterBuilder builder = MakeBuilder("");
  return Json::writeString(builder, value) + "\n";
}

std::string StyledJson(const Json::Value& value) {
  static const Json::StreamWriterBuilder builder = MakeBuilder("   ");
  return Json::writeString(builder, value) + "\n";
}
