// What the OCR window and OCR engine tests share: a private manager bundle
// with a string table of their own (so that no expectation depends on the
// shipped English texts) and a hub whose seams count their calls; the
// recording plug-in and the notification helpers come from
// KRWindowTestSupport.h. Header only.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "KRUIController.h"
#include "KRWindowTestSupport.h"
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

// A hub whose seams count their calls.
class OCRTestHub : public KRUIController {
 public:
  void updateDockIcon() override { ++dockIconUpdates; }
  uint32_t launchAcrobat() override {
    ++viewerLaunches;
    return 0;
  }
  void setFrontProcess() override { ++frontRequests; }
  int dockIconUpdates = 0;
  int viewerLaunches = 0;
  int frontRequests = 0;
};

}  // namespace kr::test
