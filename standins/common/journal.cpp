/*
 * Each journal sits beside the running program, as the program's folder plus the name and
 * ".journal". Every Write opens, appends and closes the file, so no handle stays open between
 * lines.
 */
#include "common/journal.h"

#include <cstdio>

#include "platform/paths.h"
#include "platform/process.h"

CJournal::CJournal(const std::string& name) {
  const std::string program = plat::ProgramPath();
  const size_t sep = program.rfind(plat::kPathSep);
  const std::string folder = sep == std::string::npos ? std::string() : program.substr(0, sep + 1);
  m_sPath = folder + name + ".journal";
}

void CJournal::Write(const std::string& line) const {
  // Append mode puts every write at the end, also with several writers.
  std::FILE* file = std::fopen(m_sPath.c_str(), "ab");
  if (file == nullptr) return;
  const std::string text = line + "\n";
  // The buffer holds the whole line and its end, so the line stays buffered until fclose writes
  // it.
  std::setvbuf(file, nullptr, _IOFBF, text.size() + 1);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

std::string StartLine(int argc, char** argv) {
  std::string line = "start pid=" + std::to_string(plat::CurrentProcessId()) + " args=";
  // Arguments are joined by single blanks from argv[1] on; with none, the line ends in "args=".
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}
