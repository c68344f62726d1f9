#include "e2e/server_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "api/md5.h"
#include "shm/shared_mem.h"

namespace e2e {

ProgramDir::ProgramDir(const std::string& name, bool withClients)
    : tmp_("vndprog"), path_(tmp_.path() + "/" + name + "/") {
  testutil::MakeDirs(path_ + "UserClient");
  testutil::MakeDirs(path_ + "SupportClient");
  testutil::CopyFile(VND_SERVER_BIN, ServerPath());
  if (!withClients) return;
  testutil::CopyFile(VND_USERCLIENT_BIN, path_ + "UserClient/UserClient.exe");
  testutil::CopyFile(VND_SUPPORTCLIENT_BIN, path_ + "SupportClient/SupportClient.exe");
  testutil::CopyFile(VND_TERMINATE_BIN, path_ + "UserClient/TerminateProcess.exe");
  testutil::CopyFile(VND_TERMINATE_BIN, path_ + "SupportClient/TerminateProcess.exe");
}

void ProgramDir::WriteSettings(const std::string& text) const {
  testutil::WriteFile(path_ + "VarnidoAPIServer.conf", text);
}

Server::Server(const ProgramDir& dir, const std::string& root, std::vector<std::string> args)
    : errPath_(dir / "server.stderr"), pidPath_(dir / "VarnidoAPIServer.pid") {
  args.insert(args.begin(), dir.ServerPath());
  proc_.Start(args, {{"VND_SYSTEM_ROOT", root}}, dir.path(), "", errPath_);
}

Server::~Server() {
  // A server that ends badly on SIGTERM (a sanitizer report, a crash in the
  // shut-down) fails the test that ran it.
  if (proc_.Running()) {
    EXPECT_EQ(StopWith(SIGTERM), 0) << Stderr();
  }
}

bool Server::WaitListening(uint16_t port, int timeout_ms) {
  // The socket accepts connections from its bind on; the pid file is written
  // a moment later. Listening is both.
  const std::string portLine = "PORT=" + std::to_string(port) + "\n";
  return testutil::WaitFor(
             [&] {
               return !proc_.Running() ||
                      (testutil::PortInUse(port) &&
                       testutil::ReadFile(pidPath_).find(portLine) != std::string::npos);
             },
             timeout_ms) &&
         proc_.Running();
}

int Server::StopWith(int sig, int timeout_ms) {
  proc_.Signal(sig);
  return WaitExit(timeout_ms);
}

int Server::WaitExit(int timeout_ms) {
  int code = -1;
  if (!proc_.Wait(timeout_ms, &code)) return -1;
  return code;
}

std::string Server::Stderr() const { return testutil::ReadFile(errPath_); }

void ServerTest::TearDown() {
  server_.reset();
  if (dir_) EndProgramsUnder(dir_->path());
}

void ServerTest::StartServer(const std::string& settings, bool withClients) {
  dir_ = std::make_unique<ProgramDir>("program", withClients);
  if (!settings.empty()) dir_->WriteSettings(settings);
  port_ = testutil::FreePort();
  server_ = std::make_unique<Server>(*dir_, root_.path(),
                                     std::vector<std::string>{"-p", std::to_string(port_)});
  ASSERT_TRUE(server_->WaitListening(port_)) << server_->Stderr();
}

std::string ServerTest::Body(const std::string& target) {
  const testutil::HttpReply reply = Get(target);
  EXPECT_TRUE(reply.ok) << target;
  EXPECT_EQ(reply.status, 200) << target;
  EXPECT_EQ(reply.reason, "Client") << target;
  return reply.body;
}

void EndProgramsUnder(const std::string& dir) {
  auto pidsUnder = [&dir] {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      char exe[4096];
      const std::string link = std::string("/proc/") + entry->d_name + "/exe";
      const ssize_t n = readlink(link.c_str(), exe, sizeof exe);
      if (n > 0 && std::string(exe, static_cast<size_t>(n)).compare(0, dir.size(), dir) == 0)
        pids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(proc);
    return pids;
  };
  for (pid_t pid : pidsUnder()) kill(pid, SIGTERM);
  if (!testutil::WaitFor([&] { return pidsUnder().empty(); }, 2000))
    for (pid_t pid : pidsUnder()) kill(pid, SIGKILL);
}

void WriteItem(const std::string& name, size_t size, const std::string& text) {
  CSharedMem block("VNDAPI_" + name, size);
  ASSERT_NE(block.GetSharedBuf(), nullptr);
  std::memset(block.GetSharedBuf(), 0, size);
  std::memcpy(block.GetSharedBuf(), text.data(), std::min(size, text.size()));
}

std::string KeyFor(const std::string& secret, int period, int offset) {
  const int64_t window = static_cast<int64_t>(std::time(nullptr)) / period + offset;
  return Md5Hex("_" + secret + "_" + std::to_string(static_cast<uint32_t>(window)) + "_");
}

}  // namespace e2e
