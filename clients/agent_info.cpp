/*
 * Reads and writes the AGENT_INFO section of the support client's credentials file. Each form
 * without a file argument resolves the path through GetAgentInfoPath and forwards to its At form.
 * Every write goes key by key through WriteKey, which refuses a value with a line break and makes
 * the file owner-only before writing. Every read goes through ReadAgentInfoAt, which answers an
 * empty key name with empty text.
 */
#include "clients/agent_info.h"

#include "clients/layout.h"
#include "host/log.h"
#include "host/settings.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// Both checks run on every call, so writing four keys makes the file private four times, and any
// one failure drops only that key's value.
void WriteKey(const std::string& file, const char* key, const std::string& value) {
  // A line break would end the value early and turn the rest into lines of
  // their own: other keys, or sections, of the support client's file.
  if (value.find_first_of("\r\n") != std::string::npos) {
    WriteLog("Value of %s holds a line break, not written\n", key);
    return;
  }
  // The file holds passwords: owner-only before anything is written to it
  // (a rewrite keeps the file's access).
  if (!plat::MakeFilePrivate(file)) {
    WriteLog("Can not make %s private, %s not written\n", file.c_str(), key);
    return;
  }
  plat::WriteProfileValue(kAgentInfoSection, key, value, file);
}

}  // namespace

std::string GetAgentInfoPath() { return AgentInfoFilePath(GetModuleDir()); }

std::string ReadAgentInfoAt(const std::string& file, const std::string& key) {
  // Checked before ReadSetting, so no file is read for an empty key name.
  if (key.empty()) return std::string();
  return ReadSetting(kAgentInfoSection, key, file);
}

std::string ReadAgentInfo(const std::string& key) {
  return ReadAgentInfoAt(GetAgentInfoPath(), key);
}

void WriteSupportInfoAt(const std::string& file, const std::string& name,
                        const std::string& password) {
  // The two writes are independent: a refused name still lets the password through, so the stored
  // pair can mix an older name with a newer password.
  WriteKey(file, "support_name", name);
  WriteKey(file, "support_password", password);
}

void WriteSupportInfo(const std::string& name, const std::string& password) {
  WriteSupportInfoAt(GetAgentInfoPath(), name, password);
}

void WriteAgentInfoAt(const std::string& file, const std::string& agentName,
                      const std::string& sdkPassword, const std::string& accountName,
                      const std::string& accountPassword) {
  WriteKey(file, "agent_name", agentName);
  WriteKey(file, "agent_sdk_password", sdkPassword);
  WriteKey(file, "agent_account_name", accountName);
  WriteKey(file, "agent_account_password", accountPassword);
}

void WriteAgentInfo(const std::string& agentName, const std::string& sdkPassword,
                    const std::string& accountName, const std::string& accountPassword) {
  WriteAgentInfoAt(GetAgentInfoPath(), agentName, sdkPassword, accountName,
                   accountPassword);
}

bool IsSameAgentAt(const std::string& file, const std::string& agentName,
                   const std::string& sdkPassword) {
  const std::string storedName = ReadAgentInfoAt(file, "agent_name");
  const std::string storedPassword = ReadAgentInfoAt(file, "agent_sdk_password");
  // An absent file or key reads as empty text, so with no file present IsSameAgentAt(file, "", "")
  // returns true.
  return storedName == agentName && storedPassword == sdkPassword;
}

bool IsSameAgent(const std::string& agentName, const std::string& sdkPassword) {
  return IsSameAgentAt(GetAgentInfoPath(), agentName, sdkPassword);
}

void ReadAgentAccountAt(const std::string& file, std::string& accountName,
                        std::string& accountPassword) {
  // Both outputs are overwritten on every call; missing keys leave them empty rather than
  // unchanged.
  accountName = ReadAgentInfoAt(file, "agent_account_name");
  accountPassword = ReadAgentInfoAt(file, "agent_account_password");
}

void ReadAgentAccount(std::string& accountName, std::string& accountPassword) {
  ReadAgentAccountAt(GetAgentInfoPath(), accountName, accountPassword);
}
