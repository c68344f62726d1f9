#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform_test_util.h"

namespace {

using plattest::SystemRootGuard;
using plattest::TempDir;

TEST(PathsTest, SystemRootFollowsTheEnvironment) {
  struct Case {
    const char* env;  // null: unset
    const char* root;
  };
  const Case cases[] = {
      {nullptr, "/"},
      {"", "/"},
      {"/tmp/vnd-root", "/tmp/vnd-root/"},
      {"/tmp/vnd-root/", "/tmp/vnd-root/"},
      {"relative", "relative/"},
  };
  SystemRootGuard restore("/unused");  // puts the old value back at the end
  for (const Case& c : cases) {
    if (c.env == nullptr)
      ::unsetenv("VND_SYSTEM_ROOT");
    else
      ::setenv("VND_SYSTEM_ROOT", c.env, 1);
    SCOPED_TRACE(c.env == nullptr ? "(unset)" : c.env);
    EXPECT_EQ(plat::SystemRoot(), c.root);
    EXPECT_EQ(plat::LogFilePath(),
              std::string(c.root) + "var/log/VarnidoAPIServer.log");
    EXPECT_EQ(plat::DebugMarkerPath(),
              std::string(c.root) + "etc/VarnidoAPIServer_EnableDebug");
  }
}

TEST(PathsTest, ProgramPathIsTheRunningExecutable) {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(plat::ProgramPath(), std::string(buf, static_cast<size_t>(n)));
  EXPECT_EQ(plat::ProgramPath().front(), '/');
  EXPECT_EQ(plat::kPathSep, '/');
}

TEST(PathsTest, PathExistsSeesEveryKindOfEntry) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(plattest::WriteFile(dir / "file", "x"));
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

  EXPECT_TRUE(plat::PathExists(dir / "file"));
  EXPECT_TRUE(plat::PathExists(dir / "folder"));
  EXPECT_TRUE(plat::PathExists(dir / "dangling"));
  EXPECT_FALSE(plat::PathExists(dir / "missing"));
  EXPECT_FALSE(plat::PathExists(""));
}

TEST(PathsTest, RemoveFileDeletesFilesOnly) {
  TempDir dir;
  ASSERT_TRUE(plattest::WriteFile(dir / "file", "x"));
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);

  EXPECT_TRUE(plat::RemoveFile(dir / "file"));
  EXPECT_FALSE(plattest::Exists(dir / "file"));
  EXPECT_FALSE(plat::RemoveFile(dir / "file"));
  EXPECT_FALSE(plat::RemoveFile(dir / "folder"));
  EXPECT_TRUE(plattest::Exists(dir / "folder"));
  EXPECT_FALSE(plat::RemoveFile(""));
}

}  // namespace
