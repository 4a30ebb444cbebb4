// A face page made as long as the other face of its sheet (SimFaceLength.cpp
// tells why both faces of a sheet go out at one length).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krsim {

// `jpeg` extended to `height` lines, the new rows in the median colour of its
// outermost rows and columns, encoded again with its chroma subsampling and
// JFIF density. Empty with `error` set when it does not decode or `height` is
// not above its own (at most 65535).
std::vector<uint8_t> extendJpegFace(const std::vector<uint8_t>& jpeg, uint32_t height, std::string& error);

}  // namespace krsim
