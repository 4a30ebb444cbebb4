// For tests: where the stand-in OCR controller program was built, and staging
// it into a manager bundle at the place the manager launches its controller
// from (Contents/Resources + kControllerBundlePath). Link
// kr_ocr_controller_standin_support (kr_use_ocr_controller_standin() in CMake
// does that and adds the build dependency).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "KrOCRProtocol.h"

namespace kr::test {

inline std::filesystem::path ocrControllerStandinPath() { return KR_OCR_CONTROLLER_STANDIN; }

// Copies the program into `managerApp` (a "...app" folder) and returns its
// staged path; empty when it cannot be copied.
inline std::filesystem::path stageOCRControllerStandin(const std::filesystem::path& managerApp) {
  namespace fs = std::filesystem;
  const fs::path dst = managerApp / "Contents" / "Resources" /
                       fs::path(std::string(kr::ocrproto::kControllerBundlePath).substr(1));
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  if (ec) return {};
  fs::copy_file(ocrControllerStandinPath(), dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return {};
  fs::permissions(dst, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec, ec);
  return ec ? fs::path() : dst;
}

}  // namespace kr::test
