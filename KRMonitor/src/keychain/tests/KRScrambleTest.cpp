#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KRScramble.h"
#include "KRScrambler.h"

namespace {
const char* wizard() { return kr::scrambler::wizardKey(); }
}  // namespace

TEST(KRScramble, DecryptionIgnoresATrailingPartialGroup) {
  char text[8];
  ASSERT_EQ(Encription("ab", text, sizeof text, wizard(), 11), 6u);
  for (const std::string tail : {"", "9", "99"}) {
    const std::string t = std::string(text) + tail;
    char out[32];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(Decryption(t.c_str(), out, sizeof out, wizard(), 11), 2u) << t;
    EXPECT_STREQ(out, "ab");
  }
  char out[32];
  EXPECT_EQ(CmnDecryption(text, out, sizeof out, wizard(), 11), 2u);
  EXPECT_STREQ(out, "ab");
}

TEST(KRScramble, RoundTripOfAsciiText) {
  std::string all;
  for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
  for (size_t start = 0; start + 31 <= all.size(); start += 31) {
    const std::string text = all.substr(start, 31);
    char scrambled[200];
    ASSERT_EQ(Encription(text.c_str(), scrambled, sizeof scrambled, wizard(), 11), 93u);
    char back[32];
    ASSERT_EQ(Decryption(scrambled, back, sizeof back, wizard(), 11), 31u);
    EXPECT_EQ(std::string(back), text);
  }
}

TEST(KRScramble, OutputIsBoundedByTheBufferAndTerminated) {
  const std::string text(40, 'q');
  char scrambled[200];
  ASSERT_EQ(Encription(text.c_str(), scrambled, sizeof scrambled, wizard(), 11), 120u);
  char out[33];
  std::memset(out, 'z', sizeof out);
  // The manager's 32-byte buffer: 31 bytes and the terminator, nothing beyond.
  EXPECT_EQ(Decryption(scrambled, out, 32, wizard(), 11), 31u);
  EXPECT_EQ(std::string(out), std::string(31, 'q'));
  EXPECT_EQ(out[32], 'z');
  char wiz[32];
  EXPECT_EQ(DecryptWizardPassword(scrambled, wiz), 31u);
  EXPECT_EQ(std::string(wiz), std::string(31, 'q'));

  // The scrambler writes whole triples while they and the terminator fit.
  char small[8];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(Encription("abc", small, 7, wizard(), 11), 6u);
  EXPECT_EQ(std::strlen(small), 6u);
  EXPECT_EQ(small[7], 'z');
}

TEST(KRScramble, StopsWhereTheKeyEnds) {
  char scrambled[16];
  EXPECT_EQ(Encription("abcd", scrambled, sizeof scrambled, "AB", 11), 6u);
  char out[8];
  EXPECT_EQ(Decryption("100100100100", out, sizeof out, "AB", 11), 2u);
}

TEST(KRScramble, NegativeTriplesAndHighBytes) {
  // '0' (48) + 11 + signed 0xC0 (-64) = -5
  char out[4];
  ASSERT_EQ(Decryption("-05", out, sizeof out, "0", 11), 1u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xC0);
  char text[8];
  const char high[] = {static_cast<char>(0xC0), 0};
  ASSERT_EQ(Encription(high, text, sizeof text, "0", 11), 3u);
  EXPECT_STREQ(text, "-05");
}

TEST(KRScramble, NullArgumentsWriteNothing) {
  char out[4] = "zzz";
  EXPECT_EQ(Decryption(nullptr, out, 4, "A", 11), 0u);
  EXPECT_EQ(Decryption("100", out, 0, "A", 11), 0u);
  EXPECT_EQ(Encription("a", out, 4, nullptr, 11), 0u);
  EXPECT_STREQ(out, "zzz");
  EXPECT_EQ(Decryption("", out, 4, "A", 11), 0u);
  EXPECT_STREQ(out, "");
}
