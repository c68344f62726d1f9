// The user client's machine-wide autorun value, which the server deletes
// before it starts the user client itself. The server never writes it.
#pragma once

#include <string>

// The Run key of HKEY_LOCAL_MACHINE.
constexpr const char* kAutorunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value name for a user client path: its file name without ".exe"
// ("UserClient" for the standard layout).
std::string AutorunValueName(const std::string& userClientPath);

// The data the user client registers: the path in double quotes, then
// " -autorun".
std::string AutorunData(const std::string& userClientPath);

// True when the Run key holds the value named after the path and its data
// (less one trailing NUL byte) equals AutorunData(path), ignoring ASCII
// letter case. False when the key or the value cannot be read.
bool IsAutorunSet(const std::string& userClientPath);

// Deletes the value named after the path from the Run key. True when a value
// was deleted.
bool DeleteAutorun(const std::string& userClientPath);
