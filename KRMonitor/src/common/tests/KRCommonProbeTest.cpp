/*
 * Runs the probe program as a separate process and compares its standard output and exit status
 * with fixed text. Most checks run it once to its end; the notice test keeps one instance
 * listening while others send to it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

std::string runProbe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(KR_PROBE_BIN, args, status);
}

TEST(KRCommonProbe, LanguagesUnitsAndPictures) {
  int status = 0;
  EXPECT_EQ(runProbe({"common", "lang", "pt_BR"}, &status), "number 10\nname Portuguese\nold pt_BR\n");
  // A display name is not a code, so the number falls back to 1, yet the old-code conversion
  // recognises it and gives "jp".
  EXPECT_EQ(runProbe({"common", "lang", "Japanese"}, &status), "number 1\nname Japanese\nold jp\n");
  EXPECT_EQ(runProbe({"common", "inch", "30"}, &status), "1.18\n");
  EXPECT_EQ(runProbe({"common", "mm", "2"}, &status), "50.8\n");
  EXPECT_EQ(runProbe({"common", "picture", "/opt/M.app", "16", "p.png", "--model"}, &status),
            "/opt/M.app/Contents/Resources/Pictures/Yumbo/p.png\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runProbe({"common", "bogus"}, &status), "");  // the usage goes to standard error
  EXPECT_EQ(status, 2);
}

TEST(KRCommonProbe, FindsAnApplicationAndOpensAFileWithIt) {
  const fs::path dir = kr::test::freshDir("probeapp");
  const fs::path out = dir / "opened.txt";
  const fs::path exe = dir / "opener";
  kr::test::writeFile(exe, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out.string() + "'\n");
  chmod(exe.c_str(), 0755);
  // The entry file is named after the identifier being looked up, and %f marks where the
  // document's path goes.
  kr::test::writeFile(kr::test::sandboxRoot() / "home/.local/share/applications/com.example.probe.desktop",
                      "[Desktop Entry]\nType=Application\nName=Probe\nX-CFBundleVersion=3.1\nExec=\"" + exe.string() +
                          "\" %f\n");
  kr::test::writeFile(dir / "doc.pdf", "%PDF");
  int status = 0;
  const std::string found = runProbe({"common", "findapp", "com.example.probe"}, &status);
  EXPECT_EQ(status, 0) << found;
  EXPECT_NE(found.find("name Probe\nversion 3.1\n"), std::string::npos) << found;
  const std::string opened = runProbe({"common", "open", "com.example.probe", (dir / "doc.pdf").string()}, &status);
  EXPECT_EQ(status, 0) << opened;
  // The launch can return before the script has written. Waiting for content rather than existence
  // matters because the shell creates the file empty first.
  EXPECT_TRUE(kr::test::waitUntil([&] { return !kr::test::readFile(out).empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(kr::test::readFile(out), (dir / "doc.pdf").string() + "\n");
}

TEST(KRCommonProbe, TheResidentNoticeReachesTheNamedApplication) {
  kr::test::KrTestProcess resident;
  ASSERT_TRUE(resident.start(KR_PROBE_BIN, {"common", "resident", "com.example.resident"}));
  // Without this wait the notice could go out before anyone listens and fail like the absent
  // application below, with -600.
  ASSERT_TRUE(kr::test::waitUntil([&] { return resident.stdoutText().find("listening") != std::string::npos; },
                                  std::chrono::seconds(10)));
  int status = 0;
  EXPECT_EQ(runProbe({"common", "notify", "com.example.resident", "77"}, &status), "status 0\n");
  // The listener ends by itself after the notice, so its output is complete when it is searched.
  EXPECT_EQ(resident.wait(std::chrono::seconds(10)), 0);
  EXPECT_NE(resident.stdoutText().find("notice code 77\n"), std::string::npos) << resident.stdoutText();
  EXPECT_EQ(runProbe({"common", "notify", "com.example.absent", "1"}, &status), "status -600\n");
}

}  // namespace
