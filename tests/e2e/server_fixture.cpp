/*
 * Sets up end-to-end runs of the real server. ProgramDir copies the server binary, and optionally
 * the client programs and TerminateProcess, into a fresh temporary folder. Server starts that
 * binary with VND_SYSTEM_ROOT set to a test root, the program folder as working directory and
 * stderr going to server.stderr. ServerTest ties both to a free port and tears everything down.
 * Stopping uses a signal where signals reach programs; otherwise it asks /apiQuitServer with a key
 * built like KeyFor and kills the process when that is refused. WriteItem and KeyFor let a test
 * act as a client writing shared memory and as a caller holding the secret.
 */
#include "e2e/server_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>

#include "api/md5.h"
#include "platform/profile.h"
#include "shm/shared_mem.h"

namespace e2e {

// Both client folders are created even without clients, so tests and the server always find the
// same layout.
ProgramDir::ProgramDir(const std::string& name, bool withClients)
    : tmp_("vndprog"), path_(tmp_.path() + "/" + name + "/") {
  testutil::MakeDirs(path_ + "UserClient");
  testutil::MakeDirs(path_ + "SupportClient");
  testutil::CloneFile(VND_SERVER_BIN, ServerPath());
  if (!withClients) return;
  testutil::CloneFile(VND_USERCLIENT_BIN, path_ + "UserClient/UserClient.exe");
  testutil::CloneFile(VND_SUPPORTCLIENT_BIN, path_ + "SupportClient/SupportClient.exe");
  testutil::CloneFile(VND_TERMINATE_BIN, path_ + "UserClient/TerminateProcess.exe");
  testutil::CloneFile(VND_TERMINATE_BIN, path_ + "SupportClient/TerminateProcess.exe");
#ifdef VND_SERVICE_BIN
  // Where services are programs of their own, "QRS Service" runs this one.
  testutil::CloneFile(VND_SERVICE_BIN, path_ + "UserClient/QRSService.exe");
#endif
}

void ProgramDir::WriteSettings(const std::string& text) const {
  testutil::WriteFile(path_ + "VarnidoAPIServer.conf", text);
}

// The server path goes first as argv[0], ahead of the caller's options.
Server::Server(const ProgramDir& dir, const std::string& root, std::vector<std::string> args)
    : dirPath_(dir.path()), errPath_(dir / "server.stderr"), pidPath_(dir / "VarnidoAPIServer.pid") {
  args.insert(args.begin(), dir.ServerPath());
  proc_.Start(args, {{"VND_SYSTEM_ROOT", root}}, dir.path(), "", errPath_);
}

// After Kill the exit code is the kill's, so only servers that were not killed must end with 0.
Server::~Server() {
  // A server that ends badly on SIGTERM (a sanitizer report, a crash in the
  // shut-down) fails the test that ran it.
  if (proc_.Running()) {
    const int code = Stop();
    if (!killed_) {
      EXPECT_EQ(code, 0) << Stderr();
    }
  }
}

// The final Running check turns an early exit into false, because the polled condition also ends
// the wait when the process is gone.
bool Server::WaitListening(uint16_t port, int timeout_ms) {
  // The socket accepts connections from its bind on; the pid file is written
  // a moment later. Listening is both.
  const std::string portLine = "PORT=" + std::to_string(port) + "\n";
  return testutil::WaitFor(
             [&] {
               return !proc_.Running() ||
                      (testutil::PortInUse(port) &&
                       testutil::ReadTextFile(pidPath_).find(portLine) != std::string::npos);
             },
             timeout_ms) &&
         proc_.Running();
}

int Server::StopWith(int sig, int timeout_ms) {
  proc_.Signal(sig);
  return WaitExit(timeout_ms);
}

// Without signals the port comes from the pid file: for "PORT=28334\n", atoi reads after the five
// characters of "PORT=" and gives 28334. The secret and period come from the settings, and a
// period below 1 (missing or not a number) becomes 7200. A pid file without PORT, or a reply
// without errorcode "0", leads to a kill.
int Server::Stop(int timeout_ms) {
  if (testutil::kSignalsReachPrograms) return StopWith(SIGTERM, timeout_ms);
  const std::string pidFile = testutil::ReadFile(dirPath_ + "VarnidoAPIServer.pid");
  const size_t at = pidFile.find("PORT=");
  if (at == std::string::npos) return Kill();
  const std::string conf = dirPath_ + "VarnidoAPIServer.conf";
  const std::string secret = plat::ReadProfileString("main", "ServerSecureKey", "", 1024, conf);
  int period = std::atoi(plat::ReadProfileString("main", "SessionKeyExpire", "", 1024, conf).c_str());
  if (period < 1) period = 7200;
  const uint16_t port = static_cast<uint16_t>(std::atoi(pidFile.c_str() + at + 5));
  // A server that refuses every key (a broken settings file) cannot be
  // asked: it is killed.
  const testutil::HttpReply reply =
      testutil::HttpGet(port, "/apiQuitServer?SessionKey=" + KeyFor(secret, period));
  if (reply.body.find("\"errorcode\":\"0\"") == std::string::npos) return Kill();
  return WaitExit(timeout_ms);
}

int Server::Kill(int timeout_ms) {
  killed_ = true;
  proc_.Kill();
  return WaitExit(timeout_ms);
}

int Server::WaitExit(int timeout_ms) {
  int code = -1;
  // On a timeout the result is -1 and the process is left running.
  if (!proc_.Wait(timeout_ms, &code)) return -1;
  return code;
}

std::string Server::Stderr() const { return testutil::ReadFile(errPath_); }

// The server is reset first, so its destructor stops it before the remaining programs under the
// folder are ended.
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
  // The server's status line carries the reason phrase "Client", and every reply read through Body
  // is checked for it.
  EXPECT_EQ(reply.reason, "Client") << target;
  return reply.body;
}

// The whole block is zeroed and then at most size bytes of text are copied. A text of size bytes
// or more fills the block with no zero after it.
void WriteItem(const std::string& name, size_t size, const std::string& text) {
  CSharedMem block("VNDAPI_" + name, size);
  ASSERT_NE(block.GetSharedBuf(), nullptr);
  std::memset(block.GetSharedBuf(), 0, size);
  std::memcpy(block.GetSharedBuf(), text.data(), std::min(size, text.size()));
}

// The window number is time divided by period, plus offset, cut to 32 bits; the key is the MD5 hex
// of "_secret_window_". For example, with secret "remote", period 7200 and a time of 21605
// seconds, the window is 3 and "_remote_3_" is hashed.
std::string KeyFor(const std::string& secret, int period, int offset) {
  const int64_t window = static_cast<int64_t>(std::time(nullptr)) / period + offset;
  return Md5Hex("_" + secret + "_" + std::to_string(static_cast<uint32_t>(window)) + "_");
}

}  // namespace e2e
