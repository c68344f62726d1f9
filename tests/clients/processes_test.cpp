/*
 * Checks process lookup by image name, and the package's terminate program, against real
 * processes. Sleepers installs /bin/sleep under a test-unique image name, starts it hidden and
 * waits until one more process carries that name. Its destructor calls KillImage for every name it
 * recorded, so an assertion that ends a test early leaves nothing behind. FindProcess is expected
 * to match only the exact, case-sensitive image name. The parameterised test runs TerminateClient
 * against two same-named sleepers in different folders plus one whose name differs only in case,
 * then reads the journal of the terminate copy that was chosen.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "clients/client_test_util.h"
#include "clients/layout.h"
#include "clients/processes.h"
#include "platform/process.h"

using namespace clienttest;

namespace {

// Runs copies of /bin/sleep under test-unique image names and ends them
// all at the end.
class Sleepers {
 public:
  explicit Sleepers(const TempDir& dir) : m_dir(dir) {}
  ~Sleepers() {
    // Each recorded name is passed to KillImage, including a name whose Start failed, because
    // Start records the name before the process is launched.
    for (const std::string& image : m_images) KillImage(image);
  }
  // Starts one more sleeper with that image name; waits until it runs.
  void Start(const std::string& image, const std::string& folder = "") {
    const std::string where = m_dir.path() + folder;
    MakeFolders(where);
    InstallProgram("/bin/sleep", where + image);
    // The count is taken before the start, so the wait below succeeds only when a new process
    // appears. This holds even when the image already runs from another folder, as with one/ and
    // two/ in the terminate test.
    const size_t before = PidsWithImage(image).size();
    // Recorded before StartProcess so that the destructor still cleans up when the ASSERT below
    // returns early.
    m_images.push_back(image);
    ASSERT_TRUE(plat::StartProcess(where + image, " 60", plat::StartMode::kHidden));
    ASSERT_TRUE(WaitFor([&] { return PidsWithImage(image).size() > before; }));
  }

 private:
  // Held by reference, so the TempDir must outlive this object; the tests declare it first, which
  // makes it destroyed last.
  const TempDir& m_dir;
  std::vector<std::string> m_images;
};

}  // namespace

TEST(FindProcess, MatchesTheWholeImageNameCaseSensitively) {
  SystemRoot root;
  TempDir dir;
  Sleepers sleepers(dir);
  const std::string image = UniqueName("vnd_find_");
  sleepers.Start(image);

  std::string upper = image;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const struct {
    std::string name;
    bool found;
  } cases[] = {
      {image, true},
      {upper, false},
      {image.substr(0, image.size() - 4), false},  // without ".exe"
      {image + " ", false},
      {dir.path() + image, false},  // with its folder
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.found, FindProcess(c.name)) << "'" << c.name << "'";

  // Once the sleeper is ended, FindProcess must report false again; WaitFor allows for the process
  // taking time to disappear.
  KillImage(image);
  EXPECT_TRUE(WaitFor([&] { return !FindProcess(image); }));
}

struct TerminateCase {
  const char* name;
  bool userCopy;  // UserClient/TerminateProcess.exe present
  const char* usedFolder;
};

class TerminateClientTest : public ::testing::TestWithParam<TerminateCase> {};

TEST_P(TerminateClientTest, EndsEveryProcessOfTheImageThroughThePackageProgram) {
  const TerminateCase& c = GetParam();
  SystemRoot root;
  TempDir dir;
  MakeFolders(dir.path() + "UserClient");
  MakeFolders(dir.path() + "SupportClient");
  if (c.userCopy) InstallProgram(VND_TERMINATE_BIN, UserTerminatePath(dir.path()));
  InstallProgram(VND_TERMINATE_BIN, SupportTerminatePath(dir.path()));

  Sleepers sleepers(dir);
  const std::string image = UniqueName("vnd_victim_");
  std::string otherCase = image;
  // Same name with a capital first letter; it must survive TerminateClient, which shows that the
  // match is case-sensitive.
  otherCase[0] = 'V';
  sleepers.Start(image, "one/");
  sleepers.Start(image, "two/");
  sleepers.Start(otherCase);
  // The copies in one/ and two/ are counted under a single image name; the capitalised copy is
  // not.
  ASSERT_EQ(2u, PidsWithImage(image).size());

  TerminateClient(dir.path(), image);
  EXPECT_TRUE(WaitFor([&] { return PidsWithImage(image).empty(); }));
  EXPECT_EQ(1u, PidsWithImage(otherCase).size());

  const std::string journal = dir.path() + c.usedFolder + "/TerminateProcess.journal";
  // Four lines are expected: start, one term per matching process, and exit. The whole journal is
  // printed if the wait fails.
  ASSERT_TRUE(WaitFor([&] { return ReadLines(journal).size() == 4; })) << ReadFile(journal);
  EXPECT_EQ((std::vector<std::string>{"start pid=N args=" + image, "term pid=N", "term pid=N",
                                      "exit"}),
            WithoutPids(ReadLines(journal)));
  // The copy that was not chosen must not have run at all, so its folder must hold no journal.
  const char* unused = std::string(c.usedFolder) == "UserClient" ? "SupportClient" : "UserClient";
  EXPECT_FALSE(Exists(dir.path() + unused + "/TerminateProcess.journal"));
}

// The user client's copy is used when it is present; otherwise the support client's copy is used
// as the fallback.
INSTANTIATE_TEST_SUITE_P(
    Programs, TerminateClientTest,
    ::testing::Values(TerminateCase{"UserCopyFirst", true, "UserClient"},
                      TerminateCase{"SupportCopyAsFallback", false, "SupportClient"}),
    [](const ::testing::TestParamInfo<TerminateCase>& info) { return info.param.name; });

TEST(TerminateClient, EmptyImageNameStartsNothing) {
  SystemRoot root;
  TempDir dir;
  MakeFolders(dir.path() + "UserClient");
  InstallProgram(VND_TERMINATE_BIN, UserTerminatePath(dir.path()));
  const std::string journal = dir.path() + "UserClient/TerminateProcess.journal";

  // An empty name must start nothing, so only the second call writes to the shared journal.
  TerminateClient(dir.path(), "");
  const std::string nobody = UniqueName("vnd_nobody_");
  TerminateClient(dir.path(), nobody);
  ASSERT_TRUE(WaitFor([&] { return ReadLines(journal).size() >= 2; }));
  // Gives a late entry from the first call time to appear before the exact comparison below.
  plat::SleepMs(200);
  // Pids are replaced by N. No term lines appear, because no process carries the nobody name.
  EXPECT_EQ((std::vector<std::string>{"start pid=N args=" + nobody, "exit"}),
            WithoutPids(ReadLines(journal)));
}
