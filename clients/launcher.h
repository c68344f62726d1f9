// Starting the programs of the client package. Neither start waits for the
// program or keeps a handle to it.
#pragma once

#include <cstddef>
#include <string>

// The longest command line RunHidden starts.
constexpr size_t kMaxHiddenCommandLine = 1023;

// Starts the program named by the command line in a session of its own, with
// no console. 0 when the program was started, -1 otherwise (also for an
// empty command line, which starts nothing).
int RunDetached(const std::string& commandLine);

// Starts the program named by the command line without showing it. No result.
// A command line longer than kMaxHiddenCommandLine characters starts nothing
// (it is logged): a shortened line could name another program or argument.
void RunHidden(const std::string& commandLine);
