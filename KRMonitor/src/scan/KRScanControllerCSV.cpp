/*
 * Loads a bundled resource whole into the controller's optional string, turning a failed lookup,
 * open or character check into an empty optional.
 */
#include "KRScanControllerCSV.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "KrBundleCore.h"

namespace {

constexpr char kParameterTableName[] = "KrCropUpdate";

std::optional<std::string> readAsciiText(const std::filesystem::path& path) {
  // With an error code passed, the check returns false for a missing path instead of throwing.
  std::error_code ec;
  // A regular file only: a folder or a FIFO under that name is no table.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (...) {
    return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  // One byte above 0x7F, such as 0xC3, rejects the whole text; an empty file passes and yields an
  // empty string, not nullopt.
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
  return text;
}

}  // namespace

void KRScanControllerInitCSVString(KRScanControllerDevice* controller) {
  if (!controller) return;
  const kr::bundle::KrBundle& bundle = kr::bundle::mainBundle();
  if (bundle.path().empty()) {
    // Assigning nullopt also drops text left from an earlier call.
    controller->m_strCSVFile = std::nullopt;
    return;
  }
  controller->m_strCSVFile = readAsciiText(std::filesystem::path(bundle.resourcesPath()) / kParameterTableName);
}
