// FNV-1a, the hash behind the names made per sandbox root and per item
// (login-item files, the trace ring's old lock names). Not for security: the
// names it makes are not secrets, and nothing relies on it resisting
// collisions made on purpose. Both widths hash the bytes as given.
#pragma once

#include <cstdint>
#include <string_view>

namespace kr {

constexpr uint32_t fnv1a32(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

constexpr uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace kr
