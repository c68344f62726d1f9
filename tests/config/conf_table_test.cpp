// The item table, checked and internal writes, the three reads and the
// caller notification.
//
// Only the notification test writes the three items that notify the caller,
// so that test processes running side by side do not post to each other's
// windows.

#include "config/conf_table.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "config/config_test_env.h"
#include "host/json_text.h"
#include "platform/shared_memory.h"
#include "platform/window.h"
#include "shm/shared_mem.h"

namespace plat {

// gtest uses this to compare an expected message with a received one; all three fields must match.
bool operator==(const WindowMessage& a, const WindowMessage& b) {
  return a.msg == b.msg && a.wparam == b.wparam && a.lparam == b.lparam;
}

// Prints a message in failure output so that a mismatch shows each field.
std::ostream& operator<<(std::ostream& out, const WindowMessage& m) {
  return out << "{msg " << m.msg << ", wParam " << m.wparam << ", lParam " << m.lparam << "}";
}

}  // namespace plat

namespace {

using conftest::ClearLog;
using conftest::LogMessages;
using conftest::RawArea;

// One expected ListConfig entry. The string fields are compared with the list's string members,
// and kind is compared with GetConfigKind.
struct ExpectedItem {
  const char* name;
  const char* regex;
  const char* description;
  // Kept as text because the list reports every member as a string.
  const char* maxValueLength;
  const char* readonly;
  // Either 1 or 2 for the items here; GetConfigKind gives 0 for names outside the table.
  int32_t kind;
};

// In key order, which is the order of the list.
const ExpectedItem kExpectedItems[] = {
    {"CallBackMsg", "^[0-9]{1,24}$", "The callback message to send, in decimal numbers", "24",
     "false", 1},
    {"CallerCallBackWin", "^[0-9]{1,24}$",
     "Handle of callback window in API caller program to receive inform message, in decimal "
     "numbers",
     "24", "false", 1},
    {"CommandParam", "", "remote command parameter", "320", "true", 2},
    {"ConnectionStatus", "", "Connection status to other varnido clients", "256", "true", 2},
    {"ListenPort", "^[0-9]{1,5}$", "Listening port of the server", "16", "true", 1},
    {"LocalUserClientID", "^[0-9]{9}$", "The 9 digitals ID of local UserClient", "16", "true", 1},
    {"RemoteModule", "", "Use which modules", "64", "true", 2},
    {"RemotePassword", "^.{1,32}$", "Password to protect local remote access, max length: 32",
     "40", "false", 1},
    {"SupportAccount", "", "Use name and password for support", "64", "true", 2},
    {"SupportClientCallBackWin", "^[0-9]{1,24}$",
     "Handle of callback window in SupportClient.exe to receive inform message, in decimal "
     "numbers",
     "24", "true", 1},
    {"SupportClientState", "", "State of the supportclient", "80", "true", 2},
    {"SupportMode", "",
     "Support Run Mode, normal"
     "\xA1\xA2"
     "plugin"
     "\xA1\xA2"
     "sdk",
     "8", "true", 1},
    {"UserClientCallBackWin", "^[0-9]{1,24}$",
     "Handle of callback window in UserClient.exe to receive inform message, in decimal numbers",
     "24", "true", 1},
    {"UserClientState", "", "State of the userclient", "80", "true", 2},
};

// ListConfig must give exactly fourteen objects with five string members each, in the same order
// as kExpectedItems.
TEST(ConfTableList, FourteenItemsInKeyOrderWithFiveStringMembers) {
  CConfTable table;
  Json::Value list(Json::arrayValue);
  table.ListConfig(list);
  ASSERT_EQ(list.size(), 14u);
  Json::ArrayIndex i = 0;
  for (const ExpectedItem& expected : kExpectedItems) {
    SCOPED_TRACE(expected.name);
    const Json::Value& item = list[i++];
    ASSERT_TRUE(item.isObject());
    EXPECT_EQ(item.size(), 5u);
    for (const char* key : {"ConfName", "ValidValueRegex", "Description", "MaxValueLength",
                            "Readonly"})
      EXPECT_TRUE(item[key].isString()) << key;
    EXPECT_EQ(item["ConfName"].asString(), expected.name);
    EXPECT_EQ(item["ValidValueRegex"].asString(), expected.regex);
    EXPECT_EQ(item["Description"].asString(), expected.description);
    EXPECT_EQ(item["MaxValueLength"].asString(), expected.maxValueLength);
    EXPECT_EQ(item["Readonly"].asString(), expected.readonly);
    EXPECT_EQ(table.GetConfigKind(expected.name), expected.kind);
  }
}

TEST(ConfTableList, SupportModeDescriptionCarriesGbkComma) {
  CConfTable table;
  const CConfItem* item = table.Find("SupportMode");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_sDescription,
            std::string("Support Run Mode, normal\xA1\xA2plugin\xA1\xA2"
                        "sdk"));
  // 24 + 2 + 6 + 2 + 3 = 37: each \xA1\xA2 pair is kept as two raw bytes, with no conversion.
  EXPECT_EQ(item->m_sDescription.size(), 37u);
}

// ListConfig appends and keeps what the array already held, so the table's first item lands at
// index 1.
TEST(ConfTableList, ListAppendsToWhatTheArrayHolds) {
  CConfTable table;
  Json::Value list(Json::arrayValue);
  list.append("first");
  table.ListConfig(list);
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(list[0].asString(), "first");
  EXPECT_EQ(list[1]["ConfName"].asString(), "CallBackMsg");
}

// Find matches names exactly, so a lower-case or empty name finds nothing, and GetConfigKind then
// gives 0.
TEST(ConfTableFind, NamesAreCaseSensitive) {
  CConfTable table;
  EXPECT_NE(table.Find("ListenPort"), nullptr);
  EXPECT_EQ(table.Find("listenport"), nullptr);
  EXPECT_EQ(table.Find(""), nullptr);
  EXPECT_EQ(table.GetConfigKind("listenport"), 0);
  EXPECT_EQ(table.GetConfigKind(""), 0);
  EXPECT_EQ(table.GetConfigKind("NoSuchItem"), 0);
}

// A maximum length of 0 is raised to 32, and that value also sizes the shared block and appears in
// the JSON form. The unique name keeps this block apart from any other holder's.
TEST(ConfItem, MaxValueLengthBelowOneBecomes32) {
  const std::string name = conftest::UniqueName("CfgTestItem");
  CConfItem item(name, "", "d", 0, false, CONF_KIND_TEXT);
  EXPECT_EQ(item.m_nMaxValueLength, 32);
  ASSERT_NE(item.m_pSharedMem, nullptr);
  EXPECT_EQ(item.m_pSharedMem->GetSize(), 32u);
  EXPECT_EQ(ItemToJson(item)["MaxValueLength"].asString(), "32");
  EXPECT_EQ(ItemToJson(item)["Readonly"].asString(), "false");
}

struct SetCase {
  const char* label;
  std::string name;
  std::string value;
  bool force;
  bool result;
  const char* message;  // null: the message stays as it was
};

// Placed in the message string beforehand so that cases expecting no message can show it was left
// alone.
const std::string kUntouched = "untouched";

TEST(ConfTableSet, ValidationOrderAndMessages) {
  // Order of checks: name, then read-only unless forced, then the value's regex. The password
  // cases show the regex counts bytes rather than characters, and that "." does not match a line
  // feed. RemoteModule has no regex and accepts any text, even empty.
  const SetCase cases[] = {
      {"empty name", "", "1", false, false, "Un-supported config item!"},
      {"empty name forced", "", "1", true, false, "Un-supported config item!"},
      {"unknown name", "NoSuchItem", "1", true, false, "Un-supported config item!"},
      {"lower-case name", "listenport", "8090", false, false, "Un-supported config item!"},
      {"read-only", "ListenPort", "8090", false, false, "Can not change readonly item!"},
      {"read-only before the value", "ListenPort", "no port", false, false,
       "Can not change readonly item!"},
      {"read-only forced", "ListenPort", "8090", true, true, nullptr},
      {"read-only forced, bad value", "ListenPort", "123456", true, false,
       "Invalid config value!"},
      {"password of 32", "RemotePassword", std::string(32, 'p'), false, true, nullptr},
      {"password of 33", "RemotePassword", std::string(33, 'p'), false, false,
       "Invalid config value!"},
      {"password of 32 bytes A1", "RemotePassword", std::string(32, '\xA1'), false, true,
       nullptr},
      {"password of 33 bytes A1", "RemotePassword", std::string(33, '\xA1'), false, false,
       "Invalid config value!"},
      {"password with line feed", "RemotePassword", "ab\ncd", false, false,
       "Invalid config value!"},
      {"empty password", "RemotePassword", "", false, false, "Invalid config value!"},
      {"window with letter", "CallerCallBackWin", "12a", false, false, "Invalid config value!"},
      {"empty window", "CallerCallBackWin", "", false, false, "Invalid config value!"},
      {"window", "CallerCallBackWin", "0", false, true, nullptr},
      {"message of 24 digits", "CallBackMsg", "123456789012345678901234", false, true, nullptr},
      {"message of 25 digits", "CallBackMsg", "1234567890123456789012345", false, false,
       "Invalid config value!"},
      {"no regex, empty value", "RemoteModule", "", true, true, nullptr},
      {"no regex, any text", "RemoteModule", "not json at all", true, true, nullptr},
      {"read-only without regex", "CommandParam", "x", false, false,
       "Can not change readonly item!"},
  };
  CConfTable table;
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string message = kUntouched;
    // The optional message is set only when the write is refused by one of the checks above.
    EXPECT_EQ(table.SetConfig(c.name, c.value, c.force, &message), c.result);
    EXPECT_EQ(message, c.message ? c.message : kUntouched);
    // A successful write must read back unchanged.
    if (c.result) {
      std::string read;
      EXPECT_TRUE(table.GetConfigString(c.name, read));
      EXPECT_EQ(read, c.value);
    }
    // Without a message string the outcome is the same.
    EXPECT_EQ(table.SetConfig(c.name, c.value, c.force), c.result);
  }
}

// SetConfigInternal writes read-only items but still rejects unknown names and values that fail
// the regex. The refused "80a" leaves 8090 in place.
TEST(ConfTableSet, InternalWriteIgnoresReadOnlyButKeepsRegex) {
  CConfTable table;
  EXPECT_TRUE(table.SetConfigInternal("ListenPort", "8090"));
  std::string value;
  EXPECT_TRUE(table.GetConfigString("ListenPort", value));
  EXPECT_EQ(value, "8090");
  EXPECT_FALSE(table.SetConfigInternal("ListenPort", "80a"));
  EXPECT_FALSE(table.SetConfigInternal("NoSuchItem", "1"));
  EXPECT_TRUE(table.GetConfigString("ListenPort", value));
  EXPECT_EQ(value, "8090");
}

TEST(ConfTableSet, RefusedValueIsLogged) {
  CConfTable table;
  ClearLog();
  // A regex mismatch is logged with both the pattern and the input, while a read-only refusal logs
  // nothing.
  EXPECT_FALSE(table.SetConfig("CallerCallBackWin", "12a", false));
  EXPECT_EQ(LogMessages(),
            "Sorry, no match(pattern: \"^[0-9]{1,24}$\", input string: \"12a\") ...\n");
  ClearLog();
  EXPECT_FALSE(table.SetConfig("ListenPort", "12a", false));
  EXPECT_EQ(LogMessages(), "");
}

// 24 digits fill CallBackMsg's 24-byte area with no terminator, and the read stops at the end of
// the area.
TEST(ConfTableSet, ValueOfExactlyTheAreaFillsItWithoutTerminator) {
  CConfTable table;
  const std::string digits = "987654321098765432109876";
  ASSERT_EQ(digits.size(), 24u);
  ASSERT_TRUE(table.SetConfig("CallBackMsg", digits, false));
  EXPECT_EQ(RawArea(table, "CallBackMsg"), digits);
  std::string value;
  EXPECT_TRUE(table.GetConfigString("CallBackMsg", value));
  EXPECT_EQ(value, digits);
}

// Writing "x" over "abcde" must zero the rest of the 40-byte RemotePassword area: "x" followed by
// 39 NULs.
TEST(ConfTableSet, ShorterValueLeavesZerosToTheEndOfTheArea) {
  CConfTable table;
  ASSERT_TRUE(table.SetConfig("RemotePassword", "abcde", false));
  ASSERT_TRUE(table.SetConfig("RemotePassword", "x", false));
  EXPECT_EQ(RawArea(table, "RemotePassword"), "x" + std::string(39, '\0'));
  std::string value;
  EXPECT_TRUE(table.GetConfigString("RemotePassword", value));
  EXPECT_EQ(value, "x");
}

// 64 bytes fill the RemoteModule area exactly. 65 bytes are refused even when forced, and the
// refusal is logged without setting the message. The area keeps its old value after both refusals.
TEST(ConfTableSet, ValueLongerThanTheAreaIsRefusedWhole) {
  CConfTable table;
  const std::string full(64, 'a');
  ASSERT_TRUE(table.SetConfigInternal("RemoteModule", full));
  EXPECT_EQ(RawArea(table, "RemoteModule"), full);

  ClearLog();
  std::string message = kUntouched;
  EXPECT_FALSE(table.SetConfig("RemoteModule", std::string(65, 'b'), true, &message));
  EXPECT_EQ(message, kUntouched);
  EXPECT_FALSE(table.SetConfigInternal("RemoteModule", std::string(400, 'c')));
  EXPECT_EQ(RawArea(table, "RemoteModule"), full);
  EXPECT_EQ(LogMessages(),
            "Value for RemoteModule is too long, not written\n"
            "Value for RemoteModule is too long, not written\n");
}

// Only the bytes before the first NUL are written, and the rest of the 8-byte SupportMode area is
// zeroed.
TEST(ConfTableSet, TextStopsAtAnEmbeddedNul) {
  CConfTable table;
  std::string value("ab\0cd", 5);
  ASSERT_TRUE(table.SetConfigInternal("SupportMode", value));
  EXPECT_EQ(RawArea(table, "SupportMode"), std::string("ab\0\0\0\0\0\0", 8));
  // Only the text up to the NUL counts against the area.
  EXPECT_TRUE(table.SetConfigInternal("SupportMode", std::string("12345678\0tail", 13)));
  // Eight bytes before the NUL fill the area completely; the tail after the NUL is not counted, so
  // the write is not refused.
  EXPECT_EQ(RawArea(table, "SupportMode"), "12345678");
}

TEST(ConfTableNumber, ConvertsLikeStrtol) {
  struct NumberCase {
    const char* text;
    int32_t number;
  };
  // The cases follow strtol in base 10: leading space is skipped, a sign is honoured, trailing
  // text is ignored, and no digits gives 0.
  const NumberCase cases[] = {
      {" 42abc", 42},
      {"-17", -17},
      {"+8", 8},
      {"abc", 0},
      {"2147483647", 2147483647},
      // A handle above 2^31 keeps its 32 bits.
      {"3000000000", static_cast<int32_t>(3000000000u)},
  };
  CConfTable table;
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(table.SetConfigInternal("RemoteModule", c.text));
    // 77 is a sentinel: a successful read must overwrite it, even when the text converts to 0.
    int32_t number = 77;
    EXPECT_TRUE(table.GetConfigNumber("RemoteModule", number));
    EXPECT_EQ(number, c.number);
  }
}

// An empty item, an empty name and an unused name all make the read fail and leave the number as
// it was.
TEST(ConfTableNumber, EmptyTextOrNameLeavesTheNumber) {
  CConfTable table;
  ASSERT_TRUE(table.SetConfigInternal("RemoteModule", ""));
  int32_t number = 77;
  EXPECT_FALSE(table.GetConfigNumber("RemoteModule", number));
  EXPECT_EQ(number, 77);
  EXPECT_FALSE(table.GetConfigNumber("", number));
  EXPECT_EQ(number, 77);
  EXPECT_FALSE(table.GetConfigNumber(conftest::UniqueName("CfgTestNumber"), number));
  EXPECT_EQ(number, 77);
}

TEST(ConfTableJson, OnlyNonEmptyArraysAndObjectsCount) {
  struct JsonCase {
    const char* text;
    bool result;
  };
  // Only a non-empty array or object counts. Empty containers, scalars, cut-off text and a
  // trailing comma all fail, while a comment before the document is accepted.
  const JsonCase cases[] = {
      {"{}", false},
      {"[]", false},
      {"5", false},
      {"\"text\"", false},
      {"", false},
      {"{\"a\":", false},
      {"garbage", false},
      {"{\"a\":1,}", false},
      {"{\n   \"command\" : \"connect\",\n   \"param\" : \"123\"\n}\n", true},
      {"[0]", true},
      {"// comment\n{\"a\":1}", true},
      {"{\"a\":\"\xA1\xA2\"}", true},
  };
  CConfTable table;
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(table.SetConfigInternal("CommandParam", c.text));
    Json::Value value;
    EXPECT_EQ(table.GetConfigJson("CommandParam", value), c.result);
  }
  ASSERT_TRUE(table.SetConfigInternal(
      "CommandParam", "{\n   \"command\" : \"connect\",\n   \"param\" : \"123\"\n}\n"));
  Json::Value value;
  ASSERT_TRUE(table.GetConfigJson("CommandParam", value));
  EXPECT_EQ(value.size(), 2u);
  EXPECT_EQ(value["command"].asString(), "connect");
  EXPECT_EQ(value["param"].asString(), "123");
}

// The compact text is what writing the value read afresh gives, never a
// comment, and never an earlier item's text: values that compare equal but
// are written differently (-0.0 and 0.0, with and without comments) follow
// the item.
TEST(ConfTableJson, CompactTextFollowsTheItemAndDropsComments) {
  struct TextCase {
    const char* item;
    const char* compact;  // null: no JSON
  };
  const TextCase cases[] = {
      {"// note\n{\"Status\" : \"connected\", /* who */ \"RemoteID\" : \"1\"}",
       "{\"RemoteID\":\"1\",\"Status\":\"connected\"}"},
      {"{\"Status\" : \"connected\", \"RemoteID\" : \"1\"}",
       "{\"RemoteID\":\"1\",\"Status\":\"connected\"}"},
      {"[1, // one\n 2]", "[1,2]"},
      {"{\"a\":-0.0}", "{\"a\":-0.0}"},
      {"{\"a\":0.0}", "{\"a\":0.0}"},
      {"{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1.0}", "{\"a\":1.0}"},
      {"{}", nullptr},
      {"{\"a\":1.0}", "{\"a\":1.0}"},
      {"{\"s\":\"\xA1\xA2\\u0001\"}", "{\"s\":\"\xA1\xA2\\u0001\"}"},
  };
  CConfTable table;
  // Two rounds, together with the repeated {"a":1.0}, check that a result read earlier never comes
  // back for a later case whose value compares equal.
  for (int round = 0; round < 2; ++round) {
    for (const TextCase& c : cases) {
      SCOPED_TRACE(c.item);
      ASSERT_TRUE(table.SetConfigInternal("CommandParam", c.item));
      std::string compact = "untouched";
      Json::Value value;
      // GetConfigJsonText and GetConfigJson must agree on which texts count; when they refuse, the
      // text output stays untouched.
      ASSERT_EQ(table.GetConfigJsonText("CommandParam", compact), c.compact != nullptr);
      ASSERT_EQ(table.GetConfigJson("CommandParam", value), c.compact != nullptr);
      if (!c.compact) {
        EXPECT_EQ(compact, "untouched");
        continue;
      }
      EXPECT_EQ(compact, c.compact);
      // CompactJson of the parsed value gives the same text followed by a newline.
      EXPECT_EQ(CompactJson(value), compact + "\n");
    }
  }
}

// A name outside the table with no block behind it reads as an empty string with success. Neither
// read may create the block.
TEST(ConfTableUnknown, ReadOfAnUnusedNameIsEmptyAndLeavesNoBlock) {
  CConfTable table;
  const std::string name = conftest::UniqueName("CfgTestUnused");
  const std::string base = "VNDAPI_" + name;
  ASSERT_FALSE(conftest::BlockExists(base));

  std::string value = "before";
  EXPECT_TRUE(table.GetConfigString(name, value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(conftest::BlockExists(base));

  Json::Value json;
  EXPECT_FALSE(table.GetConfigJson(name, json));
  EXPECT_FALSE(conftest::BlockExists(base));
}

// A name outside the table reads whatever block another holder created under the VNDAPI_ prefix,
// as text and as JSON.
TEST(ConfTableUnknown, ReadSeesABlockThatSomeoneElseHolds) {
  CConfTable table;
  const std::string name = conftest::UniqueName("CfgTestHeld");
  CSharedMem holder("VNDAPI_" + name, 320);
  ASSERT_NE(holder.GetSharedBuf(), nullptr);
  std::strcpy(holder.GetSharedBuf(), "[\"held\"]");

  std::string value;
  EXPECT_TRUE(table.GetConfigString(name, value));
  EXPECT_EQ(value, "[\"held\"]");
  Json::Value json;
  EXPECT_TRUE(table.GetConfigJson(name, json));
  EXPECT_EQ(json[0].asString(), "held");
  // The block stays with its holder.
  EXPECT_TRUE(conftest::BlockExists("VNDAPI_" + name));

  // A full area of 320 bytes is read whole and no further.
  std::memset(holder.GetSharedBuf(), 'z', 320);
  EXPECT_TRUE(table.GetConfigString(name, value));
  // A full 320-byte area has no NUL, so the read is limited by the area size.
  EXPECT_EQ(value, std::string(320, 'z'));
}

// A name that differs only in case is not a table item, so its kind is 0, yet it reads the same
// block as CommandParam. Block names are therefore matched regardless of case.
TEST(ConfTableUnknown, LowerCaseNameReadsTheTableItemsBlock) {
  CConfTable table;
  const std::string document = "{\n   \"command\" : \"exit\",\n   \"param\" : \"\"\n}\n";
  ASSERT_TRUE(table.SetConfigInternal("CommandParam", document));
  std::string value;
  EXPECT_TRUE(table.GetConfigString("commandparam", value));
  EXPECT_EQ(value, document);
  Json::Value json;
  EXPECT_TRUE(table.GetConfigJson("COMMANDPARAM", json));
  EXPECT_EQ(json["command"].asString(), "exit");
  EXPECT_EQ(table.GetConfigKind("commandparam"), 0);
}

// Whether the system refuses a view larger than a small mapping. Windows
// (Wine at least) maps up to the end of the page the mapping occupies.
bool RefusesViewsPastTheMapping() {
  // The sizes mirror ListenPort's block of 16 + 4 bytes and a 320 + 4 byte temporary area. The
  // result is true only when the mapping was created and the larger view was refused.
  const std::string name = "Local\\" + conftest::UniqueName("cfgprobe");
  plat::SharedMapping* probe = plat::CreateSharedMapping(name, 20);
  void* view = probe ? plat::MapSharedView(probe, 324) : nullptr;
  if (view != nullptr) plat::UnmapSharedView(view, 324);
  plat::CloseSharedMapping(probe);
  return probe != nullptr && view == nullptr;
}

TEST(ConfTableUnknown, BlockSmallerThanTheTemporaryAreaFailsCleanly) {
  // Where larger views succeed, the failure this test expects cannot happen, so the test is
  // skipped.
  if (!RefusesViewsPastTheMapping())
    GTEST_SKIP() << "this system maps a view up to the end of the mapping's page";
  CConfTable table;
  // ListenPort's block has 16 + 4 bytes: too small for a temporary item.
  ASSERT_TRUE(table.SetConfigInternal("ListenPort", "8090"));
  std::string value = "before";
  // The lower-case name maps ListenPort's small block as a temporary 320-byte item. That fails and
  // leaves the value as it was, while the exact name still reads it.
  EXPECT_FALSE(table.GetConfigString("listenport", value));
  EXPECT_EQ(value, "before");
  EXPECT_TRUE(table.GetConfigString("ListenPort", value));
  EXPECT_EQ(value, "8090");

  const std::string name = conftest::UniqueName("CfgTestSmall");
  // Lower-cased and created first under Global\\, then under CSharedMem's local name, so that the
  // table's lookup finds this 8-byte block.
  std::string base = "vndapi_" + name;
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  plat::SharedMapping* small = plat::CreateSharedMapping("Global\\" + base, 8);
  if (small == nullptr) small = plat::CreateSharedMapping(CSharedMem::LocalName(base), 8);
  ASSERT_NE(small, nullptr);
  value = "before";
  EXPECT_FALSE(table.GetConfigString(name, value));
  EXPECT_EQ(value, "before");
  Json::Value json;
  EXPECT_FALSE(table.GetConfigJson(name, json));
  int32_t number = 5;
  EXPECT_FALSE(table.GetConfigNumber(name, number));
  EXPECT_EQ(number, 5);
  plat::CloseSharedMapping(small);
  // After the test closes its own mapping, no block by that name remains, so the failed reads did
  // not keep it open.
  EXPECT_FALSE(conftest::BlockExists(base));
}

// A window of the test, playing the API caller.
class CallerWindow {
 public:
  // Owns a message window whose handle the tests write into CallerCallBackWin.
  CallerWindow() : window_(std::make_unique<plat::MessageWindow>()) {}
  uint32_t handle() const { return window_->handle(); }
  // The next message within a short wait; msg 0 when none came.
  plat::WindowMessage Next(int timeoutMs = 1000) {
    plat::WindowMessage message;
    if (!window_->Receive(&message, timeoutMs)) return plat::WindowMessage();
    return message;
  }
  // Discards pending messages with a zero wait, so that each step sees only the message its own
  // write posts.
  void Drain() {
    plat::WindowMessage message;
    while (window_->Receive(&message, 0)) {
    }
  }

 private:
  std::unique_ptr<plat::MessageWindow> window_;
};

TEST(ConfTableNotify, StateWritesPostToTheCallersWindow) {
  CConfTable table;
  CallerWindow caller;
  // Other holders of the blocks may change them at any moment, so each step
  // sets the caller's items right before its write. callBackMsg null: the
  // item is emptied, as a client would, and the default 5524 applies.
  auto arm = [&](const char* window, const char* callBackMsg) {
    caller.Drain();
    if (callBackMsg != nullptr) {
      ASSERT_TRUE(table.SetConfig("CallBackMsg", callBackMsg, false));
    } else {
      conftest::ClearArea(table, "CallBackMsg");
    }
    if (window != nullptr) {
      ASSERT_TRUE(table.SetConfig("CallerCallBackWin", window, false));
    } else {
      conftest::ClearArea(table, "CallerCallBackWin");
    }
  };
  // The handle as decimal text, the form the CallerCallBackWin regex accepts.
  const std::string handle = std::to_string(caller.handle());

  struct NotifyCase {
    const char* label;
    const char* window;       // null: empty item
    const char* callBackMsg;  // null: empty item
    const char* name;
    std::string value;
    plat::WindowMessage expected;  // msg 0: no message
  };
  // The state items post distinct wparams: 1 for the support client state, 2 for the user client
  // state and 3 for the connection status. Other items, refused writes, and a window of 0 or empty
  // post nothing.
  const NotifyCase cases[] = {
      {"support client state", handle.c_str(), nullptr, "SupportClientState", "{}",
       {5524, 1, 0}},
      {"user client state", handle.c_str(), nullptr, "UserClientState", "{}", {5524, 2, 0}},
      {"connection status", handle.c_str(), nullptr, "ConnectionStatus", "{}", {5524, 3, 0}},
      {"own message number", handle.c_str(), "1234", "UserClientState", "{}", {1234, 2, 0}},
      {"other JSON item", handle.c_str(), nullptr, "CommandParam", "{}", {}},
      {"other text item", handle.c_str(), nullptr, "RemotePassword", "pw", {}},
      {"refused write", handle.c_str(), nullptr, "ConnectionStatus", std::string(257, 's'), {}},
      {"window 0", "0", nullptr, "SupportClientState", "{}", {}},
      {"no window", nullptr, nullptr, "SupportClientState", "{}", {}},
  };
  for (const NotifyCase& c : cases) {
    SCOPED_TRACE(c.label);
    arm(c.window, c.callBackMsg);
    // Only the 257-byte value exceeds its item, ConnectionStatus at 256 bytes, and fails; every
    // other value fits.
    EXPECT_EQ(table.SetConfigInternal(c.name, c.value), c.value.size() <= 256);
    // Waits longer when a message is expected and only briefly when none should arrive.
    EXPECT_EQ(caller.Next(c.expected.msg != 0 ? 2000 : 100), c.expected);
  }
}

}  // namespace
