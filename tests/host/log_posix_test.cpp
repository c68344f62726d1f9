#include <sys/stat.h>

#include "host/log_test_env.h"

namespace {

// The log holds what callers sent: owner-only when created (whatever the
// umask), and an existing log readable by others loses that access.
TEST_F(LogTest, LogIsReadableByItsOwnerOnly) {
  auto mode = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
  };
  MakeLogFolder();
  EnableMarker();
  const mode_t oldUmask = umask(0);
  WriteLog("created\n");
  umask(oldUmask);
  EXPECT_EQ(mode(LogPath()), 0600u);

  ASSERT_EQ(chmod(LogPath().c_str(), 0644), 0);
  WriteLog("appended\n");
  EXPECT_EQ(mode(LogPath()), 0600u);
  EXPECT_NE(ReadLog(LogPath()).find("appended\n"), std::string::npos);
  EXPECT_NE(ReadLog(LogPath()).find("created\n"), std::string::npos);
}

}  // namespace
