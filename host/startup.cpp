/*
 * Builds the single-instance block name from a byte sum of the program directory, so copies in
 * different folders do not block each other, claims the block with a marker word, and reads the
 * port option.
 */
#include "host/startup.h"

#include <cstring>

#include "host/settings.h"
#include "shm/shared_mem.h"

std::string ModuleDirChecksum(const std::string& moduleDir) {
  if (moduleDir.empty()) return std::string();
  uint32_t sum = 0;
  for (char c : moduleDir)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return std::to_string(sum);
}

CSharedMem* OpenInstanceBlock(const std::string& baseName) {
  return new CSharedMem(baseName + "_" + ModuleDirChecksum(GetModuleDir()), sizeof(uint32_t));
}

bool IsAnotherInstanceRunning(CSharedMem* block) {
  if (!block || !block->GetSharedBuf()) return false;
  uint32_t word;
  std::memcpy(&word, block->GetSharedBuf(), sizeof word);
  if (word == kInstanceMarker) return true;
  std::memcpy(block->GetSharedBuf(), &kInstanceMarker, sizeof kInstanceMarker);
  return false;
}

void CloseInstanceBlock(CSharedMem* block) { delete block; }

uint16_t ParsePortOption(int argc, const char* const* argv) {
  if (argc != 3 || std::strcmp(argv[1], "-p") != 0) return 0;
  return static_cast<uint16_t>(ParseDecimal(argv[2]));
}
