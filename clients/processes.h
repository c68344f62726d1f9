// Finding running clients and ending them through the package's own
// process-ending program. The server never signals a client itself.
#pragma once

#include <string>

// True when at least one running process has exactly this image file name
// (whole name, case-sensitive; folder and owner are not looked at). False
// also when the process list cannot be read.
bool FindProcess(const std::string& imageName);

// Runs the process-ending program with the image name as its one argument
// and returns at once; the caller pauses when it needs the process gone.
// The program is UserClient/TerminateProcess.exe of the module directory when
// that exists, else SupportClient/TerminateProcess.exe. An empty name starts
// nothing. Failures are not reported.
void TerminateClient(const std::string& moduleDir, const std::string& imageName);
void TerminateClient(const std::string& imageName);  // in GetModuleDir()

// TerminateClient with "SupportClient.exe" and "UserClient.exe".
void StopSupportClient();
void StopUserClient();
