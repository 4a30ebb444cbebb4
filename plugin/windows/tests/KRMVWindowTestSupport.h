// Helpers of the plug-in window tests: the staged plug-in bundle and a
// manager bundle of the test's own, a bounded event-loop wait, pixel
// comparison and screenshots kept as artefacts.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <chrono>

namespace krmv::test {

// Names the staged plug-in bundle and a fresh manager bundle (whose
// identifier names the preferences domain) below the sandbox; `managerInfo`
// adds keys to the manager's Info.plist.
void useStagedBundles(const QVariantMap& managerInfo = {});

// Spins the event loop until `pred` holds; false after `timeout`.
template <typename Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The same pixels (both converted to one format).
bool samePixels(const QPixmap& a, const QPixmap& b);

// Saves `image`, or what `window` shows, as <artifacts>/<name>.png.
void saveArtifact(const QPixmap& image, const QString& name);
void saveArtifact(QWidget* window, const QString& name);

}  // namespace krmv::test
