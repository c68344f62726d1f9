// The journal of the stand-in programs: one line per event in
// "<program folder><name>.journal", so that tests and people trying the
// package see what reached the program.
#pragma once

#include <string>

class CJournal {
 public:
  explicit CJournal(const std::string& name);
  // Appends line + "\n" with one write, so that programs sharing a folder
  // never mix their lines. Failures are ignored.
  void Write(const std::string& line) const;
  const std::string& path() const { return m_sPath; }

 private:
  std::string m_sPath;
};

// "start pid=<pid> args=<arguments separated by blanks>"
std::string StartLine(int argc, char** argv);
