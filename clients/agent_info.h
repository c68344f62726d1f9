// The agent credentials file of the support client,
// SupportClient/languageagent.cnf, section "AGENT_INFO". Values are stored as
// given (plain text); other sections and keys of the file stay as they are.
// The forms without a file argument use the file of GetModuleDir(); the "At"
// forms take the file's full path.
#pragma once

#include <string>

constexpr const char* kAgentInfoSection = "AGENT_INFO";

// The full path of the file.
std::string GetAgentInfoPath();

// The value of the key; the empty text for an empty key name, a missing
// file, section or key. At most 1023 bytes are read back.
std::string ReadAgentInfo(const std::string& key);
std::string ReadAgentInfoAt(const std::string& file, const std::string& key);

// Writes "support_name", then "support_password". Each key is written on its
// own; a failed write does not stop the next. A value holding a line break
// cannot be kept in the file as given: it is not written (and logged), so
// the key keeps its earlier value.
void WriteSupportInfo(const std::string& name, const std::string& password);
void WriteSupportInfoAt(const std::string& file, const std::string& name,
                        const std::string& password);

// Writes "agent_name", "agent_sdk_password", "agent_account_name",
// "agent_account_password", in this order, under the same rules.
void WriteAgentInfo(const std::string& agentName, const std::string& sdkPassword,
                    const std::string& accountName, const std::string& accountPassword);
void WriteAgentInfoAt(const std::string& file, const std::string& agentName,
                      const std::string& sdkPassword, const std::string& accountName,
                      const std::string& accountPassword);

// True when the stored "agent_name" and "agent_sdk_password" equal the given
// texts byte for byte (case-sensitive, no trimming).
bool IsSameAgent(const std::string& agentName, const std::string& sdkPassword);
bool IsSameAgentAt(const std::string& file, const std::string& agentName,
                   const std::string& sdkPassword);

// Fills both from "agent_account_name" and "agent_account_password".
void ReadAgentAccount(std::string& accountName, std::string& accountPassword);
void ReadAgentAccountAt(const std::string& file, std::string& accountName,
                        std::string& accountPassword);
