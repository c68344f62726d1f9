// The compact reply JSON, written without a stream writer per reply: the
// reply path runs for every request, and building jsoncpp's writer costs more
// than the rest of a small reply. The text is byte for byte what CompactJson
// (host/json_text.h) writes; reply_json_test checks the two against each
// other.
#pragma once

#include <string>

#include <json/value.h>

// CompactJson(value): the compact JSON followed by "\n".
std::string ReplyJsonText(const Json::Value& value);

// CompactJson of {"errorcode": code, "message": message}.
std::string CodeReplyText(const std::string& code, const std::string& message);
