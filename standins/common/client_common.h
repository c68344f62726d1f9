// What the two stand-in client programs share: direct access to the
// configuration item blocks, and the client main loop with its command
// handling.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "common/journal.h"
#include "config/conf_table.h"
#include "platform/window.h"

// The message that tells a client to read "CommandParam".
constexpr uint32_t kClientCommandMessage = 5524;

// The configuration items as the clients see them: the same blocks as the
// server's, written directly (no checks and no caller notification, as a
// client program writes them), read through the table.
class CClientItems {
 public:
  CClientItems() = default;
  // Writes the text into the item's block, zero-filling the rest of the area.
  // False for an unknown item, an unmapped block or a text longer than the
  // area (nothing is written then).
  bool Write(const std::string& name, const std::string& text);
  std::string Read(const std::string& name);
  // The item's text parsed as a JSON object or array; false otherwise.
  bool ReadJson(const std::string& name, Json::Value& value);
  size_t AreaSize(const std::string& name) const;

 private:
  CConfTable m_Table;
};

// {"State":"<state>"}, the document the clients publish in their state item.
std::string StateDocument(const std::string& state);

// One client program: its window, its items and its journal.
class CStandinClient {
 public:
  struct Names {
    std::string program;     // journal name, e.g. "UserClient"
    std::string windowItem;  // e.g. "UserClientCallBackWin"
    std::string stateItem;   // e.g. "UserClientState"
  };

  explicit CStandinClient(Names names);

  // Opens the window and publishes the handle the system gave it.
  // False (journalled) when the window or the window item cannot be set up.
  bool Open();

  // Writes the state document into the state item and journals a change.
  void SetState(const std::string& state);

  // Receives messages until an "exit" command, a close message or
  // SIGTERM/SIGINT; calls tick
  // about every quarter second. On the way out clears the window and state
  // items and journals "exit". Returns the process exit code.
  int Run(const std::function<void()>& tick);

  CClientItems& items() { return m_Items; }
  const CJournal& journal() const { return m_Journal; }

 private:
  // Reads "CommandParam" and acts on it. True when it asks the client to end.
  bool HandleCommand();
  void Shutdown();

  Names m_Names;
  CJournal m_Journal;
  CClientItems m_Items;
  std::unique_ptr<plat::MessageWindow> m_pWindow;
  std::string m_sState;
};
