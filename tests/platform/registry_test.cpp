/*
 * Tests the registry layer against a temporary system root. A key maps to a folder under the
 * root's registry/HKEY_LOCAL_MACHINE tree, and each backslash-separated part of the key becomes
 * one subfolder. A value is a file in that folder, and the file holds the value's bytes unchanged.
 * Each test builds a fresh TempDir and points the layer at it through a SystemRootGuard, so tests
 * share no state. The cases cover binary round trips, missing or misshapen keys and values, a
 * child without write rights, and names that would leave the registry tree.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_test_util.h"

namespace {

using plattest::Exists;
using plattest::ReadFile;
using plattest::SystemRootGuard;
using plattest::TempDir;
using plattest::WriteFile;

const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryTest : public ::testing::Test {
 protected:
  // dir_ is declared before root_, so the folder exists before the guard takes its path; in
  // destruction the guard goes first, then the folder.
  RegistryTest() : root_(dir_.path()) {}
  std::string RunFolder() const {
    // This is the folder kRunKey should map to: each backslash in the key becomes a slash below
    // the machine hive folder.
    return dir_ / "etc/varnido/registry/HKEY_LOCAL_MACHINE/Software/Microsoft/"
                  "Windows/CurrentVersion/Run";
  }

  TempDir dir_;
  SystemRootGuard root_;
};

TEST_F(RegistryTest, ValuesAreFilesInKeyFolders) {
  // The explicit length 46 keeps the trailing NUL byte, so this checks that values are stored as
  // raw bytes rather than as C strings.
  const std::string data("\"/opt/pkg/UserClient/UserClient.exe\" -autorun\0", 46);
  ASSERT_TRUE(plat::WriteRegistryValue(kRunKey, "UserClient", data));
  EXPECT_EQ(ReadFile(RunFolder() + "/UserClient"), data);
  std::string read;
  ASSERT_TRUE(plat::ReadRegistryValue(kRunKey, "UserClient", &read));
  EXPECT_EQ(read, data);
  // The key folder holds only the value file, so a write leaves no temporary files beside it.
  EXPECT_EQ(plattest::ListDir(RunFolder()),
            std::vector<std::string>{"UserClient"});
}

TEST_F(RegistryTest, ReadsWhatWasPutThereWhole) {
  ASSERT_TRUE(plattest::MakeDirs(RunFolder()));
  // This 5000-byte value ends in a NUL, so a read that stops early or stops at the first NUL would
  // not compare equal.
  std::string big(5000, 'x');
  big[4999] = '\0';
  const std::string values[] = {"", std::string("a\0b", 3), big};
  for (const std::string& value : values) {
    ASSERT_TRUE(WriteFile(RunFolder() + "/v", value));
    // read starts non-empty, so a reader that appended to the output instead of replacing it would
    // be caught.
    std::string read = "old";
    ASSERT_TRUE(plat::ReadRegistryValue(kRunKey, "v", &read));
    EXPECT_EQ(read, value);
  }
}

TEST_F(RegistryTest, MissingKeysAndValues) {
  // read must keep this text through every failed call, which the check after the failures
  // confirms.
  std::string read = "untouched";
  EXPECT_FALSE(plat::ReadRegistryValue(kRunKey, "UserClient", &read));
  EXPECT_FALSE(plat::DeleteRegistryValue(kRunKey, "UserClient"));
  // Now the key folder exists but the value file does not, and both calls must still fail.
  ASSERT_TRUE(plattest::MakeDirs(RunFolder()));
  EXPECT_FALSE(plat::ReadRegistryValue(kRunKey, "UserClient", &read));
  EXPECT_FALSE(plat::DeleteRegistryValue(kRunKey, "UserClient"));
  EXPECT_EQ(read, "untouched");

  // A key that is a file, not a folder, cannot be opened.
  ASSERT_TRUE(plattest::MakeDirs(dir_ / "etc/varnido/registry/HKEY_LOCAL_MACHINE/A"));
  // Here B is a plain file where key A\B expects a folder.
  ASSERT_TRUE(WriteFile(dir_ / "etc/varnido/registry/HKEY_LOCAL_MACHINE/A/B", "x"));
  EXPECT_FALSE(plat::ReadRegistryValue("A\\B", "v", &read));
  EXPECT_FALSE(plat::DeleteRegistryValue("A\\B", "v"));
  EXPECT_FALSE(plat::WriteRegistryValue("A\\B", "v", "x"));
  // A value that is a folder is no value.
  ASSERT_TRUE(plattest::MakeDirs(RunFolder() + "/folder"));
  EXPECT_FALSE(plat::ReadRegistryValue(kRunKey, "folder", &read));
  // Deleting a name whose file is a folder fails and leaves the folder in place.
  EXPECT_FALSE(plat::DeleteRegistryValue(kRunKey, "folder"));
  EXPECT_TRUE(Exists(RunFolder() + "/folder"));
}

TEST_F(RegistryTest, DeleteRemovesTheValueOnce) {
  ASSERT_TRUE(plat::WriteRegistryValue(kRunKey, "UserClient", "x"));
  ASSERT_TRUE(plat::WriteRegistryValue(kRunKey, "Other", "y"));
  EXPECT_TRUE(plat::DeleteRegistryValue(kRunKey, "UserClient"));
  EXPECT_FALSE(Exists(RunFolder() + "/UserClient"));
  EXPECT_FALSE(plat::DeleteRegistryValue(kRunKey, "UserClient"));
  EXPECT_EQ(ReadFile(RunFolder() + "/Other"), "y");
}

TEST_F(RegistryTest, DeleteFailsWithoutTheRight) {
  ASSERT_TRUE(plat::WriteRegistryValue(kRunKey, "UserClient", "x"));
  // The root becomes 0755 so the other account can reach the files at all. Exit code 10 means the
  // account switch failed, 1 means the read failed, and 2 means the delete wrongly succeeded.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  int result = plattest::RunInChild([] {
    if (!plattest::BecomeNobody()) return 10;
    std::string read;
    if (!plat::ReadRegistryValue(kRunKey, "UserClient", &read)) return 1;
    return plat::DeleteRegistryValue(kRunKey, "UserClient") ? 2 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(RunFolder() + "/UserClient"), "x");
}

TEST_F(RegistryTest, NamesOutsideTheRegistryAreRefused) {
  struct Case {
    std::string key, value;
  };
  // These names are refused: parent-folder parts, a slash inside a key part, an empty key, a key
  // of separators only, and value names that are empty, a dot, two dots or hold a slash. Write,
  // read and delete must each refuse every one of them.
  const Case cases[] = {
      {"..\\..\\etc", "passwd"}, {"Software\\..", "v"}, {"Soft/ware", "v"},
      {"", "v"},                 {"\\\\", "v"},         {kRunKey, ""},
      {kRunKey, "."},            {kRunKey, ".."},       {kRunKey, "a/b"},
  };
  ASSERT_TRUE(plattest::MakeDirs(RunFolder()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.value);
    std::string read;
    EXPECT_FALSE(plat::WriteRegistryValue(c.key, c.value, "x"));
    EXPECT_FALSE(plat::ReadRegistryValue(c.key, c.value, &read));
    EXPECT_FALSE(plat::DeleteRegistryValue(c.key, c.value));
  }
  // Nothing was created: the key folder stays empty and the root still holds only etc.
  EXPECT_TRUE(plattest::ListDir(RunFolder()).empty());
  EXPECT_EQ(plattest::ListDir(dir_.path()), std::vector<std::string>{"etc"});
}

TEST_F(RegistryTest, EmptyPartsOfAKeyAreSkipped) {
  // Leading, trailing and doubled backslashes give empty parts, and those are dropped, so this
  // lands in kRunKey's folder. A key of separators only, refused above, leaves no part at all.
  ASSERT_TRUE(plat::WriteRegistryValue("\\Software\\\\Microsoft\\Windows\\"
                                       "CurrentVersion\\Run\\",
                                       "UserClient", "x"));
  EXPECT_EQ(ReadFile(RunFolder() + "/UserClient"), "x");
}

}  // namespace
