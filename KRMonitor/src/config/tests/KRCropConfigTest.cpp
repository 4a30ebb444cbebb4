// The crop information file: keys, the set and get rules of strings,
// booleans, integers and dictionaries, the crop-image entries and the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include <filesystem>

#include "KRCropConfigController.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace {

// The set and get calls report failure with this unsigned value, while saveConfig returns a signed
// int, so the save test has to cast it before comparing.
constexpr unsigned kFailed = KRCropConfigController::kFailed;
// Each value is a position in the key table that getKeyString reads. 9 and 25 have no key there
// and stand for the kinds that have to be refused.
enum : unsigned {
  kOriginalPath = 0, kCropMode = 1, kEditedConfirm = 2, kScannedCount = 4, kFace = 8, kNoKey9 = 9,
  kCropImageInfo = 10, kRect = 11, kLeftUpperX = 12, kCropPath = 20, kPreviewPath = 21,
  kBigPage = 7, kScanningSettings = 23, kNoKey25 = 25, kResolution = 26, kPageSize = 38
};

// Only the URL is built here and no file is written, which the open of "missing" in the last test
// relies on.
QUrl fileIn(const char* stem) {
  return QUrl::fromLocalFile(QString::fromStdString((kr::test::freshDir(stem) / "CropInfo.plist").string()));
}

TEST(CropConfig, KeyTable) {
  EXPECT_EQ(KRCropConfigController::getKeyString(0), "Original Image Path");
  EXPECT_EQ(KRCropConfigController::getKeyString(7), "Has Brisko Big Page");
  EXPECT_EQ(KRCropConfigController::getKeyString(24), "Scan Mode");
  EXPECT_EQ(KRCropConfigController::getKeyString(43), "OCRLang");
  EXPECT_EQ(KRCropConfigController::getKeyString(46), "Height");
  // Gaps inside the table (9, 25, 44), the position after "Height" and a negative one give a null
  // string, which Qt keeps distinct from an empty one.
  for (short none : {9, 25, 44, 47, -1}) EXPECT_TRUE(KRCropConfigController::getKeyString(none).isNull()) << none;
}

TEST(CropConfig, RootSettersAndGetters) {
  KRCropConfigController c;
  c.setIntConfig(kCropMode, 1, nullptr);  // no dictionary yet: nothing
  // Starts at 5 so that the 0 checked below proves a failed read still writes its output.
  int n = 5;
  EXPECT_EQ(c.getIntConfig(kCropMode, &n), kFailed);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(c.resetConfig(), 0u);
  c.setStringConfig(kOriginalPath, "/scan/face.jpg", nullptr);
  c.setStringConfig(kOriginalPath, QString(), nullptr);  // a null string writes nothing
  c.setBoolConfig(kFace, true, nullptr);
  c.setIntConfig(kCropMode, 1, nullptr);
  c.setIntConfig(kCropMode, 0, nullptr);  // replaces
  c.setIntConfig(kNoKey25, 7, nullptr);   // no key: nothing
  QString s;
  bool b = false;
  c.getStringConfig(kOriginalPath, &s);
  c.getBoolConfig(kFace, &b);
  EXPECT_EQ(s, "/scan/face.jpg");
  EXPECT_TRUE(b);
  // A stored 0 reads as success. Only the returned status tells it from a missing entry, which
  // leaves the same 0 in the output.
  EXPECT_EQ(c.getIntConfig(kCropMode, &n), 0u);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(c.getIntConfig(kNoKey25, &n), kFailed);
  EXPECT_EQ(c.getIntConfig(kScannedCount, &n), kFailed);  // nothing stored
  // The entry exists, so the refusal comes from the null output alone.
  EXPECT_EQ(c.getIntConfig(kCropMode, nullptr), kFailed);

  // A nested dictionary filled through `target`, then stored.
  QVariantMap settings;
  c.setIntConfig(kResolution, 300, &settings);
  c.setBoolConfig(41, true, &settings);
  QVariantMap size{{"Width", 210.0}, {"Height", 297.0}};
  EXPECT_EQ(c.setDictConfig(kPageSize, &size, &settings), 0u);
  EXPECT_EQ(c.setDictConfig(kScanningSettings, &settings, nullptr), 0u);
  // A null source and a kind without a key are both refused, so the dictionary stored just above
  // is not removed or replaced by either call.
  EXPECT_EQ(c.setDictConfig(kScanningSettings, nullptr, nullptr), kFailed);
  EXPECT_EQ(c.setDictConfig(kNoKey9, &settings, nullptr), kFailed);
  EXPECT_EQ(settings.value("Resolution"), QVariant(300));
  EXPECT_EQ(settings.value("LanguageVersion"), QVariant(true));
  c.closeConfig();
  // The source is still valid. The call fails because closing took away the root dictionary that a
  // null target stands for.
  EXPECT_EQ(c.setDictConfig(kScanningSettings, &settings, nullptr), kFailed);
  // The variable still holds "/scan/face.jpg" from the earlier read, so a null string here shows
  // that the getter overwrites it.
  c.getStringConfig(kOriginalPath, &s);
  EXPECT_TRUE(s.isNull());
}

// The tool's file may hold other types than ours: each getter takes them as missing.
TEST(CropConfig, EntriesOfAnotherTypeCountAsMissing) {
  const QUrl url = fileIn("types");
  // Apart from the real 2.0, which the integer getter accepts as 2, each leaf value has a type its
  // getter must not convert: the string "1" for an integer, the integer 1 for a boolean, the
  // integer 5 for a string.
  const QVariantMap root{{"Crop Mode", "1"}, {"Edited Confirm", 1}, {"Original Image Path", 5},
                         {"Scanned Count", 2.0}, {"Crop Image Info", QVariantList{QVariantMap{
                             {"Crop Image Path", true}, {"Has Brisko Big Page", "yes"}, {"Rect", 4}}}}};
  ASSERT_EQ(kr::plist::writePlistFile(url.toLocalFile(), root, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
  KRCropConfigController c;
  ASSERT_EQ(c.openConfig(url), 0u);
  // The outputs start at values that differ from the defaults (9, true, "x", a filled map). A
  // getter that returned without writing would therefore fail the checks.
  int n = 9;
  bool b = true;
  QString s = "x";
  QVariantMap rect{{"a", 1}};
  EXPECT_EQ(c.getIntConfig(kCropMode, &n), kFailed);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(c.getIntConfig(kScannedCount, &n), 0u);  // a real is a number
  EXPECT_EQ(n, 2);
  c.getBoolConfig(kEditedConfirm, &b);
  EXPECT_FALSE(b);
  c.getStringConfig(kOriginalPath, &s);
  EXPECT_TRUE(s.isNull());
  // Set again because the previous boolean read left it false, which would hide a getter that
  // writes nothing.
  b = true;
  c.getCropImageBoolInfo(0, kBigPage, &b);
  EXPECT_FALSE(b);
  s = "x";
  c.getCropImageInfo(0, kCropPath, &s);
  EXPECT_TRUE(s.isNull());
  c.getCropImageRectInfo(0, kRect, &rect);
  EXPECT_TRUE(rect.isEmpty());
}

TEST(CropConfig, CropImageSetters) {
  KRCropConfigController c;
  EXPECT_EQ(c.setCropImageInfo(0, kCropPath, "/a.jpg"), kFailed);  // no dictionary
  ASSERT_EQ(c.resetConfig(), 0u);
  EXPECT_EQ(c.getCropImgCount(), 0);
  // Index 5 of an empty array appends at 0.
  EXPECT_EQ(c.setCropImageInfo(5, kCropPath, "/first.jpg"), 0u);
  EXPECT_EQ(c.getCropImgCount(), 1);
  // The string and rectangle setters fill a key only while it is absent and still return 0 when
  // they keep the old value. Success therefore does not mean that the new value was stored; the
  // boolean setter below does replace.
  EXPECT_EQ(c.setCropImageInfo(0, kCropPath, "/second.jpg"), 0u);  // kept: the first stays
  EXPECT_EQ(c.setCropImageBoolInfo(0, kBigPage, true), 0u);
  EXPECT_EQ(c.setCropImageBoolInfo(0, kBigPage, false), 0u);  // replaced: the second stays
  const QVariantMap r1{{"left upperX", 1}}, r2{{"left upperX", 2}};
  EXPECT_EQ(c.setCropImageRectInfo(0, kRect, &r1), 0u);
  EXPECT_EQ(c.setCropImageRectInfo(0, kRect, &r2), 0u);
  EXPECT_EQ(c.setCropImageRectInfo(0, kRect, nullptr), kFailed);
  EXPECT_EQ(c.setCropImageInfo(0, kNoKey25, "/x"), kFailed);
  // A null string is an error for a crop image entry, whereas setStringConfig on the root ignores
  // it without a status.
  EXPECT_EQ(c.setCropImageInfo(0, kPreviewPath, QString()), kFailed);
  QString s;
  bool b = true;
  QVariantMap rect;
  c.getCropImageInfo(0, kCropPath, &s);
  c.getCropImageBoolInfo(0, kBigPage, &b);
  c.getCropImageRectInfo(0, kRect, &rect);
  EXPECT_EQ(s, "/first.jpg");
  EXPECT_FALSE(b);
  EXPECT_EQ(rect, r1);
  EXPECT_EQ(c.getCropImgCount(), 1);
  // The boolean setter with a kind without a key still appends an entry.
  EXPECT_EQ(c.setCropImageBoolInfo(3, kNoKey9, true), 0u);
  EXPECT_EQ(c.getCropImgCount(), 2);
  // The earlier read left "/first.jpg" here, so the null string proves that an index past the end
  // resets the output.
  c.getCropImageInfo(7, kCropPath, &s);  // past the end: the default
  EXPECT_TRUE(s.isNull());
}

TEST(CropConfig, SaveReplacesTheFileAndAFailedSaveLeavesIt) {
  const QUrl url = fileIn("save");
  ASSERT_EQ(kr::plist::writePlistFile(url.toLocalFile(), QVariantMap{{"Old Key", 1}}, kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  // This controller never gets a dictionary, so its save must fail before the file is touched;
  // "Old Key" is read back to prove it.
  KRCropConfigController none;
  EXPECT_EQ(none.saveConfig(url), static_cast<int>(kFailed));
  QVariantMap onDisk;
  ASSERT_EQ(kr::plist::readPlistDictionary(url.toLocalFile(), &onDisk), kr::plist::PlistStatus::Ok);
  EXPECT_EQ(onDisk, (QVariantMap{{"Old Key", 1}}));

  KRCropConfigController w;
  w.resetConfig();
  w.setIntConfig(kCropMode, 1, nullptr);
  w.setBoolConfig(kEditedConfirm, true, nullptr);
  w.setCropImageInfo(0, kCropPath, "/crop 1.jpg");
  // The negative coordinate, like the space in the path above, has to survive the trip through the
  // file.
  const QVariantMap rect{{"left upperX", 10}, {"left upperY", -4}};
  w.setCropImageRectInfo(0, kRect, &rect);
  EXPECT_EQ(w.saveConfig(url), 0);
  QFile f(url.toLocalFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The saved form is the XML property list; a binary one would start with "bplist".
  EXPECT_TRUE(f.readAll().startsWith("<?xml"));

  // A second controller is used so that the values can come only from the file, not from the
  // memory of the one that wrote it.
  KRCropConfigController r;
  ASSERT_EQ(r.openConfig(url), 0u);
  int n = 0;
  bool b = false;
  QString s;
  QVariantMap back;
  EXPECT_EQ(r.getIntConfig(kCropMode, &n), 0u);
  EXPECT_EQ(n, 1);
  r.getBoolConfig(kEditedConfirm, &b);
  EXPECT_TRUE(b);
  r.getCropImageInfo(0, kCropPath, &s);
  EXPECT_EQ(s, "/crop 1.jpg");
  r.getCropImageRectInfo(0, kRect, &back);
  EXPECT_EQ(back.value("left upperY").toInt(), -4);
  EXPECT_EQ(r.getIntConfig(1000, &n), kFailed);
  // The old file's key is gone: the save replaced the file.
  EXPECT_EQ(r.getIntConfig(kLeftUpperX, &n), kFailed);
  ASSERT_EQ(kr::plist::readPlistDictionary(url.toLocalFile(), &onDisk), kr::plist::PlistStatus::Ok);
  EXPECT_FALSE(onDisk.contains("Old Key"));
}

TEST(CropConfig, AFailedOpenLeavesNoDictionary) {
  const QUrl url = fileIn("bad");
  QFile f(url.toLocalFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // This parses as a property list, so the open fails on the type of the root and not on the
  // syntax.
  f.write("<plist><array/></plist>");  // not a dictionary
  f.close();
  KRCropConfigController c;
  // Gives the controller a dictionary to lose: an empty URL keeps it, while a failed read of a
  // real URL drops it.
  c.resetConfig();
  EXPECT_EQ(c.openConfig(QUrl()), kFailed);  // an empty URL changes nothing
  EXPECT_TRUE(c.hasDictionary());
  EXPECT_EQ(c.openConfig(url), kFailed);
  EXPECT_FALSE(c.hasDictionary());
  EXPECT_EQ(c.openConfig(fileIn("missing")), kFailed);
  // Without a dictionary the count is 0 and not a failure value, so a caller can loop over it
  // without a check.
  EXPECT_EQ(c.getCropImgCount(), 0);
}

}  // namespace
