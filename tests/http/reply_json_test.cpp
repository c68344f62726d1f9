// The reply writer must give exactly the bytes of CompactJson.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "host/json_text.h"
#include "http/reply_json.h"

namespace {

// Both writers are fed the same value. On a mismatch, the reference text is printed.
void ExpectSame(const Json::Value& value) {
  EXPECT_EQ(ReplyJsonText(value), CompactJson(value)) << CompactJson(value);
}

TEST(ReplyJson, EveryByteInValuesAndNames) {
  for (int b = 0; b < 256; ++b) {
    // Each byte, including the zero byte, quote, backslash, control bytes and bytes of 0x80 and
    // above, sits between 'a' and 'z' so it is escaped mid-string. It is tried as a value, as a
    // member name, and through CodeReplyText.
    const std::string text = "a" + std::string(1, static_cast<char>(b)) + "z";
    ExpectSame(Json::Value(text));
    Json::Value object(Json::objectValue);
    object[text] = text;
    ExpectSame(object);
    Json::Value code(Json::objectValue);
    code["errorcode"] = text;
    code["message"] = text;
    // CodeReplyText(code, message) must match an object with just errorcode and message.
    EXPECT_EQ(CodeReplyText(text, text), CompactJson(code)) << b;
  }
}

TEST(ReplyJson, CodePageTextAndEmbeddedZeroBytes) {
  ExpectSame(Json::Value(std::string("\xA1\xA2 \xD6\xD0\xCE\xC4")));
  // An explicit length of 3 keeps the zero byte; a plain literal would end at it.
  ExpectSame(Json::Value(std::string("a\0b", 3)));
  Json::Value object(Json::objectValue);
  object[std::string("k\0z", 3)] = std::string("v\0w", 3);
  ExpectSame(object);
}

TEST(ReplyJson, AllKindsOfValues) {
  Json::Value v(Json::objectValue);
  v["errorcode"] = "0";
  v["message"] = "success";
  v["Expirs_in"] = "7200";
  v["data"]["LocalID"]["value"] = "123456789";
  v["data"]["LocalID"]["readonly"] = true;
  v["data"]["empty"] = Json::Value(Json::objectValue);
  v["list"] = Json::Value(Json::arrayValue);
  v["list"].append("x");
  v["list"].append(Json::Value(Json::objectValue));
  v["list"].append(Json::Value(Json::arrayValue));
  v["list"].append(Json::Value());
  v["list"].append(false);
  v["ints"].append(0);
  v["ints"].append(-1);
  // The integer extremes: Int64 minimum, UInt64 maximum and Int maximum.
  v["ints"].append(std::numeric_limits<Json::Int64>::min());
  v["ints"].append(std::numeric_limits<Json::UInt64>::max());
  v["ints"].append(std::numeric_limits<Json::Int>::max());
  // A capital initial checks that both writers order member names alike, since by byte value
  // capitals sort before lower case.
  v["Upper"] = "before lower case";
  ExpectSame(v);
  Json::Value many(Json::arrayValue);
  // Forty elements alternate: "s" at even i and the integer i at odd i.
  for (int i = 0; i < 40; ++i) many.append(i % 2 ? Json::Value(i) : Json::Value("s"));
  ExpectSame(many);
  ExpectSame(Json::Value(Json::objectValue));
  ExpectSame(Json::Value(Json::arrayValue));
  ExpectSame(Json::Value());
}

TEST(ReplyJson, RealNumbersAreLeftToTheLibrary) {
  Json::Value v(Json::objectValue);
  v["r"] = 0.1;
  v["s"] = "x";
  ExpectSame(v);
  // Reals are compared too, here a fraction and a very large exponent.
  ExpectSame(Json::Value(1e300));
}

TEST(ReplyJson, RandomTexts) {
  // The fixed seed makes all 500 rounds repeatable. Lengths run from 0 to 23 with any byte values,
  // so the empty name also occurs. The same text serves as name, value and errorcode.
  std::mt19937 random(12345);
  for (int round = 0; round < 500; ++round) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = static_cast<char>(random() % 256);
    Json::Value v(Json::objectValue);
    v[text] = text;
    v["errorcode"] = text;
    ExpectSame(v);
  }
}

}  // namespace
