/*
 * Checks how commands and the support account are written into the conf table's items for the
 * clients to read. The fixture marks both client callback windows as present and fills
 * CommandParam with a marker, so a send that is refused shows up as the marker still being in
 * place. Documents are compared byte for byte against the styled layout that CommandDocument
 * rebuilds, and length limits are checked against the 320-byte CommandParam and 64-byte
 * SupportAccount items.
 */
#include "config/command_channel.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "config/conf_table.h"
#include "config/config_test_env.h"

namespace {

// Sentinel written before a send; finding it afterwards proves that nothing was written.
const char kMarker[] = "marker";

std::string CommandDocument(const std::string& command, const std::string& param) {
  // Three-space indent and " : " between key and value. The parameter is pasted in unescaped, so
  // callers pass it already escaped. The frame is 39 bytes plus the command name.
  return "{\n   \"command\" : \"" + command + "\",\n   \"param\" : \"" + param + "\"\n}\n";
}

class CommandChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nonzero windows stand for running clients; the tests below set 0 or empty the item to get
    // kNoClient.
    ASSERT_TRUE(table_.SetConfigInternal("SupportClientCallBackWin", "123"));
    ASSERT_TRUE(table_.SetConfigInternal("UserClientCallBackWin", "456"));
    ASSERT_TRUE(table_.SetConfigInternal("CommandParam", kMarker));
  }
  std::string Read(const std::string& name) {
    // Placeholder that shows up in a failed comparison if the read does not fill the value.
    std::string value = "<unreadable>";
    table_.GetConfigString(name, value);
    return value;
  }

  CConfTable table_;
};

TEST_F(CommandChannel, ConnectDocumentByteForByte) {
  EXPECT_EQ(SendSupportClientCommand(table_, SUPPORT_CMD_CONNECT, "123"),
            CommandResult::kWritten);
  EXPECT_EQ(Read("CommandParam"), "{\n   \"command\" : \"connect\",\n   \"param\" : \"123\"\n}\n");
  Json::Value document;
  ASSERT_TRUE(table_.GetConfigJson("CommandParam", document));
  EXPECT_EQ(document["param"].asString(), "123");
}

TEST_F(CommandChannel, KindsAndEmptyParameters) {
  struct KindCase {
    int kind;
    const char* param;
    CommandResult result;
    std::string stored;
  };
  // Connect with an empty parameter writes nothing, while exit and closeremote accept one. Kinds
  // other than these three write nothing. Quotes and backslashes are escaped, and the high bytes
  // \xA1\xA2 pass through unchanged.
  const KindCase cases[] = {
      {SUPPORT_CMD_EXIT, "", CommandResult::kWritten, CommandDocument("exit", "")},
      {SUPPORT_CMD_CLOSEREMOTE, "", CommandResult::kWritten, CommandDocument("closeremote", "")},
      {SUPPORT_CMD_CONNECT, "", CommandResult::kNothing, kMarker},
      {SUPPORT_CMD_CLOSEREMOTE, "987654321", CommandResult::kWritten,
       CommandDocument("closeremote", "987654321")},
      {3, "x", CommandResult::kNothing, kMarker},
      {-1, "x", CommandResult::kNothing, kMarker},
      {SUPPORT_CMD_CONNECT, "a\"b\\c", CommandResult::kWritten,
       CommandDocument("connect", "a\\\"b\\\\c")},
      {SUPPORT_CMD_CONNECT, "\xA1\xA2", CommandResult::kWritten,
       CommandDocument("connect", "\xA1\xA2")},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.param);
    // The marker is reset each round so that a case that writes nothing is not confused with the
    // previous case's document.
    ASSERT_TRUE(table_.SetConfigInternal("CommandParam", kMarker));
    EXPECT_EQ(SendSupportClientCommand(table_, c.kind, c.param), c.result);
    EXPECT_EQ(Read("CommandParam"), c.stored);
  }
}

TEST_F(CommandChannel, DocumentThatWouldNotFitIsNotWritten) {
  struct LengthCase {
    int kind;
    const char* command;
    size_t longest;  // plain bytes of the parameter that still fit
  };
  // With the 39-byte frame, connect leaves 320 − 39 − 7 = 274 bytes, exit 320 − 39 − 4 = 277, and
  // closeremote 320 − 39 − 11 = 270.
  const LengthCase cases[] = {
      {SUPPORT_CMD_CONNECT, "connect", 274},
      {SUPPORT_CMD_EXIT, "exit", 277},
      {SUPPORT_CMD_CLOSEREMOTE, "closeremote", 270},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string fits(c.longest, 'x');
    EXPECT_EQ(SendSupportClientCommand(table_, c.kind, fits), CommandResult::kWritten);
    EXPECT_EQ(Read("CommandParam"), CommandDocument(c.command, fits));
    // A document that just fits fills all 320 bytes with no room for a terminator, yet it must
    // read back whole and still parse.
    EXPECT_EQ(Read("CommandParam").size(), 320u);
    Json::Value document;
    EXPECT_TRUE(table_.GetConfigJson("CommandParam", document));

    ASSERT_TRUE(table_.SetConfigInternal("CommandParam", kMarker));
    // One more byte gives kTooLong and must leave the marker in place rather than a shortened
    // document.
    EXPECT_EQ(SendSupportClientCommand(table_, c.kind, fits + "x"), CommandResult::kTooLong);
    EXPECT_EQ(Read("CommandParam"), kMarker);
  }
  // The limit counts the escaped parameter: 137 quotes take 274 bytes.
  EXPECT_EQ(SendSupportClientCommand(table_, SUPPORT_CMD_CONNECT, std::string(137, '"')),
            CommandResult::kWritten);
  ASSERT_TRUE(table_.SetConfigInternal("CommandParam", kMarker));
  // 138 quotes escape to 276 bytes, two more than the 274 bytes that connect leaves.
  EXPECT_EQ(SendSupportClientCommand(table_, SUPPORT_CMD_CONNECT, std::string(138, '"')),
            CommandResult::kTooLong);
  EXPECT_EQ(Read("CommandParam"), kMarker);

  conftest::ClearLog();
  // The user client's exit uses the same limit: 278 bytes is one more than exit allows.
  EXPECT_EQ(SendUserClientExit(table_, std::string(278, 'y')), CommandResult::kTooLong);
  EXPECT_EQ(Read("CommandParam"), kMarker);
  EXPECT_EQ(conftest::LogMessages(), "Document for CommandParam is too long, not written\n");
}

TEST_F(CommandChannel, NoCommandWithoutTheSupportClientsWindow) {
  ASSERT_TRUE(table_.SetConfigInternal("SupportClientCallBackWin", "0"));
  // Even kind 7 gives kNoClient rather than kNothing, so the window is checked before the kind.
  for (int kind : {0, 1, 2, 7})
    EXPECT_EQ(SendSupportClientCommand(table_, kind, "123"), CommandResult::kNoClient);
  EXPECT_EQ(Read("CommandParam"), kMarker);

  conftest::ClearArea(table_, "SupportClientCallBackWin");
  EXPECT_EQ(SendSupportClientCommand(table_, SUPPORT_CMD_CONNECT, "123"),
            CommandResult::kNoClient);
  EXPECT_EQ(Read("CommandParam"), kMarker);
  // The user client's window does not count for the support client.
  EXPECT_EQ(SendUserClientExit(table_, ""), CommandResult::kWritten);
}

TEST_F(CommandChannel, UserClientExit) {
  EXPECT_EQ(SendUserClientExit(table_, ""), CommandResult::kWritten);
  EXPECT_EQ(Read("CommandParam"), CommandDocument("exit", ""));

  ASSERT_TRUE(table_.SetConfigInternal("CommandParam", kMarker));
  // 277 bytes is the longest exit parameter that still fits the 320-byte item.
  EXPECT_EQ(SendUserClientExit(table_, std::string(277, 'y')), CommandResult::kWritten);
  EXPECT_EQ(Read("CommandParam"), CommandDocument("exit", std::string(277, 'y')));

  ASSERT_TRUE(table_.SetConfigInternal("CommandParam", kMarker));
  ASSERT_TRUE(table_.SetConfigInternal("UserClientCallBackWin", "0"));
  // A window of 0 and an emptied window item both count as no user client.
  EXPECT_EQ(SendUserClientExit(table_, ""), CommandResult::kNoClient);
  conftest::ClearArea(table_, "UserClientCallBackWin");
  EXPECT_EQ(SendUserClientExit(table_, ""), CommandResult::kNoClient);
  EXPECT_EQ(Read("CommandParam"), kMarker);
}

TEST_F(CommandChannel, SupportAccount) {
  EXPECT_TRUE(SetSupportAccount(table_, "agent", "secret"));
  EXPECT_EQ(Read("SupportAccount"), "{\n   \"name\" : \"agent\",\n   \"pwd\" : \"secret\"\n}\n");

  // Name and password together may have 30 bytes.
  const std::string longest = "{\n   \"name\" : \"" + std::string(20, 'n') +
                              "\",\n   \"pwd\" : \"" + std::string(10, 'p') + "\"\n}\n";
  // The styled account frame is 34 bytes: 15 for the name part, 15 for the password part and 4 to
  // close.
  ASSERT_EQ(longest.size(), 64u);
  EXPECT_TRUE(SetSupportAccount(table_, std::string(20, 'n'), std::string(10, 'p')));
  EXPECT_EQ(Read("SupportAccount"), longest);

  // Each of these is one byte over the 30, and a refused account leaves the previous one stored.
  EXPECT_FALSE(SetSupportAccount(table_, std::string(21, 'n'), std::string(10, 'p')));
  EXPECT_FALSE(SetSupportAccount(table_, "", std::string(31, 'p')));
  EXPECT_EQ(Read("SupportAccount"), longest);
}

TEST_F(CommandChannel, ResetForInit) {
  ASSERT_TRUE(table_.SetConfigInternal("ListenPort", "1"));
  ASSERT_TRUE(SetSupportAccount(table_, "agent", "secret"));
  ASSERT_TRUE(table_.SetConfig("CallerCallBackWin", "777", false));

  // ResetForInit writes the port as decimal text and stores an empty name and password. It also
  // zeroes CallerCallBackWin and CommandParam over their full areas.
  ResetForInit(table_, 8090);

  EXPECT_EQ(Read("ListenPort"), "8090");
  EXPECT_EQ(Read("SupportAccount"), "{\n   \"name\" : \"\",\n   \"pwd\" : \"\"\n}\n");
  Json::Value account;
  ASSERT_TRUE(table_.GetConfigJson("SupportAccount", account));
  EXPECT_EQ(account.size(), 2u);
  EXPECT_EQ(account["name"].asString(), "");
  EXPECT_EQ(account["pwd"].asString(), "");
  EXPECT_EQ(conftest::RawArea(table_, "CallerCallBackWin"), std::string(24, '\0'));
  EXPECT_EQ(conftest::RawArea(table_, "CommandParam"), std::string(320, '\0'));

  // Both ends of the port range are stored exactly as given.
  ResetForInit(table_, 65535);
  EXPECT_EQ(Read("ListenPort"), "65535");
  ResetForInit(table_, 0);
  EXPECT_EQ(Read("ListenPort"), "0");
}

}  // namespace
