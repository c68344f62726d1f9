/*
 * Checks the helpers the server uses at startup: the port taken from the command line, atoi-style
 * number parsing, the checksum of the module folder, and the module folder and settings path.
 */
#include <gtest/gtest.h>

#include "host/settings.h"
#include "host/startup.h"
#include "platform/paths.h"

namespace {

// Only exactly "srv -p N" counts. N is read like atoi and cut to 16 bits: 70000 minus 65536 gives
// 4464, -1 gives 65535, leading blanks are skipped and trailing text is ignored.
TEST(ParsePortOption, OnlyTheWholeCommandLineCounts) {
  struct Case {
    std::vector<const char*> argv;
    uint16_t port;
  } cases[] = {
      {{"srv"}, 0},
      {{"srv", "-p"}, 0},
      {{"srv", "-p", "8080"}, 8080},
      {{"srv", "-p", "0"}, 0},
      {{"srv", "-p", "abc"}, 0},
      {{"srv", "-P", "8080"}, 0},
      {{"srv", "-p", "8080", "x"}, 0},
      {{"srv", "-port", "8080"}, 0},
      {{"srv", "-p", "70000"}, 4464},
      {{"srv", "-p", "-1"}, 65535},
      {{"srv", "-p", "  42x"}, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePortOption(static_cast<int>(c.argv.size()), c.argv.data()), c.port)
        << (c.argv.size() > 2 ? c.argv[2] : "(short)");
  }
}

TEST(ParseDecimal, ConvertsLikeAtoi) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},   {"abc", 0},  {"90s", 90},     {"  60", 60},
      {"-5", -5}, {"+7", 7},  {"30abc", 30},   {"2147483647", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.first), c.second) << c.first;
}

// Bytes are added as signed chars into a 32-bit unsigned sum. "/a/" gives 47+97+47 = 191, a single
// 0xFF gives -1, which wraps to 4294967295, and an empty folder gives an empty text.
TEST(ModuleDirChecksum, SumsSignedBytesWithWrapping) {
  EXPECT_EQ(ModuleDirChecksum(""), "");
  EXPECT_EQ(ModuleDirChecksum("/a/"), std::to_string('/' + 'a' + '/'));
  // 0x80 and 0xFF count as -128 and -1.
  EXPECT_EQ(ModuleDirChecksum("/\x80\xff/"), std::to_string(static_cast<uint32_t>('/' + '/' - 128 - 1)));
  // A sum below zero wraps to a large unsigned number.
  EXPECT_EQ(ModuleDirChecksum("\xff"), "4294967295");
}

// The settings path is the module folder, ending in the platform separator, followed by
// VarnidoAPIServer.conf.
TEST(ModuleDir, EndsWithSeparatorOfTheExecutable) {
  const std::string dir = GetModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), plat::kPathSep);
  EXPECT_EQ(GetConfPath(), dir + "VarnidoAPIServer.conf");
}

}  // namespace
