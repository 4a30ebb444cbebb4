// krprobe scramble with given keys and shifts: each output is what the
// scramblers themselves give for the same input, computed here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KRScramble.h"
#include "KRScrambler.h"
#include "KrProbeTestSupport.h"

namespace {

krprobetest::ProbeRun probe(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"scramble"}, args));
}

// The probe's printout of decrypted bytes.
std::string bytesOut(const std::string& bytes) {
  std::string text, hex;
  for (unsigned char c : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", c);
    hex += h;
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return "text: " + text + "\nhex: " + hex + "\n";
}

std::string encription(const std::string& text, size_t size, const std::string& key, int shift) {
  std::vector<char> out(size, '\0');
  Encription(text.c_str(), out.data(), out.size(), key.c_str(), shift);
  return std::string(out.data()) + "\n";
}

std::string decryption(const std::string& digits, size_t size, const std::string& key, int shift) {
  std::vector<char> out(size, '\0');
  const size_t n = Decryption(digits.c_str(), out.data(), out.size(), key.c_str(), shift);
  return bytesOut(std::string(out.data(), n));
}

std::string svEncrypt(const std::string& secret, size_t capacity, const std::string& key, int shift) {
  std::vector<char> out(capacity + 1, '\0');
  if (!svEncryption(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), out.data(), capacity,
                    key.c_str(), shift))
    return "svEncryption: refused\n";
  return std::string(out.data()) + "\n";
}

std::string svDecrypt(const std::string& digits, const std::string& key, int shift) {
  std::vector<uint8_t> out(digits.size() / 3 + 1, 0);
  if (!svDecryption(digits.data(), digits.size(), out.data(), digits.size() / 3, key.c_str(), shift))
    return "svDecryption: refused\n";
  return bytesOut(std::string(out.begin(), out.begin() + static_cast<long>(digits.size() / 3)));
}

TEST(KrProbeScramble, GivenKeysAndShiftsGiveTheScramblersOwnResults) {
  const std::string wizard = kr::scrambler::wizardKey();
  const struct {
    std::vector<std::string> args;
    std::string expected;
    int status;
  } rows[] = {
      {{"encrypt", "--key", "Qz7", "--shift", "5", "hi!"}, encription("hi!", 10, "Qz7", 5), 0},
      // The buffer bounds the triples: room for one and its NUL only.
      {{"encrypt", "--key", "Qz7", "--size", "5", "hi!"}, encription("hi!", 5, "Qz7", 11), 0},
      // A negative sum still takes three characters ("-73"); a key ending early stops the text.
      {{"encrypt", "--key-hex", "80", "--shift", "-3", "--hex", "3a41"},
       encription(":A", 7, "\x80", -3), 0},
      {{"decrypt", "--key", "AB", "--shift", "0", "130131132"}, decryption("130131132", 32, "AB", 0), 0},
      {{"decrypt", "wizard", "--shift", "20", "--size", "2", "1231241"}, decryption("1231241", 2, wizard, 20), 0},
      {{"sv-encrypt", "--key-hex", "7f7f", "--shift", "99", "--hex", "7f00"},
       svEncrypt(std::string("\x7f\x00", 2), 6, "\x7f\x7f", 99), 0},
      // A sum below -99 does not fit three characters: refused.
      {{"sv-encrypt", "--key-hex", "80", "--shift", "0", "--hex", "80"}, svEncrypt("\x80", 3, "\x80", 0), 1},
      {{"sv-decrypt", "--key", "xyz", "--shift", "-50", "100200300"}, svDecrypt("100200300", "xyz", -50), 0},
      // The device layer refuses a shift of 100 or more.
      {{"sv-decrypt", "--key", "xyz", "--shift", "100", "100"}, svDecrypt("100", "xyz", 100), 1},
  };
  for (const auto& r : rows) {
    const krprobetest::ProbeRun p = probe(r.args);
    EXPECT_EQ(p.out, r.expected) << r.args[0] << " " << r.args[2];
    EXPECT_EQ(p.status, r.status) << r.args[0] << " " << r.args[2];
  }
  // The refusals above are the scramblers' own, not a shortcut of the probe.
  EXPECT_EQ(svEncrypt("\x80", 3, "\x80", 0), "svEncryption: refused\n");
  EXPECT_EQ(svDecrypt("100", "xyz", 100), "svDecryption: refused\n");
}

TEST(KrProbeScramble, MalformedKeysShiftsAndTextsAreUsageErrors) {
  const std::vector<std::vector<std::string>> rows = {
      {"encrypt", "--key-hex", "4", "hi"},           // odd count of digits
      {"encrypt", "--key-hex", "4g", "hi"},          // not hex
      {"encrypt", "--key-hex", "4100", "hi"},        // a zero byte in the key
      {"encrypt", "--key", "", "hi"},                // empty key
      {"encrypt", "--key", "ab", "--shift", "1000", "hi"},
      {"encrypt", "--key", "ab", "--shift", "5x", "hi"},
      {"encrypt", "--key", "ab", "--hex", "6"},      // odd hex text
      {"encrypt", "--key", "ab", "--hex", "6100"},   // the manager's scrambler takes text
      {"sv-decrypt", "--key", "ab", "--hex", "61"},  // --hex is for texts to scramble
      {"decrypt", "plain", "100"},                   // no such key string
      {"decrypt", "--key", "ab"},                    // no text
      {"decrypt", "--key", "ab", "--size", "-1", "100"},
      {"unscramble", "--key", "ab", "100"},
  };
  for (const auto& args : rows) {
    const krprobetest::ProbeRun p = probe(args);
    EXPECT_EQ(p.out, "") << args[1] << " " << args.back();
    EXPECT_EQ(p.status, 2) << args[1] << " " << args.back();
  }
}

}  // namespace
