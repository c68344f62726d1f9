/*
 * Checks the path helpers in plat against the real file system. The system root and the paths
 * built under it follow VND_SYSTEM_ROOT, and the program path matches /proc/self/exe. PathExists,
 * RemoveFile and MakeFilePrivate are tried on files, folders, dangling links and bad names inside
 * a fresh TempDir. Tests that change process-wide state, the environment variable or the umask,
 * put it back themselves.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
  // Unset or empty falls back to "/", and a slash is appended only when missing, so
  // "/tmp/vnd-root" and "/tmp/vnd-root/" both give "/tmp/vnd-root/". A relative value stays
  // relative.
  const Case cases[] = {
      {nullptr, "/"},
      {"", "/"},
      {"/tmp/vnd-root", "/tmp/vnd-root/"},
      {"/tmp/vnd-root/", "/tmp/vnd-root/"},
      {"relative", "relative/"},
  };
  // The guard's own value is overwritten on the first pass; the guard is kept to restore the
  // earlier value when the test ends, even after a failed expectation.
  SystemRootGuard restore("/unused");  // puts the old value back at the end
  for (const Case& c : cases) {
    if (c.env == nullptr)
      ::unsetenv("VND_SYSTEM_ROOT");
    else
      ::setenv("VND_SYSTEM_ROOT", c.env, 1);
    SCOPED_TRACE(c.env == nullptr ? "(unset)" : c.env);
    EXPECT_EQ(plat::SystemRoot(), c.root);
    // The derived paths are plain appends to the root, so root "/tmp/vnd-root/" gives
    // "/tmp/vnd-root/var/log/VarnidoAPIServer.log" with no doubled slash.
    EXPECT_EQ(plat::LogFilePath(),
              std::string(c.root) + "var/log/VarnidoAPIServer.log");
    EXPECT_EQ(plat::DebugMarkerPath(),
              std::string(c.root) + "etc/VarnidoAPIServer_EnableDebug");
  }
}

TEST(PathsTest, ProgramPathIsTheRunningExecutable) {
  char buf[4096];
  // readlink does not add a NUL, so the string is built from the returned length.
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
  // The link names something that does not exist, yet PathExists must report it, so the check
  // cannot follow links.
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
  // A second removal of the same name fails, so a removal that happened can be told from one that
  // found nothing.
  EXPECT_FALSE(plat::RemoveFile(dir / "file"));
  EXPECT_FALSE(plat::RemoveFile(dir / "folder"));
  EXPECT_TRUE(plattest::Exists(dir / "folder"));
  EXPECT_FALSE(plat::RemoveFile(""));
}

}  // namespace

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // Masks to permission, setuid, setgid and sticky bits; 0 when stat fails.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Files that hold secrets are owner-only whatever the umask; an existing
// file loses other accounts' access and keeps everything else.
TEST(PathsTest, MakeFilePrivateLeavesOnlyTheOwner) {
  struct Case {
    const char* what;
    int initial;  // -1: no file yet
    mode_t umask;
    mode_t expected;
  };
  // An existing file keeps only its owner bits, so 0775 becomes 0700 and 0444 becomes 0400, and
  // owner rights are never added. A new file is 0600 even under umask 0000.
  const Case cases[] = {
      {"created under a permissive umask", -1, 0000, 0600},
      {"created under the usual umask", -1, 0022, 0600},
      {"readable by all", 0644, 0022, 0600},
      {"group-writable and executable", 0775, 0022, 0700},
      {"already private", 0600, 0022, 0600},
      {"owner read-only", 0444, 0022, 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir / "secret";
    if (c.initial >= 0) {
      ASSERT_TRUE(plattest::WriteFile(file, "kept"));
      ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.initial)), 0);
    }
    // The umask is changed only around the call and restored before any assertion, so a failure
    // cannot leave it changed for later tests.
    const mode_t old_umask = ::umask(c.umask);
    const bool ok = plat::MakeFilePrivate(file);
    ::umask(old_umask);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ModeOf(file), c.expected);
    // An existing file keeps its bytes; a new one is created empty.
    EXPECT_EQ(plattest::ReadFile(file), c.initial >= 0 ? "kept" : "");
  }
}

TEST(PathsTest, MakeFilePrivateRefusesWhatIsNotAFile) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  EXPECT_FALSE(plat::MakeFilePrivate(dir / "folder"));
  EXPECT_EQ(ModeOf(dir / "folder"), 0755u);
  // A missing parent folder is not created.
  EXPECT_FALSE(plat::MakeFilePrivate(dir / "no/such/folder/file"));
  EXPECT_FALSE(plat::MakeFilePrivate(""));
}

}  // namespace
