// What the OCR window and OCR engine tests share: a private manager bundle
// with a string table of their own (so that no expectation depends on the
// shipped English texts), a partner plug-in that records its calls, and a
// hub whose seams count their calls. Header only.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "KRMVBundleController.h"
#include "KRNotificationCenter.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace kr::test {

inline constexpr const char kOCRTestBundleId[] = "org.example.ocrwindowtest";

// The texts of the private table.
inline QVariantMap ocrTestTexts() {
  return {{"QorKrMon", "Manager"},
          {"SheetWindowOkText", "OK"},
          {"SheetWindowCancelText", "Cancel"},
          {"SearchablePDFWindowTitle", "Making searchable PDF"},
          {"MarkerOCRWindowTitle", "Reading marked words"},
          {"SearchablePDFAllFilesLabel", "Files"},
          {"SearchablePDFPagesLabel", "Pages"},
          {"SearchablePDFDisplayCalculate", "Calculating"},
          {"SearchablePDFDisplayOneSecond", "Finishing"},
          {"SearchablePDFDisplayByAboutFiveSec", "About %d s"},
          {"SearchablePDFDisplayBySec", "%d s left"},
          {"SearchablePDFDisplayByMin", "%d min left"},
          {"SearchablePDFDisplayByHour", "%d h left"},
          {"SearchablePDFDisplayByHourAndMin", "%d h %d min left"},
          {"SearchablePDFStopContents", "Stop making searchable PDF files?"}};
}

// Makes "<fresh>/Test.app" with an Info.plist naming kOCRTestBundleId and
// the private table without `dropped`, and makes it the main bundle.
inline void useOCRTestBundle(const QStringList& dropped = {}) {
  const QString app = QString::fromStdString((freshDir("bundle") / "Test.app").string());
  ASSERT_TRUE(QDir().mkpath(app + "/Contents/Resources/en.lproj"));
  const QVariantMap info{{"CFBundleIdentifier", kOCRTestBundleId}, {"CFBundleExecutable", "Test"}};
  ASSERT_EQ(kr::plist::writePlistFile(app + "/Contents/Info.plist", info, kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  QVariantMap texts = ocrTestTexts();
  for (const QString& key : dropped) texts.remove(key);
  ASSERT_EQ(kr::plist::writePlistFile(app + "/Contents/Resources/en.lproj/Localizable.strings", texts,
                                      kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  kr::bundle::setMainBundlePath(app.toStdString());
}

// A partner plug-in that records the calls the OCR window and the hub make.
class RecordingPlugIn final : public KRMVBundleController {
 public:
  struct Progress {
    QVariantMap info;
    int mode;
  };
  std::vector<Progress> progress;
  std::vector<bool> settingsEnabled;

  bool loadNib() override { return true; }
  void ScanStart() override {}
  bool checkMavlorinApplication() override { return true; }
  int SendFileToMavlorin(const QVariantList&) override { return 0; }
  int16_t ScanEnd(bool) override { return 0; }
  void updateDeviceInfo(const std::optional<QVariantMap>&, bool) override {}
  void refreshInfo(const QVariantMap& info, int mode) override { progress.push_back({info, mode}); }
  void wifiScanningIsSucceed(const QVariant&, const QString&) override {}
  void deviceIsFoundInNet(bool) override {}
  void resetRollerCount(bool) override {}
  void updatePageCountAndRollerCount(const std::optional<QVariantMap>&) override {}
  void setSettingsWndEnabled(bool enabled) override { settingsEnabled.push_back(enabled); }
  void closeMainWindow() override {}
};

// A hub whose seams count their calls.
class OCRTestHub : public KRUIController {
 public:
  void updateDockIcon() override { ++dockIconUpdates; }
  void launchAcrobat() override { ++viewerLaunches; }
  void setFrontProcess() override { ++frontRequests; }
  int dockIconUpdates = 0;
  int viewerLaunches = 0;
  int frontRequests = 0;
};

// Runs the main thread's queue until what was posted has been delivered.
inline void pumpNotifications() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Records every notification name posted on the default centre while it lives.
class PostedNames {
 public:
  PostedNames()
      : token_(KRNotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const KRNotification& n) { names.append(n.name); })) {}
  ~PostedNames() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  PostedNames(const PostedNames&) = delete;
  PostedNames& operator=(const PostedNames&) = delete;
  QStringList names;

 private:
  KRObserverToken token_;
};

}  // namespace kr::test
