// End-to-end harness: a fresh program directory with the real server binary
// and the client package stand-ins, its own system root, and a server
// process started on a free port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace e2e {

// A program directory: VarnidoAPIServer with UserClient/ and SupportClient/.
class ProgramDir {
 public:
  // name: the folder name below a fresh temporary directory (may hold blanks).
  explicit ProgramDir(const std::string& name = "program", bool withClients = true);
  const std::string& path() const { return path_; }  // ends in '/'
  std::string ServerPath() const { return path_ + "VarnidoAPIServer"; }
  std::string operator/(const std::string& rel) const { return path_ + rel; }
  void WriteSettings(const std::string& text) const;

 private:
  testutil::TempDir tmp_;
  std::string path_;
};

class Server {
 public:
  // Starts dir's server with `args` and the system root `root`; waits until
  // it listens (when it is expected to) or at least runs.
  Server(const ProgramDir& dir, const std::string& root, std::vector<std::string> args = {});
  ~Server();

  // Waits until the server accepts connections on the port and its pid file
  // names that port.
  bool WaitListening(uint16_t port, int timeout_ms = 10000);
  // Sends a signal and waits for the exit code (255 for -1).
  int StopWith(int sig, int timeout_ms = 10000);
  int WaitExit(int timeout_ms);
  bool Running() { return proc_.Running(); }
  pid_t pid() const { return proc_.pid(); }
  std::string Stderr() const;

 private:
  testutil::ChildProcess proc_;
  std::string errPath_;
  std::string pidPath_;
};

// The common case: a program directory, a system root and a running server
// on a free port, with an optional settings file.
class ServerTest : public ::testing::Test {
 protected:
  // Ends the server and every program started from its program directory.
  void TearDown() override;
  void StartServer(const std::string& settings = "", bool withClients = true);
  testutil::HttpReply Get(const std::string& target) { return testutil::HttpGet(port_, target); }
  // The body of a GET, with a check that the reply is 200 "Client".
  std::string Body(const std::string& target);

  testutil::ScopedSystemRoot root_;
  std::unique_ptr<ProgramDir> dir_;
  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
};

// Ends (SIGTERM, then SIGKILL after two seconds) every process whose
// program file lies below dir.
void EndProgramsUnder(const std::string& dir);

// Writes an item's block directly, as a client does: the text, then zeros.
void WriteItem(const std::string& name, size_t size, const std::string& text);

// The session key of a secret for the window `offset` windows from now.
std::string KeyFor(const std::string& secret, int period, int offset = 0);

}  // namespace e2e
