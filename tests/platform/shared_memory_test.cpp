/*
 * Tests the named shared-memory layer. A name of the form Global\x, Local\x or plain x maps to a
 * /dev/shm file, with the namespace and base joined by a dot; the file is created with mode 0666
 * and the size asked for. Each holder is a SharedMapping from Create or Open, and each view from
 * MapSharedView is unmapped before its mapping is closed. An object lives while any process holds
 * it, and its file goes when the last holder closes. A file left by a killed holder is removed by
 * the next open or replaced by the next create.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform_test_util.h"

namespace {

using plattest::Exists;
using plattest::RunInChild;

// A name no other test (or test run) uses, and its file below /dev/shm,
// removed at the end whatever the test left.
struct UniqueName {
  // The process id keeps names apart between test runs at the same time, and the tag keeps them
  // apart between tests in one run.
  UniqueName(const std::string& ns, const std::string& tag) {
    std::string base = "vndplat" + std::to_string(::getpid()) + "_" + tag;
    name = ns.empty() ? base : ns + "\\" + base;
    // The file name joins namespace and base with a dot, which is where the tests expect the layer
    // to put the object.
    file = "/dev/shm/" + (ns.empty() ? base : ns + "." + base);
  }
  // Unlinking here cleans up after a test that failed early or killed its holder; an error for a
  // file that is already gone does not matter.
  ~UniqueName() { ::unlink(file.c_str()); }
  std::string name, file;
};

bool AllBytesAre(const void* view, size_t size, unsigned char value) {
  const unsigned char* p = static_cast<const unsigned char*>(view);
  for (size_t i = 0; i < size; ++i)
    if (p[i] != value) return false;
  return true;
}

// A child process that creates a block, fills it and holds it until it is
// told to let go, or is killed.
class HoldingChild {
 public:
  // Two pipes order the handshake. The child first reports on ready whether it created and filled
  // the block. It then blocks reading go until the parent closes its end or kills it.
  HoldingChild(const std::string& name, size_t size, unsigned char fill) {
    int ready[2], go[2];
    // If a pipe cannot be made, pid_ stays -1 and ok_ stays false, so the test fails at ok().
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      plat::SharedMapping* m = plat::CreateSharedMapping(name, size);
      void* view = m != nullptr ? plat::MapSharedView(m, size) : nullptr;
      if (view != nullptr) std::memset(view, fill, size);
      char ok = view != nullptr ? 1 : 0;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      // The parent never writes to go; it only closes its end, so this loop ends when read returns
      // 0.
      while (::read(go[0], &c, 1) > 0) {
      }
      plat::UnmapSharedView(view, size);
      plat::CloseSharedMapping(m);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char ok = 0;
    // ok_ is true only when fork succeeded and the child sent the byte 1. A child that exited
    // early makes read return 0 and leaves ok_ false.
    ok_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~HoldingChild() { Kill(); }

  bool ok() const { return ok_; }

  // Lets the child release the block and waits until it has ended.
  void Release() {
    // Closing go_ ends the child's read loop so it unmaps and closes in order. Setting go_ to -1
    // makes a later call only wait.
    if (go_ >= 0) ::close(go_);
    go_ = -1;
    Wait();
  }
  void Kill() {
    // After SIGKILL the child never unmaps or closes, so its /dev/shm file stays behind for the
    // stale-object tests; Release then reaps the child.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Release();
  }

 private:
  void Wait() {
    // pid_ is reset so the destructor's Kill, after an earlier Release or Kill, signals no
    // process.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int go_ = -1;
  bool ok_ = false;
};

TEST(SharedMemoryTest, NamesMapToObjectsInDevShm) {
  const char* namespaces[] = {"Global", "Local", ""};
  for (const char* ns : namespaces) {
    SCOPED_TRACE(ns);
    UniqueName n(ns, "map");
    // A strict umask of 077 is set during creation, so mode 0666 below shows the layer sets the
    // mode itself.
    mode_t old_umask = ::umask(077);
    plat::SharedMapping* m = plat::CreateSharedMapping(n.name, 20);
    ::umask(old_umask);
    ASSERT_NE(m, nullptr);

    struct stat st;
    ASSERT_EQ(::stat(n.file.c_str(), &st), 0) << n.file;
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_size, 20);
    void* view = plat::MapSharedView(m, 20);
    ASSERT_NE(view, nullptr);
    // A new object reads as all zeros.
    EXPECT_TRUE(AllBytesAre(view, 20, 0));
    plat::UnmapSharedView(view, 20);

    plat::CloseSharedMapping(m);
    // Closing the only holder removes the file.
    EXPECT_FALSE(Exists(n.file));
  }
}

TEST(SharedMemoryTest, NamesThatCannotBeObjectsFail) {
  const std::string base = "vndplat" + std::to_string(::getpid()) + "_bad";
  // These names are refused: a slash in the base, a second backslash, an empty base, an empty
  // name, a name under another prefix, and an embedded NUL (the length 9 keeps it).
  const std::string names[] = {
      "Local\\" + base + "/x", "Local\\a\\" + base, "Local\\", "",
      "vndapi\\namespace.lock", std::string("Local\\a\0b", 9)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plat::CreateSharedMapping(name, 8), nullptr);
    EXPECT_EQ(plat::OpenSharedMapping(name), nullptr);
  }
  UniqueName n("Local", "zero");
  // A size of zero is refused and creates no file.
  EXPECT_EQ(plat::CreateSharedMapping(n.name, 0), nullptr);
  EXPECT_FALSE(Exists(n.file));
  // Passing a null mapping to close must be harmless.
  plat::CloseSharedMapping(nullptr);
}

TEST(SharedMemoryTest, OpenOfAnAbsentObjectFindsNothing) {
  UniqueName n("Local", "absent");
  EXPECT_EQ(plat::OpenSharedMapping(n.name), nullptr);
  EXPECT_FALSE(Exists(n.file));
}

TEST(SharedMemoryTest, TwoHoldersInOneProcess) {
  UniqueName n("Local", "two");
  plat::SharedMapping* first = plat::CreateSharedMapping(n.name, 16);
  ASSERT_NE(first, nullptr);
  plat::SharedMapping* second = plat::OpenSharedMapping(n.name);
  ASSERT_NE(second, nullptr);
  void* v1 = plat::MapSharedView(first, 16);
  void* v2 = plat::MapSharedView(second, 16);
  ASSERT_NE(v1, nullptr);
  ASSERT_NE(v2, nullptr);
  std::memcpy(v1, "\x78\x56\x34\x12hello", 9);
  // Both holders share one object, so bytes written through one view appear in the other.
  EXPECT_EQ(std::memcmp(v2, "\x78\x56\x34\x12hello", 9), 0);

  // The first holder goes; the second keeps the object alive.
  plat::UnmapSharedView(v1, 16);
  plat::CloseSharedMapping(first);
  // The file stays because the second holder still has the object open.
  EXPECT_TRUE(Exists(n.file));
  plat::SharedMapping* third = plat::OpenSharedMapping(n.name);
  ASSERT_NE(third, nullptr);
  void* v3 = plat::MapSharedView(third, 16);
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(std::memcmp(v3, "\x78\x56\x34\x12hello", 9), 0);

  plat::UnmapSharedView(v2, 16);
  plat::CloseSharedMapping(second);
  EXPECT_TRUE(Exists(n.file));
  plat::UnmapSharedView(v3, 16);
  plat::CloseSharedMapping(third);
  // With the third and last holder closed, the file is gone and a new open finds nothing.
  EXPECT_FALSE(Exists(n.file));
  EXPECT_EQ(plat::OpenSharedMapping(n.name), nullptr);
}

TEST(SharedMemoryTest, CreateOfAHeldObjectOpensIt) {
  UniqueName n("Local", "again");
  plat::SharedMapping* first = plat::CreateSharedMapping(n.name, 16);
  ASSERT_NE(first, nullptr);
  void* v1 = plat::MapSharedView(first, 16);
  ASSERT_NE(v1, nullptr);
  std::memset(v1, 0x42, 16);

  // A larger size does not grow the existing object.
  plat::SharedMapping* second = plat::CreateSharedMapping(n.name, 32);
  ASSERT_NE(second, nullptr);
  // The existing object is still 16 bytes, so a 32-byte view fails. A 16-byte view shows the bytes
  // written earlier.
  EXPECT_EQ(plat::MapSharedView(second, 32), nullptr);
  void* v2 = plat::MapSharedView(second, 16);
  ASSERT_NE(v2, nullptr);
  EXPECT_TRUE(AllBytesAre(v2, 16, 0x42));

  plat::UnmapSharedView(v1, 16);
  plat::UnmapSharedView(v2, 16);
  plat::CloseSharedMapping(first);
  plat::CloseSharedMapping(second);
  // Once both holders have closed, the file is gone.
  EXPECT_FALSE(Exists(n.file));
}

TEST(SharedMemoryTest, ViewLargerThanTheObjectFails) {
  UniqueName n("Local", "small");
  plat::SharedMapping* m = plat::CreateSharedMapping(n.name, 8);
  ASSERT_NE(m, nullptr);
  // A view must be from 1 byte up to the object's size and needs a non-null mapping; 9 bytes is
  // one too many for 8.
  EXPECT_EQ(plat::MapSharedView(m, 9), nullptr);
  EXPECT_EQ(plat::MapSharedView(m, 4096), nullptr);
  EXPECT_EQ(plat::MapSharedView(m, 0), nullptr);
  EXPECT_EQ(plat::MapSharedView(nullptr, 8), nullptr);
  void* view = plat::MapSharedView(m, 8);
  ASSERT_NE(view, nullptr);
  plat::UnmapSharedView(view, 8);
  plat::CloseSharedMapping(m);
}

TEST(SharedMemoryTest, ObjectHeldByAnotherProcessSurvivesIt) {
  UniqueName n("Local", "child");
  HoldingChild child(n.name, 12, 0xAB);
  ASSERT_TRUE(child.ok());

  plat::SharedMapping* m = plat::OpenSharedMapping(n.name);
  ASSERT_NE(m, nullptr);
  void* view = plat::MapSharedView(m, 12);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AllBytesAre(view, 12, 0xAB));

  // After the creator ends, this process's holder keeps both the object and its content alive, and
  // a fresh open still succeeds.
  child.Release();
  EXPECT_TRUE(Exists(n.file));
  EXPECT_TRUE(AllBytesAre(view, 12, 0xAB));
  plat::SharedMapping* again = plat::OpenSharedMapping(n.name);
  EXPECT_NE(again, nullptr);
  plat::CloseSharedMapping(again);

  plat::UnmapSharedView(view, 12);
  plat::CloseSharedMapping(m);
  EXPECT_FALSE(Exists(n.file));
}

TEST(SharedMemoryTest, ObjectVanishesWithItsLastHolder) {
  UniqueName n("Local", "last");
  HoldingChild child(n.name, 12, 0x11);
  ASSERT_TRUE(child.ok());
  child.Release();
  // The child was the only holder, so its orderly exit removed the file.
  EXPECT_FALSE(Exists(n.file));
  EXPECT_EQ(plat::OpenSharedMapping(n.name), nullptr);
}

TEST(SharedMemoryTest, ObjectOfAKilledLastHolderIsGoneForTheNextOpener) {
  UniqueName n("Local", "killed");
  HoldingChild child(n.name, 12, 0x22);
  ASSERT_TRUE(child.ok());
  child.Kill();
  // The file outlives the holder until the next open finds it unheld.
  EXPECT_TRUE(Exists(n.file));
  // The open finds the file unheld, removes it and returns null.
  EXPECT_EQ(plat::OpenSharedMapping(n.name), nullptr);
  EXPECT_FALSE(Exists(n.file));
}

TEST(SharedMemoryTest, CreateReplacesTheObjectOfAKilledHolder) {
  UniqueName n("Local", "replaced");
  HoldingChild child(n.name, 8, 0x33);
  ASSERT_TRUE(child.ok());
  child.Kill();

  // Create finds the stale 8-byte object unheld and replaces it with a new, zeroed 16-byte one.
  plat::SharedMapping* m = plat::CreateSharedMapping(n.name, 16);
  ASSERT_NE(m, nullptr);
  struct stat st;
  ASSERT_EQ(::stat(n.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16);
  void* view = plat::MapSharedView(m, 16);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AllBytesAre(view, 16, 0));
  plat::UnmapSharedView(view, 16);
  plat::CloseSharedMapping(m);
  EXPECT_FALSE(Exists(n.file));
}

TEST(SharedMemoryTest, OnlyTheAdministratorCreatesGlobalObjects) {
  UniqueName by_root("Global", "byroot");
  UniqueName global("Global", "bynobody");
  UniqueName local("Local", "bynobody");
  plat::SharedMapping* m = plat::CreateSharedMapping(by_root.name, 8);
  ASSERT_NE(m, nullptr);
  void* view = plat::MapSharedView(m, 8);
  ASSERT_NE(view, nullptr);

  // Exit code 10 means the account switch failed. Codes 1 to 3 mean a global create succeeded, set
  // the wrong errno or left a file. Codes 4 and 5 cover the local create and close, and 6 and 7
  // cover opening and mapping root's global object.
  int result = RunInChild([&] {
    if (!plattest::BecomeNobody()) return 10;
    // errno is cleared first, so a stale EACCES cannot pass the check.
    errno = 0;
    if (plat::CreateSharedMapping(global.name, 8) != nullptr) return 1;
    if (errno != EACCES) return 2;
    if (Exists(global.file)) return 3;
    plat::SharedMapping* mine = plat::CreateSharedMapping(local.name, 8);
    if (mine == nullptr || !Exists(local.file)) return 4;
    plat::CloseSharedMapping(mine);
    if (Exists(local.file)) return 5;
    // Any account may open and write a global object.
    plat::SharedMapping* theirs = plat::OpenSharedMapping(by_root.name);
    if (theirs == nullptr) return 6;
    void* v = plat::MapSharedView(theirs, 8);
    if (v == nullptr) return 7;
    std::memset(v, 0x5A, 8);
    plat::UnmapSharedView(v, 8);
    plat::CloseSharedMapping(theirs);
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The child's writes show in root's view, so one object is shared across the two accounts.
  EXPECT_TRUE(AllBytesAre(view, 8, 0x5A));
  EXPECT_TRUE(Exists(by_root.file));
  plat::UnmapSharedView(view, 8);
  plat::CloseSharedMapping(m);
  EXPECT_FALSE(Exists(by_root.file));
}

TEST(SharedMemoryTest, HeldObjectNeverVanishesUnderContention) {
  UniqueName held("Local", "busy");
  UniqueName churn("Local", "churn");
  plat::SharedMapping* m = plat::CreateSharedMapping(held.name, 8);
  ASSERT_NE(m, nullptr);

  // Openers of a held object and creators of a coming-and-going one at the
  // same time: every open and every create succeeds.
  std::vector<pid_t> children;
  // Four children each run 200 rounds of opening the held object and creating, then closing, the
  // churned one. Any null result exits with 1, so stale-file cleanup in one process must never
  // remove an object another process still holds or is creating.
  for (int i = 0; i < 4; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int round = 0; round < 200; ++round) {
        plat::SharedMapping* a = plat::OpenSharedMapping(held.name);
        plat::SharedMapping* b = plat::CreateSharedMapping(churn.name, 8);
        if (a == nullptr || b == nullptr) ::_exit(1);
        plat::CloseSharedMapping(a);
        plat::CloseSharedMapping(b);
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every churn holder has closed, so its file is gone; the held object stays until m is closed.
  EXPECT_FALSE(Exists(churn.file));
  EXPECT_TRUE(Exists(held.file));
  plat::CloseSharedMapping(m);
  EXPECT_FALSE(Exists(held.file));
}

TEST(SharedMemoryTest, SessionIdComesFromProc) {
  std::string text = plattest::ReadFile("/proc/self/sessionid");
  uint32_t expected = 0;
  // The texts <missing> and 4294967295 both expect 0; any other text is parsed as the expected id.
  if (text != "<missing>" && text != "4294967295")
    expected = static_cast<uint32_t>(std::stoul(text));
  EXPECT_EQ(plat::CurrentSessionId(), expected);
}

}  // namespace
