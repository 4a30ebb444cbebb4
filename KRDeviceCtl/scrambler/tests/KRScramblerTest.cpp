/*
 * Checks exact texts for chosen sums, a round trip of every byte value at every key position, and
 * the conditions under which a call is refused. Where output must stay untouched, the buffer is
 * first filled with a marker, '#' for text and 0xEE for bytes, so that any write shows. Each test
 * builds its own buffers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KRScrambler.h"

namespace {

// The returned string keeps its full size, the closing NUL and leftover '#' included. Callers
// therefore use c_str() to get the text and compare the whole string to prove that nothing was
// written.
std::string scramble(const std::vector<uint8_t>& secret, const char* key, size_t capacity, bool* ok) {
  std::string out(capacity + 1, '#');
  *ok = svEncryption(secret.data(), secret.size(), out.data(), capacity, key, kr::scrambler::kShift);
  return out;
}

}  // namespace

TEST(KRScrambler, KeysAreTheBuildSettings) {
  EXPECT_STREQ(kr::scrambler::networkKey(), KR_TEST_NETWORK_KEY);
  EXPECT_STREQ(kr::scrambler::wizardKey(), KR_TEST_WIZARD_KEY);
  EXPECT_EQ(std::strlen(kr::scrambler::networkKey()), 64u);
  const std::string wizard = kr::scrambler::wizardKey();
  ASSERT_EQ(wizard.size(), 57u);
  EXPECT_EQ(wizard, wizard.substr(0, 19) + wizard.substr(0, 19) + wizard.substr(0, 19));
}

// Sums below 100 keep three characters: zero-padded, or a minus sign and two digits.
TEST(KRScrambler, SumsAreWrittenAsThreeCharacters) {
  // key 'z' (122) and '0' (48), shift 11: 72+133=205, -44+59=15, -64+59=-5, -128+59=-69
  const std::vector<uint8_t> secret = {72, 0xD4, 0xC0, 0x80};
  bool ok = false;
  std::string text = scramble(secret, "z000", 12, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(text.c_str()), "205015-05-69");
  std::vector<uint8_t> back(4, 0);
  ASSERT_TRUE(svDecryption(text.c_str(), 12, back.data(), back.size(), "z000", kr::scrambler::kShift));
  EXPECT_EQ(back, secret);
}

TEST(KRScrambler, EveryByteValueComesBackWithBothKeys) {
  for (const char* key : {kr::scrambler::networkKey(), kr::scrambler::wizardKey()}) {
    const size_t keyLen = std::strlen(key);
    // Passing key + j makes character j the first one used, so a one-byte secret meets each key
    // character in turn, and the remaining key is still long enough. With a key character 'z',
    // byte 127 becomes 127+122+11 = 260, and 260-133 gives 127 again.
    for (size_t j = 0; j < keyLen; ++j) {
      for (int b = 0; b < 256; ++b) {
        const uint8_t in = static_cast<uint8_t>(b);
        char text[4];
        ASSERT_TRUE(svEncryption(&in, 1, text, 3, key + j, kr::scrambler::kShift));
        ASSERT_EQ(std::strlen(text), 3u);
        uint8_t out = 0;
        ASSERT_TRUE(svDecryption(text, 3, &out, 1, key + j, kr::scrambler::kShift));
        ASSERT_EQ(out, in) << "byte " << b << " key position " << j;
      }
    }
  }
}

TEST(KRScrambler, FieldCapacity) {
  const std::vector<uint8_t> sixtyFour(64, 'p');
  bool ok = false;
  std::string text = scramble(sixtyFour, kr::scrambler::networkKey(), 192, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::strlen(text.c_str()), 192u);

  // A 65-byte secret does not fit a 193-byte field (capacity 192 < 195), and
  // the wizard key covers 57 bytes at most.
  const std::vector<uint8_t> sixtyFive(65, 'p');
  // The extra letter makes the key 65 long, so only the capacity can cause the refusal.
  const std::string longKey = std::string(kr::scrambler::networkKey()) + "Q";
  text = scramble(sixtyFive, longKey.c_str(), 192, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, std::string(193, '#'));
  // Here the capacity fits exactly, 58 * 3 = 174, so the refusal comes from the key being one
  // character short.
  text = scramble(std::vector<uint8_t>(58, 'p'), kr::scrambler::wizardKey(), 174, &ok);
  EXPECT_FALSE(ok);
  text = scramble(std::vector<uint8_t>(57, 'p'), kr::scrambler::wizardKey(), 171, &ok);
  EXPECT_TRUE(ok);
}

TEST(KRScrambler, RefusedScramblesLeaveTheFieldUntouched) {
  const std::vector<uint8_t> secret = {'a', 'b'};
  // Each row breaks one condition and meets the others. Capacity 7 would hold the six digits but
  // is no multiple of 3; with shift -300 the first sum is 97+65-300 = -138, which needs four
  // characters.
  struct Row {
    const char* what;
    size_t capacity;
    const char* key;
    int shift;
  } rows[] = {
      {"capacity not a multiple of 3", 7, "AB", 11},
      {"capacity below 3n", 3, "AB", 11},
      {"key shorter than the secret", 6, "A", 11},
      {"shift of 100", 6, "AB", 100},
      {"sum of four characters", 6, "AB", -300},
  };
  for (const Row& r : rows) {
    std::string out(r.capacity + 1, '#');
    EXPECT_FALSE(svEncryption(secret.data(), secret.size(), out.data(), r.capacity, r.key, r.shift)) << r.what;
    EXPECT_EQ(out, std::string(r.capacity + 1, '#')) << r.what;
  }
  char out[8] = "#######";
  EXPECT_FALSE(svEncryption(nullptr, 2, out, 6, "AB", 11));
  EXPECT_FALSE(svEncryption(secret.data(), 2, nullptr, 6, "AB", 11));
  EXPECT_FALSE(svEncryption(secret.data(), 2, out, 6, nullptr, 11));
  EXPECT_TRUE(svEncryption(secret.data(), 2, out, 6, "AB", 99));
  EXPECT_STREQ(out, "261263");  // the largest shift still taken: 97+99+65, 98+99+66
}

TEST(KRScrambler, RefusedUnscramblesLeaveTheOutputUntouched) {
  const std::string text47(47, '1');
  const std::string text51(51, '1');
  uint8_t out[20];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(svDecryption(text47.c_str(), 47, out, 20, kr::scrambler::networkKey(), 11));
  // 51 characters need 17 bytes, so 16 is one too few; in the next call the key covers only 5 of
  // those 17.
  EXPECT_FALSE(svDecryption(text51.c_str(), 51, out, 16, kr::scrambler::networkKey(), 11));
  EXPECT_FALSE(svDecryption(text51.c_str(), 51, out, 17, "short", 11));
  EXPECT_FALSE(svDecryption(text51.c_str(), 51, out, 17, kr::scrambler::networkKey(), 100));
  EXPECT_FALSE(svDecryption(nullptr, 3, out, 17, kr::scrambler::networkKey(), 11));
  for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  EXPECT_TRUE(svDecryption(text51.c_str(), 51, out, 17, kr::scrambler::networkKey(), 11));
  EXPECT_EQ(out[17], 0xEE);  // 17 bytes written, no terminator
}

// Not even a closing NUL is written: the field still reads "###". An output size of 0 is enough
// for a length of 0.
TEST(KRScrambler, EmptySecretAndTextSucceedAndWriteNothing) {
  char field[4] = "###";
  const uint8_t none = 0;
  EXPECT_TRUE(svEncryption(&none, 0, field, 3, "A", 11));
  EXPECT_STREQ(field, "###");
  uint8_t out = 0xEE;
  EXPECT_TRUE(svDecryption("", 0, &out, 0, "A", 11));
  EXPECT_EQ(out, 0xEE);
}
