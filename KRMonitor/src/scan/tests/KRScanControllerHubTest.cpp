// The scan controller's save folder and finish as the alert windows call
// them, over files the test makes in its sandbox.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <cstring>
#include <filesystem>
#include <string>

#include "KRScanController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

// Zeroes the whole array before the copy, so a shorter folder leaves no tail of a longer one.
// memcpy adds no terminator and checks no bound: the folder must be at least one byte shorter than
// charSavePath for a zero to follow it.
void setConfiguredFolder(KRScanController& sc, const std::string& folder) {
  char* field = sc.m_ScanningSettingForKRCrop.charSavePath;
  std::memset(field, 0, sizeof sc.m_ScanningSettingForKRCrop.charSavePath);
  std::memcpy(field, folder.data(), folder.size());
}

TEST(KRScanControllerHub, SaveFolderIsTheJobsConfiguredFolder) {
  KRScanController sc;
  EXPECT_EQ(sc.getSaveFolder(nullptr), -50);
  // The output starts filled so that the check below proves a failing call empties it.
  QString path = "stale";
  EXPECT_EQ(sc.getSaveFolder(&path), -50);
  EXPECT_TRUE(path.isEmpty());

  setConfiguredFolder(sc, "/home/user/Scans/J\xc3\xa9r\xc3\xb4me");
  EXPECT_EQ(sc.getSaveFolder(&path), 0);
  EXPECT_EQ(path, QString::fromUtf8("/home/user/Scans/J\xc3\xa9r\xc3\xb4me"));
  // An extension-application job whose settings hold no folder keeps the configured one.
  sc.m_bExtAppScan = true;
  EXPECT_EQ(sc.getSaveFolder(&path), 0);
  EXPECT_EQ(path, QString::fromUtf8("/home/user/Scans/J\xc3\xa9r\xc3\xb4me"));
}

TEST(KRScanControllerHub, FinishKeepsTheChoicesAndDeletesTheFilesOnlyWhenAsked) {
  const fs::path dir = kr::test::freshDir("job");
  const fs::path file = dir / "scan.pdf";
  kr::test::writeFile(file, "%PDF");
  KRScanController sc;
  sc.m_ArrayFilesURL = {QUrl::fromLocalFile(QString::fromStdString(file.string()))};

  sc.finishScan(false, true, true);
  EXPECT_FALSE(sc.m_bOCRForDelete);
  EXPECT_TRUE(sc.m_bOCRForDFCKValidate);
  EXPECT_TRUE(sc.m_bOCRForLaunchApp);
  EXPECT_TRUE(fs::exists(file));

  // The second finish runs on the same controller with each choice turned round, so a value left
  // over from the first would show. The file goes now, although the URL list was filled just once.
  sc.finishScan(true, false, false);
  EXPECT_TRUE(sc.m_bOCRForDelete);
  EXPECT_FALSE(sc.m_bOCRForDFCKValidate);
  EXPECT_FALSE(sc.m_bOCRForLaunchApp);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
