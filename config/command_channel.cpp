#include "config/command_channel.h"

#include <json/value.h>

#include <cstdlib>

#include "config/conf_table.h"
#include "host/json_text.h"
#include "host/log.h"

namespace {

// A client has registered itself when its callback-window item holds a
// number other than 0 (atoi of the text, as the client wrote it).
bool ClientRegistered(CConfTable& table, const char* windowItem) {
  std::string text;
  table.GetConfigString(windowItem, text);
  if (text.empty()) return false;
  return std::atoi(text.c_str()) != 0;
}

// Whether a document fits the item's area whole. A cut document would not
// parse on the client's side, so a document that does not fit is never
// written.
bool FitsItem(CConfTable& table, const char* name, const std::string& text) {
  const CConfItem* item = table.Find(name);
  if (item != nullptr && text.size() <= static_cast<size_t>(item->m_nMaxValueLength))
    return true;
  WriteLog("Document for %s is too long, not written\n", name);
  return false;
}

CommandResult WriteCommand(CConfTable& table, const char* command, const std::string& param) {
  Json::Value document(Json::objectValue);
  document["command"] = command;
  document["param"] = param;
  const std::string text = StyledJson(document);
  if (!FitsItem(table, "CommandParam", text)) return CommandResult::kTooLong;
  table.SetConfigInternal("CommandParam", text);
  return CommandResult::kWritten;
}

}  // namespace

CommandResult SendSupportClientCommand(CConfTable& table, int kind, const std::string& param) {
  if (!ClientRegistered(table, "SupportClientCallBackWin")) return CommandResult::kNoClient;
  switch (kind) {
    case SUPPORT_CMD_EXIT:
      return WriteCommand(table, "exit", param);
    case SUPPORT_CMD_CONNECT:
      if (param.empty()) return CommandResult::kNothing;
      return WriteCommand(table, "connect", param);
    case SUPPORT_CMD_CLOSEREMOTE:
      return WriteCommand(table, "closeremote", param);
    default:
      return CommandResult::kNothing;
  }
}

CommandResult SendUserClientExit(CConfTable& table, const std::string& param) {
  if (!ClientRegistered(table, "UserClientCallBackWin")) return CommandResult::kNoClient;
  return WriteCommand(table, "exit", param);
}

bool SetSupportAccount(CConfTable& table, const std::string& name, const std::string& password) {
  Json::Value document(Json::objectValue);
  document["name"] = name;
  document["pwd"] = password;
  const std::string text = StyledJson(document);
  if (!FitsItem(table, "SupportAccount", text)) return false;
  return table.SetConfigInternal("SupportAccount", text);
}

void ResetForInit(CConfTable& table, uint16_t port) {
  table.SetConfigInternal("ListenPort", std::to_string(port));
  SetSupportAccount(table, "", "");
  // The regex of "CallerCallBackWin" admits no empty text, yet the window of
  // an earlier caller must not keep receiving notifications.
  table.SetConfigUnchecked("CallerCallBackWin", "");
  table.SetConfigInternal("CommandParam", "");
}
