// Test sandbox: every test process runs below its own root folder.
//
// The test main() creates a fresh folder, points KR_ROOT, HOME, TMPDIR and
// XDG_RUNTIME_DIR into it, clears the other XDG variables, and removes the
// folder when the tests end (kept when KR_KEEP_SANDBOX is set). Nothing a test
// does reaches the real home folder or /tmp outside the sandbox.
#pragma once

#include <filesystem>
#include <string>

namespace kr::test {

// Creates the sandbox and sets the environment. Called once by the test main().
void setUpSandbox();
// Removes the sandbox unless KR_KEEP_SANDBOX is set.
void tearDownSandbox();

// The sandbox root (the value of KR_ROOT).
std::filesystem::path sandboxRoot();
// A new empty folder below the sandbox, unique per call.
std::filesystem::path freshDir(const std::string& stem);
// The staged bundle tree of the build (stage/ in the build folder).
std::filesystem::path stageDir();
// The build folder.
std::filesystem::path binaryDir();
// The staged manager bundle ("<stage>/Korrivan Mavlorin Edition/Korrivan Manager Mavlorin Edition.app").
std::filesystem::path managerApp();

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& p);
// Writes a whole file, creating parent folders.
void writeFile(const std::filesystem::path& p, const std::string& content);

}  // namespace kr::test
