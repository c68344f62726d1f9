// The fixture of the log tests: every test gets its own system root and
// current directory, and a log that decides afresh at its first line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/log.h"
#include "platform/paths.h"
#include "support/test_util.h"

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogStateForTesting();
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(cwd_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    ResetLogStateForTesting();
  }
  // The machine-wide places as this system has them below the root.
  static std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of("/\\"));
  }
  void MakeLogFolder() { ASSERT_TRUE(testutil::MakeDirs(FolderOf(LogPath()))); }
  void EnableMarker() {
    ASSERT_TRUE(testutil::MakeDirs(FolderOf(MarkerPath())));
    ASSERT_TRUE(testutil::WriteFile(MarkerPath(), ""));
  }
  std::string MarkerPath() const { return plat::DebugMarkerPath(); }
  std::string LogPath() const { return plat::LogFilePath(); }
  std::string FallbackPath() const { return cwd_.path() + "/VarnidoAPIServer.log"; }
  // The log as written in text mode, line ends read as "\n".
  static std::string ReadLog(const std::string& path) { return testutil::ReadTextFile(path); }

  testutil::ScopedSystemRoot root_;
  testutil::TempDir cwd_;
  std::filesystem::path oldCwd_;
};
