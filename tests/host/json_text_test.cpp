/*
 * Checks the JSON text helpers against jsoncpp values. CompactJson sorts keys bytewise (so "Upper"
 * comes before "data"), writes no blanks, ends with a newline, passes high bytes through unchanged
 * and escapes control characters. CodeReplyJson and DataReplyJson build their text directly and
 * must match CompactJson byte for byte. StyledJson indents by three blanks and writes " : ".
 */
#include <gtest/gtest.h>

#include "host/json_text.h"

namespace {

// The keys are inserted message first, so the errorcode-first output shows that the writer sorts
// keys instead of keeping insertion order.
Json::Value Reply(const std::string& code, const std::string& message) {
  Json::Value value(Json::objectValue);
  value["message"] = message;
  value["errorcode"] = code;
  return value;
}

TEST(CompactJson, KeyOrderCodePageBytesAndEscapes) {
  EXPECT_EQ(CompactJson(Reply("0", "normal\xA1\xA2plugin")),
            "{\"errorcode\":\"0\",\"message\":\"normal\xA1\xA2plugin\"}\n");
  EXPECT_EQ(CompactJson(Reply("2", "a\"b\\c\n\x01")),
            "{\"errorcode\":\"2\",\"message\":\"a\\\"b\\\\c\\n\\u0001\"}\n");
  Json::Value nested = Reply("0", "success");
  nested["data"]["name"] = "x";
  nested["Upper"] = "first";
  EXPECT_EQ(CompactJson(nested),
            "{\"Upper\":\"first\",\"data\":{\"name\":\"x\"},\"errorcode\":\"0\",\"message\":\"success\"}\n");
}

TEST(CompactJson, RepeatedAndAlternatingValuesEachGetTheirOwnText) {
  const Json::Value a = Reply("0", "a"), b = Reply("0", "b");
  std::string embedded("x\0y", 3);
  const Json::Value c = Reply("0", embedded), d = Reply("0", "x");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(CompactJson(a), "{\"errorcode\":\"0\",\"message\":\"a\"}\n");
    EXPECT_EQ(CompactJson(a), "{\"errorcode\":\"0\",\"message\":\"a\"}\n");
    EXPECT_EQ(CompactJson(b), "{\"errorcode\":\"0\",\"message\":\"b\"}\n");
    EXPECT_EQ(CompactJson(c), "{\"errorcode\":\"0\",\"message\":\"x\\u0000y\"}\n");
    EXPECT_EQ(CompactJson(d), "{\"errorcode\":\"0\",\"message\":\"x\"}\n");
  }
}

// Comments attached to values or members never reach the output.
TEST(CompactJson, CommentsAreNeverWritten) {
  Json::Value value = Reply("0", "success");
  value["data"]["Status"] = "connected";
  value["data"]["Status"].setComment(std::string("/* who */"), Json::commentAfterOnSameLine);
  value["data"].setComment(std::string("// note"), Json::commentBefore);
  EXPECT_EQ(CompactJson(value),
            "{\"data\":{\"Status\":\"connected\"},\"errorcode\":\"0\",\"message\":\"success\"}\n");
}

// The replies written straight from their texts against the writer.
TEST(ReplyJson, SameBytesAsTheWriter) {
  // The texts cover empty, quotes and backslashes, an embedded zero byte, control characters, DEL
  // and high bytes. Every pair is tried as code and message, and every text once as data.
  const std::string texts[] = {
      "", "success", "x\"y\\z/", std::string("nul\0in", 6), "\b\f\n\r\t\x01\x1f\x7f",
      "\xA1\xA2\xff\x80", "CallBackMsg:5524success", "{\"a\":1}"};
  for (const std::string& code : texts) {
    for (const std::string& message : texts) {
      EXPECT_EQ(CodeReplyJson(code, message), CompactJson(Reply(code, message)));
    }
    Json::Value data = Reply("0", "success");
    data["data"] = code;
    std::string quoted;
    // DataReplyJson takes the data already quoted, so the text is passed through AppendJsonString
    // first.
    AppendJsonString(quoted, code);
    EXPECT_EQ(DataReplyJson(quoted), CompactJson(data));
  }
}

// "command" is written before "param", although it was inserted after it.
TEST(StyledJson, ThreeBlanksAndSpacedColons) {
  Json::Value doc(Json::objectValue);
  doc["param"] = "123";
  doc["command"] = "connect";
  EXPECT_EQ(StyledJson(doc), "{\n   \"command\" : \"connect\",\n   \"param\" : \"123\"\n}\n");
}

}  // namespace
