#include <cstdio>
#include <regex>
#include <string>

#include "host/log_test_env.h"
#include "platform/process.h"

namespace {


TEST_F(LogTest, OffWithoutMarkerEvenWhenLogExists) {
  MakeLogFolder();
  ASSERT_TRUE(testutil::WriteFile(LogPath(), "old\n"));  // written by the test: binary
  WriteLog("hello %d\n", 1);
  EXPECT_EQ(ReadLog(LogPath()), "old\n");
  EXPECT_FALSE(testutil::FileExists(FallbackPath()));
}

TEST_F(LogTest, DecidedOnceAtTheFirstLine) {
  MakeLogFolder();
  WriteLog("suppressed\n");
  EnableMarker();
  WriteLog("still suppressed\n");
  EXPECT_FALSE(testutil::FileExists(LogPath()));

  ResetLogStateForTesting();
  WriteLog("one\n");
  ASSERT_EQ(std::remove(MarkerPath().c_str()), 0);
  WriteLog("two\n");
  const std::string log = ReadLog(LogPath());
  EXPECT_NE(log.find("one\n"), std::string::npos);
  EXPECT_NE(log.find("two\n"), std::string::npos);
}

TEST_F(LogTest, PrefixHasThreadIdAndTime) {
  MakeLogFolder();
  EnableMarker();
  WriteLog("Bind to port %d(given port: %d) failed when creating HTTP server!\n", 28334, 0);
  const std::string log = ReadLog(LogPath());
  char tid[16];
  snprintf(tid, sizeof tid, "(%.8X)", static_cast<unsigned>(plat::CurrentThreadId()));
  EXPECT_EQ(log.substr(0, 10), tid);
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\([0-9A-F]{8}\)\d\d:\d\d:\d\d\.\d\d\d: Bind to port 28334\(given port: 0\) failed when creating HTTP server!\n)")))
      << log;
}

TEST_F(LogTest, LongMessageIsCutTo1023Bytes) {
  MakeLogFolder();
  EnableMarker();
  WriteLog("%s", std::string(2000, 'x').c_str());
  const std::string log = ReadLog(LogPath());
  const size_t prefix = log.find(": ") + 2;
  EXPECT_EQ(log.substr(prefix), std::string(1023, 'x'));
}

TEST_F(LogTest, FallsBackToCurrentDirectory) {
  EnableMarker();
  // A folder in the log's place: the machine-wide log cannot be opened.
  ASSERT_TRUE(testutil::MakeDirs(LogPath()));
  WriteLog("fallback\n");
  const std::string log = ReadLog(FallbackPath());
  EXPECT_EQ(log.substr(log.size() - 9), "fallback\n");
}

}  // namespace
