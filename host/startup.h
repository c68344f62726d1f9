// Start-up helpers of the server process: the single-instance block and the
// command line.
#pragma once

#include <cstdint>
#include <string>

class CSharedMem;

constexpr uint32_t kInstanceMarker = 0x12131415;

// Byte sum of the program directory (each byte signed, 32-bit wrapping) in
// unsigned decimal; empty when the directory is empty.
std::string ModuleDirChecksum(const std::string& moduleDir);

// Opens or creates the instance block "<baseName>_<checksum>" with a 4-byte
// data area. Null when it cannot be allocated.
CSharedMem* OpenInstanceBlock(const std::string& baseName);

// True when the block is mapped and already carries the instance marker;
// otherwise claims the block by writing the marker and returns false.
bool IsAnotherInstanceRunning(CSharedMem* block);

// Releases the block; the system drops it with its last holder.
void CloseInstanceBlock(CSharedMem* block);

// The port of the command line: only "-p <port>" as the whole command line
// counts (argc exactly 3); the port is converted like atoi and cut to 16
// bits. Anything else gives 0 (no port given).
uint16_t ParsePortOption(int argc, const char* const* argv);
