// FNV-1a against the published test vectors of its authors' test suite.
#include <gtest/gtest.h>

#include <string_view>

#include "KrFnv1a.h"

namespace {

using namespace std::string_view_literals;

TEST(KrFnv1a, MatchesThePublishedVectors) {
  struct Case {
    std::string_view bytes;
    uint32_t h32;
    uint64_t h64;
  } cases[] = {
      {""sv, 0x811c9dc5u, 0xcbf29ce484222325ull},
      {"a"sv, 0xe40c292cu, 0xaf63dc4c8601ec8cull},
      {"foobar"sv, 0xbf9cf968u, 0x85944171f73967e8ull},
      // Bytes above 0x7f and NUL bytes count as themselves (no sign extension, no end at NUL).
      {"\xff\x00\x00\x01"sv, 0xc48fb86du, 0x6961196491cc682dull},
      {"\x01\x00\x00\xff"sv, 0x2269f369u, 0xad2bb1774799dfe9ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kr::fnv1a32(c.bytes), c.h32) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(kr::fnv1a64(c.bytes), c.h64) << testing::PrintToString(std::string(c.bytes));
  }
  static_assert(kr::fnv1a32("a") == 0xe40c292cu, "usable in constant expressions");
}

}  // namespace
