// Three-digit scrambler of short secrets (Wi-Fi keys, 802.1X, certificate and
// scanner passwords) for the network-setup records, the scanner's
// configuration text and the wizard property list.
//
// Each secret byte plus one key character plus a shift becomes the decimal
// text of the sum, written "%03d": three characters per byte, no separator.
// Secret bytes and key characters count as signed 8-bit values. It keeps a
// secret from being read at a glance; it is not encryption.
//
// Neither function allocates or throws. A refused call leaves the output
// untouched. The key strings are settings of the build, identical in every
// program of the suite and, for the network key, in the scanner's firmware.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(KR_SCRAMBLER_BUILDING)
#define KR_SCRAMBLER_API __attribute__((visibility("default")))
#else
#define KR_SCRAMBLER_API
#endif

// Scrambles `n` bytes of `secret` into `out`. `capacity` counts the digits the
// field holds (a multiple of 3, at least 3n); `out` holds one byte more for the
// closing NUL. False when a pointer is missing, the capacity is too small or
// not a multiple of 3, `key` is shorter than n, the shift is 100 or more, or a
// sum would not fit three characters (possible only with other keys or
// shifts than the suite's). n of 0 writes nothing and returns true.
KR_SCRAMBLER_API bool svEncryption(const uint8_t* secret, size_t n, char* out, size_t capacity, const char* key,
                                   int shift);

// Unscrambles `length` characters of `text` into length/3 bytes of `out`
// (not NUL-terminated: callers clear their buffer and give it one byte more
// than the largest secret). False when a pointer is missing, `length` is not
// a multiple of 3, `outSize` is below length/3, `key` is shorter than
// length/3 or the shift is 100 or more. A length of 0 returns true.
KR_SCRAMBLER_API bool svDecryption(const char* text, size_t length, uint8_t* out, size_t outSize, const char* key,
                                   int shift);

namespace kr::scrambler {

// The shift every use in the suite passes.
constexpr int kShift = 11;
// The network key string: 64 mixed-case letters, shared with the scanner's firmware.
KR_SCRAMBLER_API const char* networkKey();
// The wizard key string: 57 characters, one 19-character group written three
// times, for the scanner password of the wizard property list.
KR_SCRAMBLER_API const char* wizardKey();

}  // namespace kr::scrambler
