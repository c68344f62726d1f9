// Helpers of the client package tests: temporary program directories and
// system roots, files, scripts standing in for package programs, waiting,
// and processes found by their (test-unique) image names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace clienttest {

// A fresh folder below /tmp, removed with everything in it at the end.
// The name may carry a suffix (for instance one with blanks).
class TempDir {
 public:
  explicit TempDir(const std::string& suffix = "");
  // Ends in '/'.
  const std::string& path() const { return m_path; }

 private:
  testutil::TempDir m_root{"vnd_clients"};
  std::string m_path;
};

// Points VND_SYSTEM_ROOT at a fresh temporary folder for its lifetime. With
// services, the service manager's folder exists (and may be opened).
class SystemRoot {
 public:
  explicit SystemRoot(bool services = true);
  const std::string& path() const { return m_dir.path(); }
  std::string ServiceFile() const;  // the file of "QRS Service"

 private:
  TempDir m_dir;
  testutil::ScopedEnv m_env{"VND_SYSTEM_ROOT", m_dir.path()};
};

using testutil::ReadFile;  // the whole file; empty when it cannot be read
using testutil::WriteFile;
inline bool Exists(const std::string& path) { return testutil::FileExists(path); }
inline void MakeFolders(const std::string& path) { testutil::MakeDirs(path); }

// Copies an executable (a stand-in or a system program) to path, mode 0755.
void InstallProgram(const std::string& from, const std::string& path);
// Writes a /bin/sh script with the body, mode 0755.
void InstallScript(const std::string& path, const std::string& body);

// Polls until the condition holds; false after timeoutMs.
inline bool WaitFor(const std::function<bool()>& condition, unsigned timeoutMs = 10000) {
  return testutil::WaitFor(condition, static_cast<int>(timeoutMs));
}

// The lines of a file, without their line ends.
std::vector<std::string> ReadLines(const std::string& path);
// Lines with every "pid=<digits>" turned into "pid=N".
std::vector<std::string> WithoutPids(std::vector<std::string> lines);

// Processes whose image name is exactly this name.
std::vector<uint32_t> PidsWithImage(const std::string& image);
// Ends every process with this image name at once. Only for names that
// nothing but the test itself uses.
void KillImage(const std::string& image);

// A name no other test or program uses: prefix + this process's id + ending.
std::string UniqueName(const std::string& prefix, const std::string& ending = ".exe");

// Held while a test runs client programs that write the machine-wide item
// blocks, so that such tests do not run into each other.
class BlockLock {
 public:
  BlockLock();
  ~BlockLock();

 private:
  int m_fd = -1;
};

}  // namespace clienttest
