/*
 * Implements the client test helpers. They cover temporary folders inside a testutil::TempDir, a
 * system root with the service folder, copying programs and writing scripts, reading lines and
 * masking pids, finding and killing processes by image name, a file lock shared across test
 * processes, and a global environment that has ended children reaped.
 */
#include "clients/client_test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace clienttest {

// m_root is declared before m_path, so it already exists here. An empty root path means mkdtemp
// failed; the failure is recorded, but construction goes on. With the suffix "Pkg", the path
// becomes "<root>/Pkg/" and that folder is created.
TempDir::TempDir(const std::string& suffix) : m_path(m_root.path() + "/") {
  if (m_root.path().empty()) ADD_FAILURE() << "mkdtemp failed";
  if (!suffix.empty()) {
    m_path += suffix + "/";
    MakeFolders(m_path);
  }
}

SystemRoot::SystemRoot(bool services) {
  if (services) MakeFolders(m_dir.path() + "etc/varnido/services");
}

std::string SystemRoot::ServiceFile() const {
  return m_dir.path() + "etc/varnido/services/QRS Service";
}


// Overwriting lets a test install over an earlier copy. This copy_file overload throws when the
// copy fails.
void InstallProgram(const std::string& from, const std::string& path) {
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0755);
}

void InstallScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body, 0755);
}


std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> WithoutPids(std::vector<std::string> lines) {
  // Compiled once. For example, "start pid=4711 args=-stop" becomes "start pid=N args=-stop".
  static const std::regex pid("pid=[0-9]+");
  for (std::string& line : lines) line = std::regex_replace(line, pid, "pid=N");
  return lines;
}

std::vector<uint32_t> PidsWithImage(const std::string& image) {
  std::vector<plat::ProcessEntry> processes;
  std::vector<uint32_t> pids;
  // A failed snapshot gives the same empty list as no matching process.
  if (!plat::SnapshotProcesses(&processes)) return pids;
  for (const plat::ProcessEntry& entry : processes)
    if (entry.image == image) pids.push_back(entry.pid);
  return pids;
}

void KillImage(const std::string& image) {
  for (uint32_t pid : PidsWithImage(image)) plat::KillProcess(pid);
}

// The pid keeps names apart between test processes running side by side: "Stub" in process 4711
// gives "Stub4711.exe".
std::string UniqueName(const std::string& prefix, const std::string& ending) {
  return prefix + std::to_string(::getpid()) + ending;
}

// Every test process opens the same file, and LOCK_EX blocks until no other holder is left. If
// open fails, m_fd stays negative and the test runs unlocked.
BlockLock::BlockLock() {
  m_fd = ::open("/tmp/vndapi-client-blocks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
}

// Closing the descriptor releases the lock.
BlockLock::~BlockLock() {
  if (m_fd >= 0) ::close(m_fd);
}

// Started clients are collected by the system, as the server arranges at
// start-up, so that none of them stays behind as a zombie of the tests.
class ReapEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { plat::ReapChildrenAutomatically(); }
};
// Registered during static initialisation; googletest owns the environment from then on.
const ::testing::Environment* const g_pReap =
    ::testing::AddGlobalTestEnvironment(new ReapEnvironment);

}  // namespace clienttest
