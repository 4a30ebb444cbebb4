// Byte-level helpers of the network-setup records as the scanner writes and
// reads them (little-endian integers, NUL-padded texts), and the scanner's
// side of the three-digit scrambling of secrets: every byte of a secret plus
// the network key string's byte at its place plus 11 becomes three decimal
// characters ("%03d": "205", "015", "-05").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krsim::netwire {

// Reads outside `b` give 0 / an empty text.
uint32_t le32At(const std::vector<uint8_t>& b, size_t at);
uint16_t le16At(const std::vector<uint8_t>& b, size_t at);
void putLE32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void putLE16(std::vector<uint8_t>& b, size_t at, uint16_t v);
// The text of a field of `width` bytes: up to its first NUL or its end.
std::string textAt(const std::vector<uint8_t>& b, size_t at, size_t width);
// Writes at most width - 1 bytes of `s`, so the field always ends with a NUL.
void putText(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& s);

// Secrets of at most 64 bytes (the key string's length); longer ones are cut.
std::string scramble(const std::string& secret);
// nullopt unless `digits` is whole triples ("ddd" or "-dd") for at most 64 bytes.
std::optional<std::string> unscramble(const std::string& digits);

}  // namespace krsim::netwire
