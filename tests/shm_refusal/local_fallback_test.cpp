#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shm/shared_mem.h"
#include "shm_refusal/refusing_mappings.h"

namespace {

// An account that may not create global objects gets its blocks under the
// session-local name, and a second opener finds them there.
TEST(SharedMemRefusal, GlobalRefusedFallsBackToTheSessionName) {
  refusal::g_session = 1;
  {
    CSharedMem block("VNDAPI_ListenPort", 16);
    ASSERT_NE(block.GetSharedBuf(), nullptr);
    EXPECT_EQ(refusal::Objects().count("Global\\vndapi_listenport"), 0u);
    ASSERT_EQ(refusal::Objects().count("Local\\vndapi_listenport1"), 1u);
    const std::vector<char>& object = refusal::Objects()["Local\\vndapi_listenport1"];
    EXPECT_EQ(object.size(), 16u + 4u);
    EXPECT_EQ(std::memcmp(object.data(), "\x78\x56\x34\x12", 4), 0);
    std::strcpy(block.GetSharedBuf(), "28324");

    CSharedMem again("VNDAPI_LISTENPORT", 16);
    ASSERT_NE(again.GetSharedBuf(), nullptr);
    EXPECT_STREQ(again.GetSharedBuf(), "28324");
  }
  refusal::g_session = 0;
  CSharedMem fallback("", 4);
  EXPECT_NE(fallback.GetSharedBuf(), nullptr);
  EXPECT_EQ(refusal::Objects().count("Local\\DefaultSharedMemIntName0"), 1u);
}

}  // namespace
