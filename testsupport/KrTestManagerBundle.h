// A private copy of the staged manager bundle that a test may change, and the
// path of the outside-program stand-in (testsupport/standin).
//
// makeManagerBundleCopy() builds "<folder>/Korrivan Mavlorin Edition/Korrivan
// Manager Mavlorin Edition.app" below the sandbox. The manager's executable
// (Contents/MacOS/<name>) is a hard link of the staged one, or a copy where
// linking fails: the manager finds its bundle from /proc/self/exe, so it must
// be a real file there. Every other entry is a symbolic link to the staged
// one, except what the options leave out or replace; a folder on the way to
// such a path is a real folder whose other entries are links again. The
// entries beside the manager's bundle in the staged suite folder are linked
// the same way. A file placed by `replace` is a hard link of its source, or a
// copy (keeping its permissions). Throws std::runtime_error with the reason on
// any failure (the test fails with it).
//
// Tests that use the copy depend on the staged manager and, for the helpers,
// on the stand-in: add_dependencies(<test> kr_manager kr_outside_standin).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kr::test {

// The stand-in program (kr_outside_standin in the build's bin folder).
std::filesystem::path standinProgram();

// Paths below Contents of the helpers' executables.
inline constexpr const char* kDeviceMessageExecutable = "Resources/KRDeviceMessage.app/Contents/MacOS/KRDeviceMessage";
inline constexpr const char* kCheckScanMessageExecutable =
    "Resources/KRCheckScanMessage.app/Contents/MacOS/KRCheckScanMessage";

struct KrManagerBundleOptions {
  // Paths relative to Contents that the copy leaves out ("PlugIns/KorrivanMavlorinEdition.bundle"
  // leaves an empty PlugIns folder).
  std::vector<std::string> omit = {};
  // Path relative to Contents -> file placed there ("Info.plist" -> the test's own).
  std::map<std::string, std::filesystem::path> replace = {};
  // Path relative to the folder holding the bundle -> file placed there
  // ("QorKrWifiTool.app/Contents/MacOS/QorKrWifiTool" -> standinProgram()).
  std::map<std::string, std::filesystem::path> beside = {};
  // Places the stand-in as both helper applications' executables.
  bool helpers = false;
};

struct KrManagerBundleCopy {
  std::filesystem::path app;         // ".../Korrivan Manager Mavlorin Edition.app"
  std::filesystem::path contents;    // app / "Contents"
  std::filesystem::path executable;  // contents / "MacOS/Korrivan Manager Mavlorin Edition"
  std::filesystem::path resources() const { return contents / "Resources"; }
};

KrManagerBundleCopy makeManagerBundleCopy(const KrManagerBundleOptions& options = {});

}  // namespace kr::test
