// The documents the server writes for the client programs: commands in
// "CommandParam", the account in "SupportAccount", and the reset done at
// system initialisation.
#pragma once

#include <cstdint>
#include <string>

class CConfTable;

enum SupportCommand {
  SUPPORT_CMD_EXIT = 0,
  SUPPORT_CMD_CONNECT = 1,
  SUPPORT_CMD_CLOSEREMOTE = 2,
};

enum class CommandResult {
  kWritten,    // the document is in "CommandParam"
  kNoClient,   // the client has no callback window: nothing written
  kNothing,    // a connect without a remote ID: nothing written
  kTooLong,    // the document would not fit "CommandParam": nothing written
};

// Writes {"command": ..., "param": param} for the support client when it has
// registered its callback window.
CommandResult SendSupportClientCommand(CConfTable& table, int kind, const std::string& param);

// Writes the exit command for the user client when it has registered its
// callback window.
CommandResult SendUserClientExit(CConfTable& table, const std::string& param);

// Writes {"name": name, "pwd": password} into "SupportAccount". False when
// the document would not fit (nothing is written then) or the write failed.
bool SetSupportAccount(CConfTable& table, const std::string& name, const std::string& password);

// Resets the items of an earlier initialisation: "ListenPort" to the port,
// "SupportAccount" to an empty account, "CallerCallBackWin" and
// "CommandParam" to the empty text.
void ResetForInit(CConfTable& table, uint16_t port);
