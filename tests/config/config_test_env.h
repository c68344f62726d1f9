// Helpers of the configuration-store tests.
//
// Every test program runs with VND_SYSTEM_ROOT at a fresh temporary folder
// that holds the debug marker, so the log lines of the store can be checked.
//
// The table's blocks have fixed machine-wide names ("Global\vndapi_listenport"
// and so on): a server running on this machine, or another test process,
// shares them. Tests therefore keep their table short-lived, write before
// they read, and check that a block is fresh before relying on it.
#pragma once

#include <cstdint>
#include <string>

#include "config/conf_table.h"

namespace conftest {

// The log's messages since the last ClearLog, with the prefix
// "(TTTTTTTT)HH:MM:SS.mmm: " of every line removed. A line without that
// prefix is returned as it stands, prefixed by "<no prefix>".
std::string LogMessages();
void ClearLog();

// A name that no other test process uses: prefix, process id, counter.
std::string UniqueName(const std::string& prefix);

// True while some process holds the block "Global\<base>" or
// "Local\<base><session>" (the base lower-cased).
bool BlockExists(const std::string& baseName);

// The data area of a table item, raw.
std::string RawArea(CConfTable& table, const std::string& name);
// Zeroes a table item's area directly, as a client does that withdraws a value.
void ClearArea(CConfTable& table, const std::string& name);

}  // namespace conftest
