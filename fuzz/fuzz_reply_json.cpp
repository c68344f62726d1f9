// The replies written straight from their texts against the JSON writer
// (the reference): the same bytes for any code, message and data text, and
// a text that a strict JSON reader (no comments) takes back whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "host/json_text.h"

namespace {

void ExpectStrictJson(const std::string& text, const Json::Value& expected) {
  Json::Value parsed;
  if (!ReadStrictJson(text, &parsed)) FuzzFinding("reply is not strict JSON", text, "");
  if (!(parsed == expected)) FuzzFinding("reply reads back as another value", text, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string code = input.ConsumeRandomLengthString(16);
  const std::string message = input.ConsumeRandomLengthString(512);
  const std::string text = input.ConsumeRemainingBytesAsString();

  Json::Value codeReply(Json::objectValue);
  codeReply["errorcode"] = code;
  codeReply["message"] = message;
  const std::string written = CodeReplyJson(code, message);
  ExpectSame("code reply", written, CompactJson(codeReply));

  Json::Value dataReply(Json::objectValue);
  dataReply["errorcode"] = "0";
  dataReply["message"] = "success";
  dataReply["data"] = text;
  std::string quoted;
  AppendJsonString(quoted, text);
  ExpectSame("data reply", DataReplyJson(quoted), CompactJson(dataReply));

  // Strict readers take UTF-8 only: the round trip holds for ASCII texts.
  bool ascii = true;
  for (char c : code + message) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) ExpectStrictJson(written, codeReply);
  return 0;
}
