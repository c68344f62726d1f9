/*
 * Tests CSharedMem, a named block built on the platform shared-memory layer. Names are lower-cased
 * and placed in the Global namespace, or in Local with the session id appended; an empty base
 * becomes a default name. The block's file is four bytes longer than its buffer and starts with a
 * fixed signature. A block found without the signature is zeroed and signed, and a signed block
 * keeps its content. When the global block cannot be created for an account, the session-local
 * name is used, and content lives only while some process holds the block.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/shared_memory.h"
#include "shm/shared_mem.h"
#include "support/test_util.h"

namespace {

// A base name no other test or program uses.
std::string UniqueBase(const char* what) {
  return std::string("VndTest_") + what + "_" + std::to_string(getpid());
}

std::string ShmFile(const std::string& kernelName) {
  std::string file = kernelName;
  // Replaces the first backslash with a dot, giving the file name the platform layer uses.
  file[file.find('\\')] = '.';
  return "/dev/shm/" + file;
}

// Runs body in a child process and returns its exit code.
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  // The child leaves with _exit, so destructors and exit handlers inherited from the parent do not
  // run a second time. A child killed by a signal yields -1.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SharedMemNames, LowerCasedWithNamespaces) {
  const std::string session = std::to_string(plat::CurrentSessionId());
  EXPECT_EQ(CSharedMem::GlobalName("VNDAPI_ListenPort"), "Global\\vndapi_listenport");
  // Local names end in the session id, so each session gets its own block.
  EXPECT_EQ(CSharedMem::LocalName("VNDAPI_ListenPort"), "Local\\vndapi_listenport" + session);
  EXPECT_EQ(CSharedMem::GlobalName(""), "Global\\DefaultSharedMemIntName");
  EXPECT_EQ(CSharedMem::LocalName(""), "Local\\DefaultSharedMemIntName" + session);
}

TEST(SharedMem, NewBlockIsSignedZeroedAndGlobalForRoot) {
  // Root is needed because only root can create Global objects.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create global blocks";
  const std::string base = UniqueBase("New");
  CSharedMem block(base, 16);
  ASSERT_NE(block.GetSharedBuf(), nullptr);
  EXPECT_EQ(std::string(block.GetSharedBuf(), 16), std::string(16, '\0'));
  const std::string file = testutil::ReadFile(ShmFile(CSharedMem::GlobalName(base)));
  // The 16-byte buffer plus the 4 signature bytes in front gives 20 bytes.
  ASSERT_EQ(file.size(), 20u);
  EXPECT_EQ(file.substr(0, 4), std::string("\x78\x56\x34\x12", 4));
}

TEST(SharedMem, UnsignedBlockIsZeroedSignedBlockKept) {
  const std::string base = UniqueBase("Sign");
  const std::string name = CSharedMem::GlobalName(base);
  plat::SharedMapping* raw = plat::CreateSharedMapping(name, 12);
  ASSERT_NE(raw, nullptr);
  auto* bytes = static_cast<unsigned char*>(plat::MapSharedView(raw, 12));
  ASSERT_NE(bytes, nullptr);
  std::memset(bytes, 0xAB, 12);  // a client's block without the signature

  {
    // The 12-byte object fits the 4 signature bytes plus 8, so it is used. It lacks the signature,
    // so it is zeroed and signed.
    CSharedMem block(base, 8);
    ASSERT_NE(block.GetSharedBuf(), nullptr);
    EXPECT_EQ(std::string(block.GetSharedBuf(), 8), std::string(8, '\0'));
    std::memcpy(block.GetSharedBuf(), "value", 5);
  }
  {
    CSharedMem again(base, 8);  // signed now: the value stays
    ASSERT_NE(again.GetSharedBuf(), nullptr);
    EXPECT_STREQ(again.GetSharedBuf(), "value");
  }
  plat::UnmapSharedView(bytes, 12);
  plat::CloseSharedMapping(raw);
}

TEST(SharedMem, ValueLivesWhileAnotherProcessHoldsIt) {
  const std::string base = UniqueBase("Held");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    CSharedMem block(base, 8);
    std::strcpy(block.GetSharedBuf(), "kept");
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  // This waits until the child has written its value.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  {
    CSharedMem block(base, 8);
    ASSERT_NE(block.GetSharedBuf(), nullptr);
    EXPECT_STREQ(block.GetSharedBuf(), "kept");
  }
  {
    CSharedMem block(base, 8);  // still held by the child
    EXPECT_STREQ(block.GetSharedBuf(), "kept");
  }
  (void)!write(release[1], &c, 1);
  int status;
  waitpid(child, &status, 0);
  CSharedMem fresh(base, 8);  // the last holder is gone: a new, empty block
  ASSERT_NE(fresh.GetSharedBuf(), nullptr);
  EXPECT_STREQ(fresh.GetSharedBuf(), "");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(SharedMem, BlockOfKilledHolderIsGone) {
  const std::string base = UniqueBase("Killed");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    CSharedMem block(base, 8);
    std::strcpy(block.GetSharedBuf(), "stale");
    char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // SIGKILL leaves the child's file in /dev/shm, so the next block must treat the file as gone and
  // start empty.
  kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);

  CSharedMem block(base, 8);
  ASSERT_NE(block.GetSharedBuf(), nullptr);
  EXPECT_STREQ(block.GetSharedBuf(), "");
  close(ready[0]);
  close(ready[1]);
}

TEST(SharedMem, SmallerExistingBlockIsNotMapped) {
  const std::string base = UniqueBase("Small");
  plat::SharedMapping* raw = plat::CreateSharedMapping(CSharedMem::GlobalName(base), 8);
  ASSERT_NE(raw, nullptr);
  {
    // 320 plus 4 bytes exceeds the existing 8-byte object, so nothing is mapped and the object is
    // not resized.
    CSharedMem block(base, 320);
    EXPECT_EQ(block.GetSharedBuf(), nullptr);
  }
  plat::CloseSharedMapping(raw);
}

TEST(SharedMem, OtherAccountsFallBackToTheSessionName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another account";
  const std::string base = UniqueBase("Nobody");
  const std::string local = CSharedMem::LocalName(base);
  const int code = InChild([&] {
    // The child drops to a non-root uid, and exit codes 10 to 13 name the step that failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    CSharedMem block(base, 8);
    if (!block.GetSharedBuf()) return 11;
    // The global create was refused, so the block must exist only under the session-local name.
    if (testutil::FileExists(ShmFile(CSharedMem::GlobalName(base)))) return 12;
    if (!testutil::FileExists(ShmFile(CSharedMem::LocalName(base)))) return 13;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(testutil::FileExists(ShmFile(local)));  // released with its holder
}

}  // namespace
