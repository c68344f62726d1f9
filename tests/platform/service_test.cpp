/*
 * Tests the service layer, where the service manager is a services folder under a temporary system
 * root. Each service is a file in that folder named after the service, and the file holds the
 * service's state as decimal text. Setting a state creates or replaces the file, querying parses
 * the text strictly, and removing deletes the file. Names that are empty, a dot, two dots or that
 * contain a slash or backslash are refused by every call. Each test gets its own TempDir and
 * SystemRootGuard.
 */
#include "platform/service.h"
#include "platform/service_setup.h"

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

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : root_(dir_.path()) {}
  std::string Folder() const { return dir_ / "etc/varnido/services"; }
  std::string File(const std::string& name) const {
    return Folder() + "/" + name;
  }

  TempDir dir_;
  SystemRootGuard root_;
};

TEST_F(ServiceTest, ManagerIsTheServicesFolder) {
  // There is no folder yet; after this a plain file takes its place, and neither counts as a
  // manager.
  EXPECT_FALSE(plat::CanOpenServiceManager());
  ASSERT_TRUE(plattest::MakeDirs(dir_ / "etc/varnido"));
  ASSERT_TRUE(WriteFile(Folder(), "not a folder"));
  EXPECT_FALSE(plat::CanOpenServiceManager());
  ASSERT_EQ(::unlink(Folder().c_str()), 0);
  ASSERT_TRUE(plattest::MakeDirs(Folder()));
  EXPECT_TRUE(plat::CanOpenServiceManager());

  // An account that may not write into the folder cannot open it fully.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  int result = plattest::RunInChild([] {
    if (!plattest::BecomeNobody()) return 10;
    return plat::CanOpenServiceManager() ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(ServiceTest, InstallQueryStopRemove) {
  const std::string name = "QRS Service";
  // Before any call the service is absent, and the failed query must leave state at 99.
  EXPECT_FALSE(plat::ServiceInstalled(name));
  uint32_t state = 99;
  EXPECT_FALSE(plat::QueryServiceState(name, &state));
  EXPECT_EQ(state, 99u);

  // Setting a state on an absent service creates its file, which also installs it; kServiceRunning
  // is written as the text 4.
  ASSERT_TRUE(plat::SetServiceState(name, plat::kServiceRunning));
  EXPECT_EQ(ReadFile(File(name)), "4");
  EXPECT_TRUE(plat::CanOpenServiceManager());
  EXPECT_TRUE(plat::ServiceInstalled(name));
  ASSERT_TRUE(plat::QueryServiceState(name, &state));
  EXPECT_EQ(state, plat::kServiceRunning);

  ASSERT_TRUE(plat::SetServiceState(name, plat::kServiceStopped));
  EXPECT_EQ(ReadFile(File(name)), "1");
  ASSERT_TRUE(plat::QueryServiceState(name, &state));
  EXPECT_EQ(state, plat::kServiceStopped);
  // The state is replaced whole: no temporary files stay behind.
  EXPECT_EQ(plattest::ListDir(Folder()), std::vector<std::string>{name});

  EXPECT_TRUE(plat::RemoveService(name));
  EXPECT_FALSE(Exists(File(name)));
  EXPECT_FALSE(plat::ServiceInstalled(name));
  EXPECT_FALSE(plat::QueryServiceState(name, &state));
  // A second remove fails because there is no file left to delete.
  EXPECT_FALSE(plat::RemoveService(name));
}

TEST_F(ServiceTest, QueryReadsDecimalTextOnly) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t state;
  };
  // Surrounding spaces and line ends are accepted. Empty text, letters, trailing text, inner
  // spaces, signs and values above 4294967295 (the uint32_t maximum) are refused. A number too
  // large even for a 64-bit parse is refused as well.
  const Case cases[] = {
      {"4", true, 4},         {"1\n", true, 1},      {" 7 \r\n", true, 7},
      {"3", true, 3},         {"4294967295", true, 4294967295u},
      {"", false, 0},         {"\n", false, 0},      {"abc", false, 0},
      {"4x", false, 0},       {"4 4", false, 0},     {"-1", false, 0},
      {"+4", false, 0},       {"4294967296", false, 0},
      {"99999999999999999999999", false, 0},
  };
  ASSERT_TRUE(plattest::MakeDirs(Folder()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(WriteFile(File("svc"), c.text));
    // A file that exists counts as installed even when its text does not parse.
    EXPECT_TRUE(plat::ServiceInstalled("svc"));
    uint32_t state = 12345;
    EXPECT_EQ(plat::QueryServiceState("svc", &state), c.ok);
    // After a failed query, state still holds 12345.
    EXPECT_EQ(state, c.ok ? c.state : 12345u);
  }
  // A file that cannot be read: a folder in its place.
  ASSERT_TRUE(plattest::MakeDirs(File("dir")));
  uint32_t state = 0;
  // A folder in the file's place counts as not installed, and querying it fails.
  EXPECT_FALSE(plat::ServiceInstalled("dir"));
  EXPECT_FALSE(plat::QueryServiceState("dir", &state));
}

TEST_F(ServiceTest, NamesOutsideTheFolderAreRefused) {
  ASSERT_TRUE(plattest::MakeDirs(Folder()));
  ASSERT_TRUE(WriteFile(dir_ / "etc/varnido/outside", "4"));
  // A slash and a backslash are refused alike. The service named ../outside must not reach the
  // file beside the folder.
  for (const std::string name : {"", ".", "..", "../outside", "a/b", "a\\b"}) {
    SCOPED_TRACE(name);
    uint32_t state = 0;
    EXPECT_FALSE(plat::ServiceInstalled(name));
    EXPECT_FALSE(plat::QueryServiceState(name, &state));
    EXPECT_FALSE(plat::SetServiceState(name, 1));
    EXPECT_FALSE(plat::RemoveService(name));
  }
  // The refused calls neither changed the outside file nor created anything in the folder.
  EXPECT_EQ(ReadFile(dir_ / "etc/varnido/outside"), "4");
  EXPECT_TRUE(plattest::ListDir(Folder()).empty());
}

}  // namespace
