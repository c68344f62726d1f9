/*
 * Tests how the user client's autorun value under kAutorunKey is recognised and removed. The
 * parameterised test writes data built for each case and checks IsAutorunSet. It then calls
 * StartUserClient on a package without the program, which fails with the "Can not find" text.
 * Afterwards the value must be gone exactly when it matched, and a neighbouring "Other" value must
 * survive. Two plain tests cover a missing key or value, and data longer than 512 bytes.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "clients/autorun.h"
#include "clients/client_start.h"
#include "clients/client_test_util.h"
#include "clients/layout.h"
#include "platform/registry.h"

using namespace clienttest;

namespace {

// One form of the stored value: its test name, how its data is built, and whether it should count
// as set.
struct AutorunCase {
  const char* name;
  // The value's data, built from the expected data.
  std::string (*data)(const std::string& expected, const std::string& path);
  bool set;  // counts as the user client's autorun value and is deleted
};

// Upper-cases every byte. The "OtherLetterCase" case expects such data to still match, so the
// comparison ignores letter case.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  return text;
}

class AutorunTest : public ::testing::TestWithParam<AutorunCase> {};

}  // namespace

// The server retires the value when it starts the user client, also when
// the program is missing.
TEST_P(AutorunTest, MatchingValueIsDeletedWhenTheUserClientStarts) {
  const AutorunCase& c = GetParam();
  SystemRoot root;
  TempDir dir("Pkg");
  const std::string path = UserClientPath(dir.path());
  // A matching value holds the quoted path followed by " -autorun", the same form AutorunData
  // gives.
  const std::string expected = "\"" + path + "\" -autorun";
  const std::string data = c.data(expected, path);
  ASSERT_TRUE(plat::WriteRegistryValue(kAutorunKey, "UserClient", data));
  // Another program's value in the same key is never touched.
  ASSERT_TRUE(plat::WriteRegistryValue(kAutorunKey, "Other", expected));

  // The check runs before the start, because the start is what deletes the value.
  EXPECT_EQ(c.set, IsAutorunSet(path));
  std::string error;
  // No UserClient.exe is installed, so the start fails; the deletion must happen anyway.
  EXPECT_FALSE(StartUserClient(dir.path(), error));
  EXPECT_EQ("Can not find UserClient.exe!", error);

  std::string left;
  // A successful read means the value is still there, which must hold exactly for non-matching
  // cases; those also keep their data unchanged.
  EXPECT_EQ(!c.set, plat::ReadRegistryValue(kAutorunKey, "UserClient", &left));
  if (!c.set) {
    EXPECT_EQ(data, left);
  }
  EXPECT_TRUE(plat::ReadRegistryValue(kAutorunKey, "Other", &left));
}

INSTANTIATE_TEST_SUITE_P(
    Data, AutorunTest,
    ::testing::Values(
        AutorunCase{"Exact", [](const std::string& e, const std::string&) { return e; }, true},
        AutorunCase{"WithTerminatingNul",
                    [](const std::string& e, const std::string&) { return e + '\0'; }, true},
        AutorunCase{"OtherLetterCase",
                    [](const std::string& e, const std::string&) { return Upper(e); }, true},
        AutorunCase{"WithoutQuotes",
                    [](const std::string&, const std::string& p) { return p + " -autorun"; },
                    false},
        AutorunCase{"OtherSwitch",
                    [](const std::string&, const std::string& p) {
                      return "\"" + p + "\" -minimized";
                    },
                    false},
        AutorunCase{"TwoNuls",
                    [](const std::string& e, const std::string&) {
                      // Two trailing NULs are more than the single terminator accepted in
                      // "WithTerminatingNul", so this data does not match.
                      return e + std::string(2, '\0');
                    },
                    false},
        AutorunCase{"MovedPackage",
                    [](const std::string&, const std::string&) {
                      // Right form but another package's path: only a value naming this very path
                      // counts.
                      return std::string("\"/old/place/UserClient/UserClient.exe\" -autorun");
                    },
                    false}),
    [](const ::testing::TestParamInfo<AutorunCase>& info) { return info.param.name; });

// DeleteAutorun removes the "UserClient" value by name even when its data ("x") does not match the
// path. It returns true only when there was such a value to remove, so the second call gives
// false.
TEST(Autorun, MissingKeyOrValue) {
  SystemRoot root;
  const std::string path = "/opt/pkg/UserClient/UserClient.exe";
  EXPECT_FALSE(IsAutorunSet(path));
  EXPECT_FALSE(DeleteAutorun(path));
  ASSERT_TRUE(plat::WriteRegistryValue(kAutorunKey, "Other", "x"));
  EXPECT_FALSE(IsAutorunSet(path));
  EXPECT_FALSE(DeleteAutorun(path));
  ASSERT_TRUE(plat::WriteRegistryValue(kAutorunKey, "UserClient", "x"));
  EXPECT_TRUE(DeleteAutorun(path));
  EXPECT_FALSE(DeleteAutorun(path));
}

// The folder name makes the data longer than 512 bytes. Byte 300 lies inside the run of 'p's,
// since "/opt/" takes bytes 0 to 4. Changing it must break the match, so the whole data is
// compared, not a 512-byte prefix.
TEST(Autorun, DataLongerThan512BytesIsComparedWhole) {
  SystemRoot root;
  const std::string path = "/opt/" + std::string(600, 'p') + "/UserClient/UserClient.exe";
  ASSERT_TRUE(plat::WriteRegistryValue(kAutorunKey, "UserClient", AutorunData(path)));
  EXPECT_TRUE(IsAutorunSet(path));
  std::string elsewhere = path;
  elsewhere[300] = 'q';
  EXPECT_FALSE(IsAutorunSet(elsewhere));
}
