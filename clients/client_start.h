// Starting the two client programs from the install layout. Neither looks
// for a running instance first: ending old instances is the caller's choice.
#pragma once

#include <string>

// Retires the user client's service and its autorun value (whatever comes of
// that, and also when the program is missing), then starts
// UserClient/UserClient.exe detached, as the bare path with no arguments.
// error is set to "" first; on false it holds "Can not find UserClient.exe!"
// (nothing at the path) or "CreateProcess call failed!".
bool StartUserClient(const std::string& moduleDir, std::string& error);
bool StartUserClient(std::string& error);  // in GetModuleDir()

// The same for SupportClient/SupportClient.exe, which has no service or
// autorun value: "Can not find SupportClient.exe!" or
// "CreateProcess call failed!".
bool StartSupportClient(const std::string& moduleDir, std::string& error);
bool StartSupportClient(std::string& error);  // in GetModuleDir()
