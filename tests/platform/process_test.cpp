/*
 * Exercises plat's process functions by starting real programs and reading what the kernel reports
 * under /proc. StartProcess is driven with copies of a shell probe that records its pid, $0 and
 * arguments in its own folder, and ReapWriter waits on that pid so no zombie is left. Other tests
 * check the started child's parent, session, descriptors and signal state, automatic reaping
 * inside a forked child, snapshots by image name, and the liveness, ending, sleep and id helpers.
 * Children are collected with waitpid so zombie counts stay meaningful.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <set>
#include <thread>

#include "platform/platform_test_util.h"

namespace {

using plattest::Exists;
using plattest::ReadFile;
using plattest::TempDir;
using plattest::WaitUntil;
using plattest::WriteFile;

// Writes its pid, its $0 and each argument in brackets, one a line, to
// out.txt beside itself (via a rename, so a reader sees all or nothing).
const char kProbe[] =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "{ echo \"$$\"; printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
    " > \"$d/out.tmp\"\n"
    "mv \"$d/out.tmp\" \"$d/out.txt\"\n";

// Replaces every '@' with the test folder; each pass searches from the start, so this relies on
// the folder path holding no '@'.
std::string Replace(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find('@')) != std::string::npos;)
    text.replace(at, 1, dir);
  return text;
}

// Reaps our child whose pid is the first line of a file it wrote; returns
// the rest of the file.
std::string ReapWriter(const std::string& path) {
  // A missing file comes back as "<missing>" and a file with no newline whole, without waiting on
  // anything; callers poll for the file first.
  std::string text = ReadFile(path);
  size_t newline = text.find('\n');
  if (newline == std::string::npos) return text;
  // The first line is the probe's echo $$; for "123\n/p/prog\n[x]\n" this waits on 123 and returns
  // "/p/prog\n[x]\n".
  pid_t pid = static_cast<pid_t>(std::stol(text.substr(0, newline)));
  ::waitpid(pid, nullptr, 0);
  return text.substr(newline + 1);
}

// Pid written by a started shell; 0 when none appears.
pid_t WaitForPidFile(const std::string& path) {
  std::string text;
  // The shell writes the pid with echo, so a newline means the number is complete; if WaitUntil
  // gives up after its default 5000 ms, 0 is returned.
  WaitUntil([&] {
    text = ReadFile(path);
    return text.find('\n') != std::string::npos;
  });
  return text.find('\n') == std::string::npos
             ? 0
             : static_cast<pid_t>(std::stol(text));
}

std::set<pid_t> ZombieChildren() {
  std::set<pid_t> zombies;
  for (const std::string& name : plattest::ListDir("/proc")) {
    // Only all-digit names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile("/proc/" + name + "/stat");
    // The command name in parentheses may hold blanks or ')', so parsing starts after the last
    // ')'; state and parent pid follow one blank later, as fields 3 and 4.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 &&
        state == 'Z' && ppid == ::getpid())
      zombies.insert(std::stoi(name));
  }
  return zombies;
}

// Field `index` (1-based, as in proc(5)) of /proc/PID/stat.
long StatField(pid_t pid, int index) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // Field 3 is the first word after the name, so the loop reads index - 2 words and keeps the
  // last; StatField(pid, 4) reads two words and returns the parent pid.
  for (int i = 3; i <= index; ++i) rest >> field;
  return std::stol(field);
}

// Value of the "Key:" line in /proc/PID/status with leading blanks and tabs dropped, empty when
// none matches; matching key plus ':' stops "Sig" from matching "SigBlk".
std::string StatusLine(pid_t pid, const std::string& key) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, key.size() + 1, key + ":") == 0)
      return line.substr(line.find_first_not_of(" \t", key.size() + 1));
  return std::string();
}

bool CopyExecutable(const std::string& from, const std::string& to) {
  std::string bytes = ReadFile(from);
  // ReadFile's "<missing>" marker is checked before writing; the copy gets mode 0755 so it can
  // run.
  return bytes != "<missing>" && WriteFile(to, bytes, 0755);
}

struct StartCase {
  const char* what;
  std::vector<std::string> probes;  // where copies of the probe go
  std::string program;              // '@' is the test folder
  std::string args;
  std::string out;                  // the probe's output file
  std::string expected;             // its $0 and arguments
};

TEST(ProcessTest, ProgramsRunExactlyAsNamed) {
  // The program path contains a blank and must be run as one whole path. Arguments split on runs
  // of blanks and tabs, double quotes group and are removed, "" yields an empty argument, and an
  // unclosed quote runs to the end; " a\"b c\"d" reaches the probe as the single argument "ab cd".
  const StartCase cases[] = {
      {"blank in a folder", {"my dir/UserClient.exe"},
       "@/my dir/UserClient.exe", " -stop", "my dir/out.txt",
       "@/my dir/UserClient.exe\n[-stop]\n"},
      // A file named by a prefix of the path is never run instead.
      {"prefix file present", {"my", "my dir/UserClient.exe"},
       "@/my dir/UserClient.exe", " -remove", "my dir/out.txt",
       "@/my dir/UserClient.exe\n[-remove]\n"},
      {"grouped argument", {"my dir/UserClient.exe"},
       "@/my dir/UserClient.exe", " a \"b c\" d", "my dir/out.txt",
       "@/my dir/UserClient.exe\n[a]\n[b c]\n[d]\n"},
      {"no arguments", {"my dir/UserClient.exe"}, "@/my dir/UserClient.exe",
       "", "my dir/out.txt", "@/my dir/UserClient.exe\n"},
      {"runs of blanks and tabs", {"p/prog"}, "@/p/prog", "  x\t y  ",
       "p/out.txt", "@/p/prog\n[x]\n[y]\n"},
      {"quotes inside an argument", {"p/prog"}, "@/p/prog", " a\"b c\"d",
       "p/out.txt", "@/p/prog\n[ab cd]\n"},
      {"empty quoted argument", {"p/prog"}, "@/p/prog", " \"\" x", "p/out.txt",
       "@/p/prog\n[]\n[x]\n"},
      {"unclosed quote runs to the end", {"p/prog"}, "@/p/prog", " \"a b",
       "p/out.txt", "@/p/prog\n[a b]\n"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& probe : c.probes) {
      std::string path = dir / probe;
      // Creates the probe's folder, the part of the path before the last '/'.
      ASSERT_TRUE(plattest::MakeDirs(path.substr(0, path.rfind('/'))));
      ASSERT_TRUE(WriteFile(path, kProbe, 0755));
    }
    ASSERT_TRUE(plat::StartProcess(Replace(c.program, dir.path()), c.args,
                                   plat::StartMode::kHidden));
    const std::string out = dir / c.out;
    // The probe writes out.txt by rename, so once it exists it is complete.
    ASSERT_TRUE(WaitUntil([&] { return Exists(out); }));
    EXPECT_EQ(ReapWriter(out), Replace(c.expected, dir.path()));
    // Only the named program ran.
    EXPECT_FALSE(Exists(dir / "out.txt") && c.out != std::string("out.txt"));
  }
}

TEST(ProcessTest, ProgramsThatCannotRunFail) {
  TempDir dir;
  ASSERT_TRUE(plattest::MakeDirs(dir / "a dir"));
  ASSERT_TRUE(WriteFile(dir / "plain.txt", kProbe, 0644));
  ASSERT_TRUE(WriteFile(dir / "garbage", "\x7f" "ELF not really", 0755));
  // "@/pre" exists and is runnable; the name with a blank after it is not.
  ASSERT_TRUE(WriteFile(dir / "pre", kProbe, 0755));
  // Each entry must fail in both modes: an empty name, a missing file, a folder, a file without
  // execute permission, an image that cannot load, a path whose prefix "pre" is runnable, a bare
  // name, and a name whose part before an embedded NUL is runnable.
  const std::string programs[] = {
      "",
      "@/missing",
      "@",
      "@/a dir",
      "@/plain.txt",
      "@/garbage",
      "@/pre fix/prog",
      "sh",  // bare names are not looked up in PATH
      std::string("@/pre\0x", 7),
  };
  // Zombies already present are recorded so that only new ones from failed starts would change the
  // set.
  const std::set<pid_t> zombies_before = ZombieChildren();
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(plat::StartProcess(Replace(program, dir.path()), " x",
                                    plat::StartMode::kDetached));
    EXPECT_FALSE(plat::StartProcess(Replace(program, dir.path()), " x",
                                    plat::StartMode::kHidden));
  }
  // A child that failed to execute was collected, not left as a zombie.
  EXPECT_EQ(ZombieChildren(), zombies_before);
  // No probe ran, not even "pre" reached through the cut or NUL-bearing names.
  EXPECT_FALSE(Exists(dir / "out.txt"));
}

TEST(ProcessTest, StartedProgramGetsACleanSlate) {
  struct Case {
    plat::StartMode mode;
    bool own_session;
  };
  const Case cases[] = {{plat::StartMode::kDetached, true},
                        {plat::StartMode::kHidden, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_session ? "detached" : "hidden");
    TempDir dir;
    // What the program must not inherit: a descriptor without
    // close-on-exec, a blocked signal, ignored signals.
    int leaked = ::open("/dev/null", O_RDONLY);
    // SIGUSR1 is blocked and SIGPIPE and SIGHUP ignored only across the StartProcess call; the
    // child must still start with an empty mask and no ignored signals.
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &block, &old_mask);
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    auto old_hup = ::signal(SIGHUP, SIG_IGN);

    // Timed to show the call returns without waiting for the shell, which goes on to sleep 30 s.
    long long start = plattest::NowMs();
    // $$ inside sh -c is the shell's own pid, and exec keeps that pid for sleep, so the pid file
    // names the process examined below.
    bool started = plat::StartProcess(
        "/bin/sh", " -c \"echo $$ > " + (dir / "pid") + "; exec sleep 30\"", c.mode);
    long long took = plattest::NowMs() - start;

    ::signal(SIGHUP, old_hup);
    ::signal(SIGPIPE, old_pipe);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(leaked);

    ASSERT_TRUE(started);
    EXPECT_LT(took, 1000);  // not waited for
    pid_t pid = WaitForPidFile(dir / "pid");
    ASSERT_GT(pid, 0);
    const std::string proc = "/proc/" + std::to_string(pid);
    // comm reads "sleep\n" only once the exec has happened.
    EXPECT_TRUE(WaitUntil([&] {
      std::string exe = plattest::ReadFile(proc + "/comm");
      return exe == "sleep\n";
    }));
    EXPECT_EQ(StatField(pid, 4), ::getpid());  // our own child
    // Field 6 is the session id: a detached start gives the child a session it leads itself, a
    // hidden start leaves it in ours.
    EXPECT_EQ(StatField(pid, 6), c.own_session ? pid : ::getsid(0));
    // The new name shows a moment before exec has closed the close-on-exec
    // descriptors: wait for the list to settle (a leaked one never goes).
    const std::vector<std::string> stdio = {"0", "1", "2"};
    // Only descriptors 0, 1 and 2 may remain, each pointing at /dev/null.
    WaitUntil([&] { return plattest::ListDir(proc + "/fd") == stdio; });
    EXPECT_EQ(plattest::ListDir(proc + "/fd"), stdio);
    for (const char* fd : {"0", "1", "2"}) {
      char target[256] = {};
      ASSERT_GT(::readlink((proc + "/fd/" + fd).c_str(), target, sizeof target - 1), 0);
      EXPECT_STREQ(target, "/dev/null");
    }
    // All-zero masks mean nothing blocked or ignored, although the parent had both while starting
    // it.
    EXPECT_EQ(StatusLine(pid, "SigBlk"), "0000000000000000");
    EXPECT_EQ(StatusLine(pid, "SigIgn"), "0000000000000000");

    // Killed and collected here so the sleep does not outlive the test.
    EXPECT_TRUE(plat::KillProcess(static_cast<uint32_t>(pid)));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
}

TEST(ProcessTest, ChildrenAreReapedAutomatically) {
  const plat::StartMode modes[] = {plat::StartMode::kDetached,
                                   plat::StartMode::kHidden};
  for (plat::StartMode mode : modes) {
    TempDir dir;
    // Runs in a forked child so ReapChildrenAutomatically affects only that child and not later
    // tests, which collect their own children with waitpid; each return code names the step that
    // failed.
    int result = plattest::RunInChild([&] {
      plat::ReapChildrenAutomatically();
      // A failed start does not wait for the collected child for ever.
      if (plat::StartProcess(dir / "missing", "", mode)) return 4;
      if (!plat::StartProcess("/bin/sh", " -c \"echo $$ > " + (dir / "pid") + "\"",
                              mode))
        return 1;
      // The shell exits right after writing its pid, so its /proc entry vanishing shows it was
      // collected without any waitpid here.
      pid_t pid = WaitForPidFile(dir / "pid");
      if (pid <= 0) return 2;
      // Without reaping, the ended shell would stay as a zombie.
      if (!WaitUntil([&] { return !Exists("/proc/" + std::to_string(pid)); }))
        return 3;
      return 0;
    });
    EXPECT_EQ(result, 0);
  }
}

TEST(ProcessTest, SnapshotFindsAProgramByImageName) {
  TempDir dir;
  // A name carrying the test's pid is not shared with other running programs, so exactly one match
  // is expected.
  const std::string image = "VndSnap" + std::to_string(::getpid()) + ".exe";
  ASSERT_TRUE(CopyExecutable("/bin/sleep", dir / image));
  ASSERT_TRUE(plat::StartProcess(dir / image, " 30", plat::StartMode::kHidden));

  // Counts entries whose image equals the name and keeps the pid of the last match; also 0 when
  // the snapshot fails.
  auto find = [&](uint32_t* pid) {
    std::vector<plat::ProcessEntry> entries;
    if (!plat::SnapshotProcesses(&entries)) return 0;
    int found = 0;
    for (const plat::ProcessEntry& e : entries) {
      if (e.image == image) {
        *pid = e.pid;
        ++found;
      }
    }
    return found;
  };
  uint32_t pid = 0;
  ASSERT_EQ(find(&pid), 1);
  // The parent pid field confirms the match is the sleep this test started.
  EXPECT_EQ(StatField(static_cast<pid_t>(pid), 4), ::getpid());
  EXPECT_TRUE(plat::ProcessAlive(pid));

  // A program whose file was deleted keeps its name.
  ASSERT_EQ(::unlink((dir / image).c_str()), 0);
  uint32_t again = 0;
  // After the unlink the snapshot still reports the same name and pid.
  EXPECT_EQ(find(&again), 1);
  EXPECT_EQ(again, pid);

  // Killed but not yet collected: a zombie, gone for the snapshot.
  ASSERT_TRUE(plat::KillProcess(pid));
  EXPECT_TRUE(WaitUntil([&] { return !plat::ProcessAlive(pid); }));
  // The zombie is not alive and is left out of the snapshot even before waitpid collects it.
  EXPECT_EQ(find(&again), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(pid), &status, 0),
            static_cast<pid_t>(pid));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(plat::ProcessAlive(pid));
}

TEST(ProcessTest, SnapshotNamesOtherAccountsProcessesByCommandLine) {
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  // The expected image is the last component of this test binary's path.
  const std::string image = std::string(exe).substr(std::string(exe).rfind('/') + 1);
  const uint32_t parent = static_cast<uint32_t>(::getpid());
  int result = plattest::RunInChild([&] {
    // Codes 10 and 11 mark setup failures: dropping privileges, or still being able to read the
    // parent's exe link, which must be unreadable for the snapshot to need another source for the
    // name.
    if (!plattest::BecomeNobody()) return 10;
    char buf[64];
    std::string link = "/proc/" + std::to_string(parent) + "/exe";
    if (::readlink(link.c_str(), buf, sizeof buf) >= 0) return 11;
    std::vector<plat::ProcessEntry> entries;
    if (!plat::SnapshotProcesses(&entries)) return 1;
    for (const plat::ProcessEntry& e : entries)
      if (e.pid == parent) return e.image == image ? 0 : 2;
    return 3;
  });
  EXPECT_EQ(result, 0);
}

TEST(ProcessTest, ZombieCountsAsGone) {
  pid_t pid = ::fork();
  // The child exits at once and is left uncollected until the end, so it stays a zombie of this
  // process.
  if (pid == 0) ::_exit(0);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return ZombieChildren().count(pid) == 1; }));
  EXPECT_FALSE(plat::ProcessAlive(static_cast<uint32_t>(pid)));
  std::vector<plat::ProcessEntry> entries;
  ASSERT_TRUE(plat::SnapshotProcesses(&entries));
  for (const plat::ProcessEntry& e : entries)
    EXPECT_NE(e.pid, static_cast<uint32_t>(pid));
  ::waitpid(pid, nullptr, 0);
}

TEST(ProcessTest, SnapshotEntriesAreBareNames) {
  std::vector<plat::ProcessEntry> entries;
  ASSERT_TRUE(plat::SnapshotProcesses(&entries));
  bool found_self = false;
  for (const plat::ProcessEntry& e : entries) {
    EXPECT_FALSE(e.image.empty());
    EXPECT_EQ(e.image.find('/'), std::string::npos) << e.image;
    if (e.pid == static_cast<uint32_t>(::getpid())) found_self = true;
  }
  EXPECT_TRUE(found_self);
}

TEST(ProcessTest, AliveOnlyForSingleExistingProcesses) {
  EXPECT_TRUE(plat::ProcessAlive(static_cast<uint32_t>(::getpid())));
  // 0 and numbers past INT_MAX would be process groups or everything.
  EXPECT_FALSE(plat::ProcessAlive(0));
  EXPECT_FALSE(plat::ProcessAlive(UINT32_MAX));
  EXPECT_FALSE(plat::ProcessAlive(static_cast<uint32_t>(INT_MAX) + 1));
}

TEST(ProcessTest, EndingAProcessSendsTheRightSignal) {
  struct Case {
    bool (*end)(uint32_t);
    int signal;
  };
  // The forked child only pauses, so it ends solely through the signal, and its wait status shows
  // which signal each function sent.
  const Case cases[] = {{plat::AskProcessToEnd, SIGTERM},
                        {plat::KillProcess, SIGKILL}};
  for (const Case& c : cases) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) ::pause();
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(c.end(static_cast<uint32_t>(pid)));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
  }
}

TEST(ProcessTest, SleepWaitsAtLeastTheTimeAsked) {
  // 0 ms checks that no sleep returns early; the 500 ms upper bound allows for scheduling delay.
  for (unsigned ms : {0u, 30u, 120u}) {
    long long start = plattest::NowMs();
    plat::SleepMs(ms);
    long long took = plattest::NowMs() - start;
    EXPECT_GE(took, static_cast<long long>(ms));
    EXPECT_LT(took, static_cast<long long>(ms) + 500);
  }
}

TEST(ProcessTest, IdsOfThisProcessAndThread) {
  EXPECT_EQ(plat::CurrentProcessId(), static_cast<uint32_t>(::getpid()));
  // The thread id is the kernel's gettid value.
  EXPECT_EQ(plat::CurrentThreadId(), static_cast<uint32_t>(::syscall(SYS_gettid)));
  uint32_t other = 0, expected = 0;
  std::thread([&] {
    other = plat::CurrentThreadId();
    expected = static_cast<uint32_t>(::syscall(SYS_gettid));
  }).join();
  EXPECT_EQ(other, expected);
  // A second thread gets a different id, so the value is per thread, not per process.
  EXPECT_NE(other, plat::CurrentThreadId());
}

}  // namespace
