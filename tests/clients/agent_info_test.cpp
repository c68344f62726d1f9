#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clients/agent_info.h"
#include "clients/client_test_util.h"
#include "host/settings.h"

using namespace clienttest;

namespace {

class AgentInfoTest : public ::testing::Test {
 protected:
  SystemRoot m_root;
  TempDir m_dir;
  const std::string m_file = m_dir.path() + "languageagent.cnf";
};

}  // namespace

TEST_F(AgentInfoTest, RoundTripLeavesOtherKeysAndSectionsAlone) {
  WriteFile(m_file,
            "[Other]\n"
            "agent_name=elsewhere\n"
            "[AGENT_INFO]\n"
            "language=de\n");
  WriteAgentInfoAt(m_file, "Agent A", "sdk pw", "acct", "");
  WriteSupportInfoAt(m_file, "helper", "h-pw");

  const struct {
    const char* key;
    const char* value;
  } stored[] = {
      {"agent_name", "Agent A"},     {"agent_sdk_password", "sdk pw"},
      {"agent_account_name", "acct"}, {"agent_account_password", ""},
      {"support_name", "helper"},     {"support_password", "h-pw"},
      {"language", "de"},
  };
  for (const auto& s : stored) EXPECT_EQ(s.value, ReadAgentInfoAt(m_file, s.key)) << s.key;
  EXPECT_EQ("elsewhere", ReadSetting("Other", "agent_name", m_file));
  // An empty value keeps its key.
  EXPECT_NE(std::string::npos, ReadFile(m_file).find("agent_account_password=\n"));

  std::string name = "x", password = "x";
  ReadAgentAccountAt(m_file, name, password);
  EXPECT_EQ("acct", name);
  EXPECT_EQ("", password);

  // Writing one kind of credentials leaves the other kind as it was.
  WriteSupportInfoAt(m_file, "helper2", "");
  WriteAgentInfoAt(m_file, "Agent B", "pw2", "acct2", "apw2");
  EXPECT_EQ("helper2", ReadAgentInfoAt(m_file, "support_name"));
  EXPECT_EQ("Agent B", ReadAgentInfoAt(m_file, "agent_name"));
  EXPECT_EQ("apw2", ReadAgentInfoAt(m_file, "agent_account_password"));
}

TEST_F(AgentInfoTest, IsSameAgentComparesExactly) {
  EXPECT_TRUE(IsSameAgentAt(m_file, "", ""));  // no file: every key empty
  EXPECT_FALSE(IsSameAgentAt(m_file, "Agent", ""));
  WriteAgentInfoAt(m_file, "Agent", "Secret", "", "");
  const struct {
    const char* name;
    const char* password;
    bool same;
  } cases[] = {
      {"Agent", "Secret", true},  {"agent", "Secret", false}, {"Agent", "secret", false},
      {"Agent ", "Secret", false}, {"Agent", "", false},       {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.same, IsSameAgentAt(m_file, c.name, c.password)) << c.name << "/" << c.password;
}

TEST_F(AgentInfoTest, LongValuesReadBackCutTo1023Bytes) {
  const std::string longName(1500, 'n');
  WriteAgentInfoAt(m_file, longName, "pw", "", "");
  EXPECT_EQ(longName.substr(0, 1023), ReadAgentInfoAt(m_file, "agent_name"));
  EXPECT_FALSE(IsSameAgentAt(m_file, longName, "pw"));
  EXPECT_TRUE(IsSameAgentAt(m_file, longName.substr(0, 1023), "pw"));
}

TEST_F(AgentInfoTest, EmptyKeyAndMissingFolderReadEmpty) {
  WriteAgentInfoAt(m_file, "Agent", "pw", "", "");
  EXPECT_EQ("", ReadAgentInfoAt(m_file, ""));
  const std::string nowhere = m_dir.path() + "missing/languageagent.cnf";
  WriteSupportInfoAt(nowhere, "a", "b");
  EXPECT_FALSE(Exists(nowhere));
  EXPECT_EQ("", ReadAgentInfoAt(nowhere, "support_name"));
}

// A line break would add lines of its own to the file (here a forged
// account); such a value is not written and the key keeps its value.
TEST_F(AgentInfoTest, ValuesWithLineBreaksAreNotWritten) {
  WriteAgentInfoAt(m_file, "Agent", "pw", "acct", "apw");
  WriteAgentInfoAt(m_file, "Agent\nagent_account_name=forged", "pw\r", "acct2", "apw2");
  EXPECT_EQ("Agent", ReadAgentInfoAt(m_file, "agent_name"));
  EXPECT_EQ("pw", ReadAgentInfoAt(m_file, "agent_sdk_password"));
  EXPECT_EQ("acct2", ReadAgentInfoAt(m_file, "agent_account_name"));
  EXPECT_EQ(std::string::npos, ReadFile(m_file).find("forged"));
}

// The file holds the agent's passwords: owner-only when the server creates
// it, and an existing file readable by others loses that access on the next
// write (its other keys stay).
TEST_F(AgentInfoTest, FileIsReadableByItsOwnerOnly) {
  auto mode = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
  };
  const mode_t oldUmask = umask(0);
  WriteSupportInfoAt(m_file, "me", "pw");
  umask(oldUmask);
  EXPECT_EQ(0600u, mode(m_file));

  ASSERT_EQ(0, chmod(m_file.c_str(), 0664));
  WriteAgentInfoAt(m_file, "Agent", "sdk", "acct", "apw");
  EXPECT_EQ(0600u, mode(m_file));
  EXPECT_EQ("me", ReadAgentInfoAt(m_file, "support_name"));
  EXPECT_EQ("acct", ReadAgentInfoAt(m_file, "agent_account_name"));
}
