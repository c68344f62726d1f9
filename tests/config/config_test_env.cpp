/*
 * Sets up every test program in a fresh system root with logging on, and gives the configuration
 * tests helpers for inspecting what the store leaves behind. A global gtest environment creates
 * the root before any test runs and releases it after the last one, resetting the log state each
 * time. The log helpers read the log file and strip the fixed 24-byte prefix from each message.
 * The other helpers make names unique per process, probe whether a shared block is still held, and
 * read or zero an item's shared area through the table.
 */
#include "config/config_test_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "host/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "shm/shared_mem.h"
#include "support/test_util.h"

namespace conftest {

namespace {

class ConfigTestEnvironment : public ::testing::Environment {
 public:
  // The root is created and its log enabled first, and only then is the log state reset, so tests
  // start against the new root with fresh log state.
  void SetUp() override {
    root_ = std::make_unique<testutil::ScopedSystemRoot>();
    root_->EnableLog();
    ResetLogStateForTesting();
  }
  // The root goes first, then the log state is reset, so nothing from this program's log state
  // carries past the environment.
  void TearDown() override {
    root_.reset();
    ResetLogStateForTesting();
  }

 private:
  std::unique_ptr<testutil::ScopedSystemRoot> root_;
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ConfigTestEnvironment);

// "(TTTTTTTT)HH:MM:SS.mmm: "
constexpr size_t kPrefixLength = 24;

// Compares the 24 bytes at pos with kShape: 'H' accepts 0-9 or uppercase A-F, 'D' only 0-9, and
// any other character must match exactly. Fewer than 24 bytes left gives false. So
// "(0000ABCD)12:34:56.789: " passes, while a lowercase "abcd" or a missing trailing blank fails.
bool IsLogPrefix(const std::string& text, size_t pos) {
  if (text.size() < pos + kPrefixLength) return false;
  const char* p = text.c_str() + pos;
  static const char kShape[] = "(HHHHHHHH)DD:DD:DD.DDD: ";
  for (size_t i = 0; i < kPrefixLength; ++i) {
    // The cast keeps std::isdigit away from negative char values, which it does not accept.
    const unsigned char c = static_cast<unsigned char>(p[i]);
    switch (kShape[i]) {
      case 'H':
        if (!std::isdigit(c) && !(c >= 'A' && c <= 'F')) return false;
        break;
      case 'D':
        if (!std::isdigit(c)) return false;
        break;
      default:
        if (c != static_cast<unsigned char>(kShape[i])) return false;
    }
  }
  return true;
}

// True when some process holds the mapping of that kernel name.
bool MappingHeld(const std::string& kernelName) {
  // The mapping is closed at once, so the probe itself holds nothing open; only whether the open
  // succeeded is kept.
  plat::SharedMapping* mapping = plat::OpenSharedMapping(kernelName);
  plat::CloseSharedMapping(mapping);
  return mapping != nullptr;
}

}  // namespace

// Reading an absent or empty log yields "". Because each later message starts exactly where a
// prefix was found, "<no prefix>" can only be added for text that comes before the first prefix.
std::string LogMessages() {
  const std::string text = testutil::ReadTextFile(plat::LogFilePath());
  std::string messages;
  size_t pos = 0;
  while (pos < text.size()) {
    if (IsLogPrefix(text, pos)) {
      pos += kPrefixLength;
    } else if (pos == 0 || text[pos - 1] == '\n') {
      messages += "<no prefix>";
    }
    // A message may hold line feeds of its own; it ends where the next
    // prefixed line starts.
    size_t end = pos;
    // Advances line by line and stops after the line feed that is followed by a prefix. For "P:
    // a\nb\nP: c\n" the first message is "a\nb\n", then "c\n".
    while (end < text.size()) {
      const size_t lf = text.find('\n', end);
      if (lf == std::string::npos) {
        end = text.size();
        break;
      }
      end = lf + 1;
      if (IsLogPrefix(text, end)) break;
    }
    messages.append(text, pos, end - pos);
    pos = end;
  }
  return messages;
}

void ClearLog() { testutil::WriteFile(plat::LogFilePath(), ""); }

// The counter is shared by all calls in the process, so each call differs, e.g. prefix "blk" in
// process 4242 gives "blk4242x1", then "blk4242x2".
std::string UniqueName(const std::string& prefix) {
  static unsigned counter = 0;
  return prefix + std::to_string(plat::CurrentProcessId()) + "x" + std::to_string(++counter);
}

bool BlockExists(const std::string& baseName) {
  return MappingHeld(CSharedMem::GlobalName(baseName)) ||
         MappingHeld(CSharedMem::LocalName(baseName));
}

// Returns exactly m_nMaxValueLength bytes, trailing zeros included, so a test can see what lies
// past the value's end. "<no area>" covers a missing item, a missing shared block or a missing
// buffer.
std::string RawArea(CConfTable& table, const std::string& name) {
  const CConfItem* item = table.Find(name);
  if (item == nullptr || !item->m_pSharedMem || !item->m_pSharedMem->GetSharedBuf())
    return "<no area>";
  return std::string(item->m_pSharedMem->GetSharedBuf(),
                     static_cast<size_t>(item->m_nMaxValueLength));
}

void ClearArea(CConfTable& table, const std::string& name) {
  const CConfItem* item = table.Find(name);
  // ASSERT_NE ends this helper on failure before memset is reached, and fails the calling test.
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->m_pSharedMem->GetSharedBuf(), nullptr);
  std::memset(item->m_pSharedMem->GetSharedBuf(), 0,
              static_cast<size_t>(item->m_nMaxValueLength));
}

}  // namespace conftest
