// Where the client package lives: fixed paths below the program directory,
// and the image names by which running clients are recognised.
#pragma once

#include <string>

constexpr const char* kUserClientImage = "UserClient.exe";
constexpr const char* kSupportClientImage = "SupportClient.exe";
constexpr const char* kTerminateProcessImage = "TerminateProcess.exe";

// Each path is the module directory (ending in the folder separator) joined
// by plain concatenation with a fixed relative path; nothing is normalised,
// quoted or checked. The forms without an argument use GetModuleDir().
std::string UserClientPath(const std::string& moduleDir);  // UserClient/UserClient.exe
std::string SupportClientPath(const std::string& moduleDir);  // SupportClient/SupportClient.exe
std::string UserTerminatePath(const std::string& moduleDir);  // UserClient/TerminateProcess.exe
std::string SupportTerminatePath(const std::string& moduleDir);  // SupportClient/TerminateProcess.exe
std::string AgentInfoFilePath(const std::string& moduleDir);  // SupportClient/languageagent.cnf

std::string UserClientPath();
std::string SupportClientPath();
