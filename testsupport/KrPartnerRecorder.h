// The partner application's stand-in for tests: a desktop entry
// "<bundle id>.desktop" in the sandbox user's applications folder whose
// program appends each path it is opened with as one line to received.txt in
// a folder of the test's, and keeps a copy of each file (the file handed over
// may go once the sender is done with it). Header-only; needs kr_launch's
// include folder (kr::launch::quoteExec) and kr_test_support.
//
// The entry exists from construction (or install()) until destruction (or
// uninstall()); a program that looks the partner application up meanwhile
// finds it. Not thread-safe; nothing throws.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "KrLaunch.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace kr::test {

class PartnerRecorder {
 public:
  PartnerRecorder(const std::filesystem::path& dir, const QString& bundleId) : dir_(dir) {
    std::filesystem::create_directories(dir / "copies");
    script_ = dir / "partner-recorder.sh";
    // Each path on its own line; the copy is made before the line is written,
    // so a reader that sees the line finds the copy.
    kr::test::writeFile(script_, "#!/bin/sh\nfor f in \"$@\"; do cp -p -- \"$f\" \"" + (dir / "copies").string() +
                                     "/\" 2>/dev/null; printf '%s\\n' \"$f\" >> \"" + (dir / "received.txt").string() +
                                     "\"; done\n");
    ::chmod(script_.c_str(), 0755);
    entry_ = kr::test::sandboxRoot() / "home/.local/share/applications" / (bundleId.toStdString() + ".desktop");
    install();
  }
  ~PartnerRecorder() { uninstall(); }
  PartnerRecorder(const PartnerRecorder&) = delete;
  PartnerRecorder& operator=(const PartnerRecorder&) = delete;

  void install() {
    kr::test::writeFile(entry_, "[Desktop Entry]\nType=Application\nName=Partner stand-in\nExec=" +
                                    kr::launch::quoteExec({QString::fromStdString(script_.string())}).toStdString() +
                                    " %f\n");
  }
  void uninstall() {
    std::error_code ec;
    std::filesystem::remove(entry_, ec);
  }

  // The paths received so far, in order.
  QStringList received() const {
    const QString text = QString::fromStdString(kr::test::readFile(dir_ / "received.txt"));
    return text.split(u'\n', Qt::SkipEmptyParts);
  }
  // The copy of a received file (by its file name), as it was when it arrived.
  std::filesystem::path copyOf(const QString& receivedPath) const {
    return dir_ / "copies" / std::filesystem::path(receivedPath.toStdString()).filename();
  }
  // Waits (bounded) until at least `n` paths have arrived.
  bool waitForCount(qsizetype n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return kr::test::waitUntil([&] { return received().size() >= n; }, timeout);
  }

 private:
  std::filesystem::path dir_, script_, entry_;
};

}  // namespace kr::test
