// Starting the programs of the client package. Neither start waits for the
// program or keeps a handle to it. A program is always the exact file named:
// a program directory with blanks in it works, and no file named by a shorter
// part of the path is ever run in its place.
#pragma once

#include <cstddef>
#include <string>

// The longest command line (program and arguments) RunHidden starts.
constexpr size_t kMaxHiddenCommandLine = 1023;

// Starts the program in a session of its own, with no console. 0 when the
// program was started, -1 otherwise (also for an empty path, which starts
// nothing).
int RunDetached(const std::string& program);

// Starts the program with the argument text (leading blank included, as
// " -stop") without showing it. No result. When program and arguments
// together are longer than kMaxHiddenCommandLine characters nothing starts
// (it is logged): a shortened line could name another program or argument.
void RunHidden(const std::string& program, const std::string& args);
