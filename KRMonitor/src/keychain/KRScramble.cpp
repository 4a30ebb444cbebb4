#include "KRScramble.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KRScrambler.h"

namespace {
int signedByte(char c) { return static_cast<int>(static_cast<signed char>(c)); }
}  // namespace

size_t Decryption(const char* text, char* buffer, size_t size, const char* key, int shift) {
  if (!text || !buffer || !key || size == 0) return 0;
  size_t n = 0;
  while (n + 1 < size && key[n] != '\0' && text[0] != '\0' && text[1] != '\0' && text[2] != '\0') {
    const char triple[4] = {text[0], text[1], text[2], '\0'};
    const long v = std::strtol(triple, nullptr, 10);
    buffer[n] = static_cast<char>(static_cast<unsigned char>((v - shift - signedByte(key[n])) & 0xFF));
    text += 3;
    ++n;
  }
  buffer[n] = '\0';
  return n;
}

size_t CmnDecryption(const char* text, char* buffer, size_t size, const char* key, int shift) {
  return Decryption(text, buffer, size, key, shift);
}

size_t Encription(const char* text, char* buffer, size_t size, const char* key, int shift) {
  if (!text || !buffer || !key || size == 0) return 0;
  size_t i = 0;
  while (text[i] != '\0' && key[i] != '\0' && 3 * i + 3 < size) {
    const int sum = signedByte(text[i]) + shift + signedByte(key[i]);
    if (sum < -99 || sum > 999) break;
    std::snprintf(buffer + 3 * i, 4, "%03d", sum);
    ++i;
  }
  buffer[3 * i] = '\0';
  return 3 * i;
}

size_t DecryptWizardPassword(const char* text, char (&buffer)[32]) {
  std::memset(buffer, 0, sizeof buffer);
  return Decryption(text, buffer, sizeof buffer, kr::scrambler::wizardKey(), kr::scrambler::kShift);
}
