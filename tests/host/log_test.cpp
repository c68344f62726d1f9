/*
 * Tests WriteLog. Whether it writes depends on a marker file below the test root, decided at the
 * first line and kept until ResetLogStateForTesting. Lines go to var/log below the root or, when
 * that log cannot be opened, to the current directory. Each test works in its own temporary
 * current directory and returns to the old one afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/log.h"
#include "support/test_util.h"

namespace {

using testutil::ReadFile;

// Every test gets its own system root and current directory, and a log that
// decides afresh at its first line.
class LogTest : public ::testing::Test {
 protected:
  // The decision of an earlier test is dropped before anything can log in this one.
  void SetUp() override {
    ResetLogStateForTesting();
    ASSERT_TRUE(getcwd(oldCwd_, sizeof oldCwd_));
    ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
  }
  // The old directory is restored before the temporary one is removed with the fixture's members.
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_), 0);
    ResetLogStateForTesting();
  }
  void EnableMarker() {
    ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/etc"));
    ASSERT_TRUE(testutil::WriteFile(MarkerPath(), ""));
  }
  std::string MarkerPath() const { return root_.path() + "/etc/VarnidoAPIServer_EnableDebug"; }
  std::string LogPath() const { return root_.path() + "/var/log/VarnidoAPIServer.log"; }
  std::string FallbackPath() const { return cwd_.path() + "/VarnidoAPIServer.log"; }

  testutil::ScopedSystemRoot root_;
  testutil::TempDir cwd_;
  char oldCwd_[4096];
};

TEST_F(LogTest, OffWithoutMarkerEvenWhenLogExists) {
  ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/var/log"));
  ASSERT_TRUE(testutil::WriteFile(LogPath(), "old\n"));
  // Without the marker, an existing log is left unchanged and no fallback file appears.
  WriteLog("hello %d\n", 1);
  EXPECT_EQ(ReadFile(LogPath()), "old\n");
  EXPECT_FALSE(testutil::FileExists(FallbackPath()));
}

// A first line without the marker switches logging off for the rest of the run. After a reset, a
// first line with the marker switches it on, and removing the marker later does not stop it.
TEST_F(LogTest, DecidedOnceAtTheFirstLine) {
  ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/var/log"));
  WriteLog("suppressed\n");
  EnableMarker();
  WriteLog("still suppressed\n");
  EXPECT_FALSE(testutil::FileExists(LogPath()));

  ResetLogStateForTesting();
  WriteLog("one\n");
  ASSERT_EQ(unlink(MarkerPath().c_str()), 0);
  WriteLog("two\n");
  const std::string log = ReadFile(LogPath());
  EXPECT_NE(log.find("one\n"), std::string::npos);
  EXPECT_NE(log.find("two\n"), std::string::npos);
}

TEST_F(LogTest, PrefixHasThreadIdAndTime) {
  ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/var/log"));
  EnableMarker();
  WriteLog("Bind to port %d(given port: %d) failed when creating HTTP server!\n", 28334, 0);
  const std::string log = ReadFile(LogPath());
  char tid[16];
  // The prefix is the thread id as eight uppercase hex digits in parentheses, ten characters in
  // all, followed by hh:mm:ss.mmm and ": ".
  snprintf(tid, sizeof tid, "(%.8X)", static_cast<unsigned>(gettid()));
  EXPECT_EQ(log.substr(0, 10), tid);
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\([0-9A-F]{8}\)\d\d:\d\d:\d\d\.\d\d\d: Bind to port 28334\(given port: 0\) failed when creating HTTP server!\n)")))
      << log;
}

TEST_F(LogTest, LongMessageIsCutTo1023Bytes) {
  ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/var/log"));
  EnableMarker();
  WriteLog("%s", std::string(2000, 'x').c_str());
  const std::string log = ReadFile(LogPath());
  // Whatever follows the first ": " is the message: the 2000 x's are cut to 1023.
  const size_t prefix = log.find(": ") + 2;
  EXPECT_EQ(log.substr(prefix), std::string(1023, 'x'));
}

TEST_F(LogTest, FallsBackToCurrentDirectory) {
  EnableMarker();  // no var/log folder: the machine-wide log cannot be opened
  WriteLog("fallback\n");
  EXPECT_FALSE(testutil::FileExists(LogPath()));
  const std::string log = ReadFile(FallbackPath());
  // Only the last nine characters are compared, since the line starts with the prefix.
  EXPECT_EQ(log.substr(log.size() - 9), "fallback\n");
}

// The log holds what callers sent: owner-only when created (whatever the
// umask), and an existing log readable by others loses that access.
TEST_F(LogTest, LogIsReadableByItsOwnerOnly) {
  auto mode = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
  };
  ASSERT_TRUE(testutil::MakeDirs(root_.path() + "/var/log"));
  EnableMarker();
  // With the umask cleared, a result of 0600 can come only from the mode the log code sets itself.
  const mode_t oldUmask = umask(0);
  WriteLog("created\n");
  umask(oldUmask);
  EXPECT_EQ(mode(LogPath()), 0600u);

  // The log is opened up to 0644 by hand; the next write must bring it back to 0600 and keep the
  // earlier line.
  ASSERT_EQ(chmod(LogPath().c_str(), 0644), 0);
  WriteLog("appended\n");
  EXPECT_EQ(mode(LogPath()), 0600u);
  EXPECT_NE(ReadFile(LogPath()).find("appended\n"), std::string::npos);
  EXPECT_NE(ReadFile(LogPath()).find("created\n"), std::string::npos);
}

}  // namespace
