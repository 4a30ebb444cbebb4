#include "KRScrambler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KRScramblerKeys.h"

namespace {

int signedByte(unsigned char c) { return static_cast<int>(static_cast<signed char>(c)); }

// True when `key` holds at least `n` characters before its NUL (reads at most n).
bool keyCovers(const char* key, size_t n) { return ::strnlen(key, n) >= n; }

}  // namespace

bool svEncryption(const uint8_t* secret, size_t n, char* out, size_t capacity, const char* key, int shift) {
  if (!secret || !out || !key) return false;
  if (n > capacity / 3 || capacity % 3 != 0 || !keyCovers(key, n) || shift >= 100) return false;
  // Every sum must take exactly three characters, or the triples would run
  // into each other and past the field; checked before anything is written.
  for (size_t i = 0; i < n; ++i) {
    const int sum = signedByte(secret[i]) + shift + signedByte(static_cast<unsigned char>(key[i]));
    if (sum < -99 || sum > 999) return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const int sum = signedByte(secret[i]) + shift + signedByte(static_cast<unsigned char>(key[i]));
    // The sum was checked to take three characters; the triple and its NUL go in together.
    char triple[12];
    std::snprintf(triple, sizeof triple, "%03d", sum);
    std::memcpy(out + 3 * i, triple, 4);
  }
  return true;
}

bool svDecryption(const char* text, size_t length, uint8_t* out, size_t outSize, const char* key, int shift) {
  if (!text || !out || !key) return false;
  const size_t count = length / 3;
  if (length % 3 != 0 || outSize < count || !keyCovers(key, count) || shift >= 100) return false;
  for (size_t k = 0; k < count; ++k) {
    char triple[4] = {text[3 * k], text[3 * k + 1], text[3 * k + 2], '\0'};
    const long number = std::strtol(triple, nullptr, 10);
    out[k] = static_cast<uint8_t>((number - signedByte(static_cast<unsigned char>(key[k])) - shift) & 0xFF);
  }
  return true;
}

namespace kr::scrambler {

const char* networkKey() { return KR_SCRAMBLER_NETWORK_KEY_VALUE; }
const char* wizardKey() { return KR_SCRAMBLER_WIZARD_KEY_VALUE; }

}  // namespace kr::scrambler
