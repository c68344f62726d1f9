// The JSON read of the client-state items: any item text (as a client may
// leave it in its block) is read without a fault, a value that reads is
// written as compact JSON without comments that a strict reader takes back,
// and the kept last text never gives another text than reading the item
// afresh, whatever the texts before it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/conf_table.h"
#include "fuzz_check.h"
#include "host/json_text.h"

namespace {

constexpr size_t kLargestItem = 320;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  CJsonItemText kept;
  while (input.remaining_bytes() > 0) {
    // An item's text ends at its first zero byte and at the end of its area.
    std::string text = input.ConsumeRandomLengthString(kLargestItem);
    text = text.c_str();

    Json::Value value;
    const bool found = ParseJsonItem(text, value);
    std::string fresh;
    if (found) {
      fresh = CompactJson(value);
      fresh.pop_back();
    }
    std::string compact;
    if (kept.Get(text, compact) != found) FuzzFinding("kept result differs", text, fresh);
    if (!found) continue;
    ExpectSame("kept text differs from a fresh read", compact, fresh);

    Json::Value reply(Json::objectValue);
    reply["errorcode"] = "0";
    reply["message"] = "success";
    reply["data"] = value;
    ExpectSame("data reply", DataReplyJson(compact), CompactJson(reply));

    Json::Value again;
    if (!ReadStrictJson(compact, &again)) FuzzFinding("written value is not strict JSON", compact, text);
  }
  return 0;
}
