// The demonstration scan run end to end against the build's staged bundle:
// kr-demo with the simulated scanner, the real manager, plug-in and OCR
// processes and the partner's stand-in. Besides kr-demo's own verdict (its
// exit status), what it leaves is looked at directly.
#include <gtest/gtest.h>

#include <QSize>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "KrTestXDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_directory() && e.path().filename().string()[0] != '.') out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string textOfPdfs(const fs::path& dir) {
  std::string text;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".pdf") {
      int status = -1;
      text += kr::test::runToEnd("/usr/bin/pdftotext", {e.path().string(), "-"}, &status);
    }
  return text;
}

std::string runDemo(const fs::path& out, const std::vector<std::string>& more, int* status) {
  std::vector<std::string> args{"--bundle", kr::test::managerApp().string(), "--out", out.string()};
  args.insert(args.end(), more.begin(), more.end());
  return kr::test::runToEnd(kr::test::binaryDir() / "bin/kr-demo", args, status, {}, 280s);
}

TEST(DemoRun, TheStackReachesThePartnerAsSearchableNotesOfTheirKinds) {
  const fs::path out = kr::test::freshDir("demo");
  int status = -1;
  const std::string said = runDemo(out, {}, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;

  // The notes as the partner unpacked them: the documents, the receipt and
  // the card each in notes of their own kind.
  const std::vector<std::string> notes = folderNames(out / "Notes");
  auto count = [&](const std::string& word) {
    return std::count_if(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(" " + word + " ") != std::string::npos; });
  };
  EXPECT_EQ(count("receipt"), 1) << ::testing::PrintToString(notes);
  EXPECT_EQ(count("businesscard"), 1) << ::testing::PrintToString(notes);
  EXPECT_EQ(count("document"), 2) << ::testing::PrintToString(notes);
  // Searchable: the receipt's and the letters' words are in the delivered PDFs.
  const std::string text = textOfPdfs(out / "Notes");
  for (const char* word : {"HARBOUR", "TOTAL", "invoices", "photographs", "staples"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  EXPECT_TRUE(fs::exists(out / "summary.txt"));
}

TEST(DemoRun, AScannerPulledOutMidStackStillDeliversTheFinishedPages) {
  const fs::path out = kr::test::freshDir("demo-unplug");
  int status = -1;
  const std::string said = runDemo(out, {"--unplug"}, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("answered \"Finish"), std::string::npos) << said;
  // Off screen nobody looks at the dialog: it is answered at once.
  EXPECT_EQ(said.find("on screen"), std::string::npos) << said;
  // The sheet before the one in the scanner: the letter's two sides; nothing after it.
  const std::string text = textOfPdfs(out / "Notes");
  for (const char* word : {"invoices", "meeting"}) EXPECT_NE(text.find(word), std::string::npos) << word;
  for (const char* word : {"HARBOUR", "staples"}) EXPECT_EQ(text.find(word), std::string::npos) << word;
}

// The environment of a program on the test's own display.
std::map<std::string, std::optional<std::string>> onDisplay(const kr::test::KrTestXServer& x) {
  return {{"DISPLAY", x.display()}, {"XAUTHORITY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", std::nullopt}};
}

// --visible puts the manager on a real display (a virtual X server here).
TEST(DemoRun, TheVisibleOptionRunsTheManagerOnTheDisplay) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs xvfb)";
  // On a display the desktop's D-Bus services are used; the test command's session bus is one.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no D-Bus session bus";
  const fs::path out = kr::test::freshDir("demo-visible");
  kr::test::KrTestXServer x;
  ASSERT_TRUE(x.start(QSize(1280, 1024), kr::test::freshDir("demo-display") / "xvfb.log"));
  int status = -1;
  const std::string said = kr::test::runToEnd(kr::test::binaryDir() / "bin/kr-demo",
                                              {"--visible", "--bundle", kr::test::managerApp().string(), "--out", out.string()},
                                              &status, onDisplay(x), 280s);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(said.find("off screen"), std::string::npos) << said;
  EXPECT_EQ(folderNames(out / "Notes").size(), 4u);
}

// --visible --unplug: the error dialog stays on screen a few seconds before
// kr-demo answers it (10 s here, so that a loaded machine still grabs it in
// time). A picture of the display is taken while it is up (between kr-demo's
// lines "the manager reports" and "answered"), kept in
// <build>/artifacts/demo/, and read back: the dialog's button is on it.
TEST(DemoRun, WithVisibleTheErrorDialogOfAPulledOutScannerStaysOnScreen) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs xvfb)";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no D-Bus session bus";
  const fs::path out = kr::test::freshDir("demo-visible-unplug");
  kr::test::KrTestXServer x;
  ASSERT_TRUE(x.start(QSize(1280, 1024), kr::test::freshDir("demo-display") / "xvfb.log"));
  kr::test::KrTestProcess demo;
  ASSERT_TRUE(demo.start(kr::test::binaryDir() / "bin/kr-demo",
                         {"--visible", "--unplug", "--dialog-hold", "10", "--bundle", kr::test::managerApp().string(),
                          "--out", out.string()},
                         onDisplay(x)));
  ASSERT_TRUE(kr::test::waitUntil([&] { return demo.stdoutText().find("the manager reports") != std::string::npos || !demo.running(); },
                                  240s))
      << demo.stdoutText();
  ASSERT_TRUE(demo.running()) << demo.stdoutText() << demo.stderrText();

  const fs::path artefacts = kr::test::binaryDir() / "artifacts/demo";
  fs::create_directories(artefacts);
  const fs::path shot = artefacts / "visible-unplug-dialog.png";
  fs::remove(shot);
  kr::test::KrTestXClient client(x.display());
  ASSERT_TRUE(client.connected()) << x.display();
  EXPECT_TRUE(client.screenshot(shot, 3)) << shot;
  const std::string whileGrabbing = demo.stdoutText();
  // Not answered yet when the picture was complete: it shows the dialog as the viewer saw it.
  EXPECT_EQ(whileGrabbing.find("answered"), std::string::npos) << whileGrabbing;

  ASSERT_EQ(demo.wait(240s), std::optional<int>(0)) << demo.stdoutText() << demo.stderrText();
  const std::string said = demo.stdoutText();
  // kr-demo's own account: how long it left the dialog up after it saw it.
  const size_t answered = said.find("answered \"Finish");
  const size_t after = said.find("\" after ", answered);
  ASSERT_NE(answered, std::string::npos) << said;
  ASSERT_NE(after, std::string::npos) << said;
  ASSERT_NE(said.find(" s on screen", after), std::string::npos) << said;
  EXPECT_GE(std::stod(said.substr(after + 8)), 10.0) << said;

  int read = -1;
  const std::string text = kr::test::runToEnd("/usr/bin/tesseract", {shot.string(), "-"}, &read, {}, 60s);
  EXPECT_EQ(read, 0);
  EXPECT_NE(text.find("Finish"), std::string::npos) << "the picture " << shot << " reads:\n" << text;
}

// A bundle without a resource a job reads stops the run before any scan, naming it.
TEST(DemoRun, ABundleWithoutAJobsResourceStopsWithItsName) {
  for (const char* missing : {"Resources/KrCropUpdate", "Resources/Docmode.gmm", "Resources/Korrivan Yumbo.icm",
                              "Resources/Pictures/KorrivanMavlorin.icns"}) {
    SCOPED_TRACE(missing);
    kr::test::KrManagerBundleOptions options;
    options.omit = {missing};
    const kr::test::KrManagerBundleCopy copy = kr::test::makeManagerBundleCopy(options);
    const fs::path out = kr::test::freshDir("demo-missing");
    int status = -1;
    const std::string said = kr::test::runToEnd(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", (kr::test::binaryDir() / "bin/kr-demo").string(), "--bundle",
                    copy.app.string(), "--out", out.string()},
        &status, {}, 60s);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find(std::string("lacks Contents/") + missing), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(out / "stack")) << "it went on";
  }
}

TEST(DemoRun, BadOptionsPrintTheUsage) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--out"}, {"--bogus", "--out", "/tmp/x"}, {}}) {
    int status = -1;
    kr::test::runToEnd(kr::test::binaryDir() / "bin/kr-demo", args, &status);
    EXPECT_EQ(status, 2) << ::testing::PrintToString(args);
  }
}

}  // namespace
