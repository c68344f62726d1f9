// Program path, machine-wide paths and plain file operations.
#pragma once

#include <string>

namespace plat {

// The folder separator of this system ('/' here, '\\' on Windows).
extern const char kPathSep;

// The directory that stands in for the machine's root: where the machine-wide
// log, the debug marker, the service manager and the registry live. Ends in
// kPathSep. Tests point it at a temporary directory.
std::string SystemRoot();

// Full path of the running executable; empty when the system cannot tell.
std::string ProgramPath();

// Fixed machine-wide locations of the log file and of the marker whose
// existence turns logging on.
std::string LogFilePath();
std::string DebugMarkerPath();

// True when the file system has any entry (file, folder, ...) at the path.
bool PathExists(const std::string& path);

// Makes the file readable and writable by its owner only: creates it empty
// and owner-only when missing; takes every access of other accounts away from
// an existing one (nothing else about it changes). For files that hold
// secrets. False when the path is not a regular file or cannot be changed.
bool MakeFilePrivate(const std::string& path);

// Deletes a file. False when there was none or it could not be deleted.
bool RemoveFile(const std::string& path);

}  // namespace plat
