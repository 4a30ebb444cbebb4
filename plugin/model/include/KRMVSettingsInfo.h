// The plug-in's settings model: the partner profile settings it keeps in the
// manager's preferences domain.
//
// KRMVSettingsInfo is the whole: the scan mode, "Common" (KRMVCommonSettingsInfo),
// the four document profiles (KRMVDocumentTypeSettingsInfo, types 0 Document,
// 1 Business Card, 2 Receipt, 3 Photograph), "WiFi" (KRMVWiFiSettingsInfo) and
// the top-level values "Launch At Start", "Setting Window Frame", "Host ID",
// "WiFi Enabled" and "PortID".
//
// Values that may be absent are std::optional (numbers, dictionaries) or a null
// QString (strings); a dictionary built for storing holds only the keys whose
// value is set. Stored values of the wrong type are never an error: they are
// replaced by the defaults below, and the constructor writes the repaired
// settings back when a top-level value, "Common" or a profile had to be repaired.
//
// The domain is the persistent preferences domain named by the main bundle's
// identifier (kr::bundle::mainBundle(); KR_MANAGER_BUNDLE_ID when the program
// has no bundle identifier). saveInfoPlist() merges the plug-in's twelve keys
// into it with one whole-domain atomic write and keeps every other key.
//
// Objects are not copyable and not thread-safe: one thread uses an object at a
// time (the principal object's model lives on the main thread). Two objects may
// work on the same domain; each save re-reads the domain first. Nothing throws.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "KrPrefs.h"

// Top-level keys of the partner profile settings (KRPartnerProfileSettings).
inline constexpr const char kKRMVKeyScanMode[] = "ScanMode";
inline constexpr const char kKRMVKeyCommon[] = "Common";
inline constexpr const char kKRMVKeyDocument[] = "Document";
inline constexpr const char kKRMVKeyBusinessCard[] = "Business Card";
inline constexpr const char kKRMVKeyReceipt[] = "Receipt";
inline constexpr const char kKRMVKeyPhotograph[] = "Photograph";
inline constexpr const char kKRMVKeyWiFi[] = "WiFi";
inline constexpr const char kKRMVKeyLaunchAtStart[] = "Launch At Start";
inline constexpr const char kKRMVKeySettingWindowFrame[] = "Setting Window Frame";
inline constexpr const char kKRMVKeyHostID[] = "Host ID";
inline constexpr const char kKRMVKeyWiFiEnabled[] = "WiFi Enabled";
inline constexpr const char kKRMVKeyPortID[] = "PortID";

// "Common" keys.
inline constexpr const char kKRMVKeyShouldSaveToFolder[] = "Should Save to Folder";
inline constexpr const char kKRMVKeyNotUploadToMavlorin[] = "Not Upload To Mavlorin";
inline constexpr const char kKRMVKeySaveFolder[] = "Save Folder";
inline constexpr const char kKRMVKeyContinueScan[] = "Continue Scan";
inline constexpr const char kKRMVKeyPageSizeCode[] = "Page Size Code";
inline constexpr const char kKRMVKeyCSProcessMode[] = "CS Process Mode";
inline constexpr const char kKRMVKeyCSPageSizeCode[] = "CS Page Size Code";
inline constexpr const char kKRMVKeyPDFLagOcr[] = "PDFLagOcr";
inline constexpr const char kKRMVKeyMixedPaperSizeScan[] = "Mixed Paper Size Scan";
inline constexpr const char kKRMVKeyPowerOff[] = "PowerOff";

// Document-type keys.
inline constexpr const char kKRMVKeyFileFormat[] = "File Format";
inline constexpr const char kKRMVKeyPDFSearchable[] = "PDFSearchable";
inline constexpr const char kKRMVKeyResolutions[] = "Resolutions";
inline constexpr const char kKRMVKeyColorMode[] = "Color Mode";
inline constexpr const char kKRMVKeyQTbl[] = "QTbl";
inline constexpr const char kKRMVKeyButtonDefination[] = "Button Defination";
inline constexpr const char kKRMVKeyMukiHosei[] = "Muki Hosei";
inline constexpr const char kKRMVKeySkipBlankPage[] = "Skip Blank Page";
inline constexpr const char kKRMVKeyReduceBleedThrough[] = "Reduce Bleed Through";

// "WiFi" keys; "WiFi Enabled" items use the last two as well.
inline constexpr const char kKRMVKeyScannerInfoDictionary[] = "Scanner info dictionary";
inline constexpr const char kKRMVKeyScannerMacAddress[] = "Scanner Mac Address";
inline constexpr const char kKRMVKeyScannerIP[] = "Scanner IP";

// Scan modes of "ScanMode".
enum KRMVScanMode : int {
  kKRMVScanModeAuto = 0,
  kKRMVScanModeDocumentPDF = 1,
  kKRMVScanModeDocumentJPEG = 2,
  kKRMVScanModeBusinessCard = 3,
  kKRMVScanModeReceipt = 4,
  kKRMVScanModePhoto = 5,
};

// Document types of the four profiles.
enum KRMVDocumentType : int {
  kKRMVDocumentTypeDocument = 0,
  kKRMVDocumentTypeBusinessCard = 1,
  kKRMVDocumentTypeReceipt = 2,
  kKRMVDocumentTypePhotograph = 3,
};

// True for a stored value of the property-list number type (integer, real or boolean).
bool KRMVIsNumber(const QVariant& v);

// "Common": settings for every document type.
class KRMVCommonSettingsInfo {
 public:
  // Every property at its default: 0 for the switches and codes, "Save Folder"
  // the user's Documents folder when it exists or can be created (else the
  // home folder), "PDFLagOcr" the system's first preferred language number
  // (absent when the system lists none), "Mixed Paper Size Scan" 1, "PowerOff" 4.
  KRMVCommonSettingsInfo();
  // initWithDictionary: the stored values only when `dic` is not null, not
  // empty, and holds every key of the table with its type ("Save Folder" a
  // string that is not blank); otherwise every property at its default.
  // "PDFLagOcr" alone may be missing: it is left out of dictionaries saved
  // while the system listed no language, so it then takes its default (the
  // system's language now, or none) and the other stored values are kept. A
  // "PDFLagOcr" of the wrong type still sends everything to the defaults.
  explicit KRMVCommonSettingsInfo(const QVariantMap* dic);
  KRMVCommonSettingsInfo(const KRMVCommonSettingsInfo&) = delete;
  KRMVCommonSettingsInfo& operator=(const KRMVCommonSettingsInfo&) = delete;

  // True when the last construction took the stored values (false: defaults).
  bool tookStoredValues() const { return tookStored_; }
  // True when the stored values were taken without "PDFLagOcr" and the
  // system's language was put in its place (the dictionary to store differs).
  bool filledInLanguage() const { return filledInLanguage_; }

  std::optional<int> shouldSaveToFolder() const { return shouldSaveToFolder_; }
  void setShouldSaveToFolder(std::optional<int> v) { shouldSaveToFolder_ = v; }
  std::optional<int> notUploadToMavlorin() const { return notUploadToMavlorin_; }
  void setNotUploadToMavlorin(std::optional<int> v) { notUploadToMavlorin_ = v; }
  QString strFolderPath() const { return strFolderPath_; }
  void setStrFolderPath(const QString& v) { strFolderPath_ = v; }
  std::optional<int> continueScan() const { return continueScan_; }
  void setContinueScan(std::optional<int> v) { continueScan_ = v; }
  std::optional<int> pagerSize() const { return pagerSize_; }
  void setPagerSize(std::optional<int> v) { pagerSize_ = v; }
  std::optional<int> csMode() const { return csMode_; }
  void setCsMode(std::optional<int> v) { csMode_ = v; }
  std::optional<int> csPageSize() const { return csPageSize_; }
  void setCsPageSize(std::optional<int> v) { csPageSize_ = v; }
  std::optional<int> recogLaug() const { return recogLaug_; }
  void setRecogLaug(std::optional<int> v) { recogLaug_ = v; }
  std::optional<int> multifeedDetection() const { return multifeedDetection_; }
  void setMultifeedDetection(std::optional<int> v) { multifeedDetection_ = v; }
  std::optional<int> powerSaving() const { return powerSaving_; }
  void setPowerSaving(std::optional<int> v) { powerSaving_ = v; }
  // Kept in memory only; never read from or written to the dictionary.
  std::optional<int> pdfSearchable() const { return pdfSearchable_; }
  void setPdfSearchable(std::optional<int> v) { pdfSearchable_ = v; }

  // The dictionary to store: only the keys whose property is set.
  QVariantMap dicCommonSettingsInfo() const;

 private:
  void setDefaults();

  std::optional<int> shouldSaveToFolder_;
  std::optional<int> notUploadToMavlorin_;
  QString strFolderPath_;
  std::optional<int> continueScan_;
  std::optional<int> pagerSize_;
  std::optional<int> csMode_;
  std::optional<int> csPageSize_;
  std::optional<int> recogLaug_;
  std::optional<int> multifeedDetection_;
  std::optional<int> powerSaving_;
  std::optional<int> pdfSearchable_;
  bool tookStored_ = false;
  bool filledInLanguage_ = false;
};

// One document profile (type 0 to 3). A type outside 0..3 keeps no values.
class KRMVDocumentTypeSettingsInfo {
 public:
  // initWithDictionary:withType: the stored values only when `dic` is not
  // null, not empty, and holds all nine keys as numbers; otherwise every
  // property at the type's default (`dic` may be null).
  KRMVDocumentTypeSettingsInfo(const QVariantMap* dic, int type);
  KRMVDocumentTypeSettingsInfo(const KRMVDocumentTypeSettingsInfo&) = delete;
  KRMVDocumentTypeSettingsInfo& operator=(const KRMVDocumentTypeSettingsInfo&) = delete;

  int type() const { return type_; }
  bool tookStoredValues() const { return tookStored_; }

  std::optional<int> fileFormat() const { return fileFormat_; }  // 1 PDF, 0 JPEG
  void setFileFormat(std::optional<int> v) { fileFormat_ = v; }
  std::optional<int> pdfSearchable() const { return pdfSearchable_; }
  void setPdfSearchable(std::optional<int> v) { pdfSearchable_ = v; }
  std::optional<int> imageQuality() const { return imageQuality_; }
  void setImageQuality(std::optional<int> v) { imageQuality_ = v; }
  std::optional<int> colorMode() const { return colorMode_; }
  void setColorMode(std::optional<int> v) { colorMode_ = v; }
  std::optional<int> compression() const { return compression_; }
  void setCompression(std::optional<int> v) { compression_ = v; }
  std::optional<int> scanSide() const { return scanSide_; }
  void setScanSide(std::optional<int> v) { scanSide_ = v; }
  std::optional<int> autoRotate() const { return autoRotate_; }
  void setAutoRotate(std::optional<int> v) { autoRotate_ = v; }
  std::optional<int> blankRemove() const { return blankRemove_; }
  void setBlankRemove(std::optional<int> v) { blankRemove_ = v; }
  std::optional<int> reduce() const { return reduce_; }
  void setReduce(std::optional<int> v) { reduce_ = v; }

  // The dictionary to store: only the keys whose property is set.
  QVariantMap dicDocumentTypeSettingsInfo() const;

 private:
  void setDefaults();

  int type_;
  std::optional<int> fileFormat_;
  std::optional<int> pdfSearchable_;
  std::optional<int> imageQuality_;
  std::optional<int> colorMode_;
  std::optional<int> compression_;
  std::optional<int> scanSide_;
  std::optional<int> autoRotate_;
  std::optional<int> blankRemove_;
  std::optional<int> reduce_;
  bool tookStored_ = false;
};

// "WiFi": the network scanner the manager connects to automatically.
class KRMVWiFiSettingsInfo {
 public:
  KRMVWiFiSettingsInfo() = default;
  // initWithDictionary: each key taken separately when present with its type
  // ("Scanner info dictionary" a dictionary, the other two strings); `dic` may be null.
  explicit KRMVWiFiSettingsInfo(const QVariantMap* dic);
  KRMVWiFiSettingsInfo(const KRMVWiFiSettingsInfo&) = delete;
  KRMVWiFiSettingsInfo& operator=(const KRMVWiFiSettingsInfo&) = delete;

  std::optional<QVariantMap> scannerInfoDic() const { return scannerInfoDic_; }
  void setScannerInfoDic(std::optional<QVariantMap> v) { scannerInfoDic_ = std::move(v); }
  QString scannerMacAdd() const { return scannerMacAdd_; }
  void setScannerMacAdd(const QString& v) { scannerMacAdd_ = v; }
  QString scannerIP() const { return scannerIP_; }
  void setScannerIP(const QString& v) { scannerIP_ = v; }

  // The dictionary to store: only the keys that are set.
  QVariantMap dicWiFiSettingsInfo() const;

 private:
  std::optional<QVariantMap> scannerInfoDic_;
  QString scannerMacAdd_;
  QString scannerIP_;
};

class KRMVSettingsInfo {
 public:
  // init: reads the domain (and writes it back when a top-level value,
  // "Common" or a profile had to be repaired, or when "Launch At Start"
  // differs from the login items). A
  // missing "Launch At Start" adds the manager to the login items.
  KRMVSettingsInfo();
  ~KRMVSettingsInfo();
  KRMVSettingsInfo(const KRMVSettingsInfo&) = delete;
  KRMVSettingsInfo& operator=(const KRMVSettingsInfo&) = delete;

  // The model, or nullptr when it cannot be made (the preferences domain's
  // name, the main bundle's identifier, is not usable).
  static std::unique_ptr<KRMVSettingsInfo> create();

  // Brings stored settings of an earlier version up to date: a "Common"
  // without "Not Upload To Mavlorin" gets it with 0. Call before create().
  static void updatePlistFormat();

  // The preferences domain the model reads and writes.
  static kr::prefs::KrPrefsDomain preferencesDomain();

  // Writes the plug-in's keys into the domain (see the file comment); first
  // sets "Launch At Start" to the real login-item state. Nothing is written
  // when the scan mode is unset. 0 on success, else the kr::prefs::PrefsStatus
  // of the failed write.
  int saveInfoPlist();

  // Removes every item with the same "Scanner Mac Address", then appends
  // `item`. Neither call saves. A null or empty item changes nothing (and logs
  // "the arr wifi enable item dic is nil").
  void addArrWiFiEnabledItems(const QVariantMap& item);
  // Removes the first item whose "Scanner Mac Address" equals the item's, and
  // every item equal to that one.
  void deleteArrWiFiEnabledItem(const QVariantMap& item);

  std::optional<int> scanMode() const { return scanMode_; }
  void setScanMode(std::optional<int> v) { scanMode_ = v; }
  std::optional<int> numLaunchAtLogin() const { return numLaunchAtLogin_; }
  void setNumLaunchAtLogin(std::optional<int> v) { numLaunchAtLogin_ = v; }
  QString windowFrame() const { return windowFrame_; }
  void setWindowFrame(const QString& v) { windowFrame_ = v; }
  QString computerMacAdd() const { return computerMacAdd_; }  // "Host ID"
  void setComputerMacAdd(const QString& v) { computerMacAdd_ = v; }
  const QVariantList& arrWiFiEnabled() const { return arrWiFiEnabled_; }
  void setArrWiFiEnabled(const QVariantList& v) { arrWiFiEnabled_ = v; }
  std::optional<int> portID() const { return portID_; }
  void setPortID(std::optional<int> v) { portID_ = v; }

  // Never null after construction.
  KRMVCommonSettingsInfo* commonSettings() const { return commonSettings_.get(); }
  KRMVDocumentTypeSettingsInfo* documentSettings() const { return documentSettings_.get(); }
  KRMVDocumentTypeSettingsInfo* businessCardSettings() const { return businessCardSettings_.get(); }
  KRMVDocumentTypeSettingsInfo* receiptSettings() const { return receiptSettings_.get(); }
  KRMVDocumentTypeSettingsInfo* photographSettings() const { return photographSettings_.get(); }
  // The profile of a document type 0..3; nullptr for another type.
  KRMVDocumentTypeSettingsInfo* settingsForDocumentType(int type) const;
  KRMVWiFiSettingsInfo* wifiSettings() const { return wifiSettings_.get(); }

  // Whether construction wrote the domain (tests and diagnostics).
  bool savedOnInit() const { return savedOnInit_; }

 private:
  explicit KRMVSettingsInfo(const kr::prefs::KrPrefsDomain& domain);
  void readDomain();

  kr::prefs::KrPrefsDomain domain_;
  std::optional<int> scanMode_;
  std::unique_ptr<KRMVCommonSettingsInfo> commonSettings_;
  std::unique_ptr<KRMVDocumentTypeSettingsInfo> documentSettings_;
  std::unique_ptr<KRMVDocumentTypeSettingsInfo> businessCardSettings_;
  std::unique_ptr<KRMVDocumentTypeSettingsInfo> receiptSettings_;
  std::unique_ptr<KRMVDocumentTypeSettingsInfo> photographSettings_;
  std::unique_ptr<KRMVWiFiSettingsInfo> wifiSettings_;
  std::optional<int> numLaunchAtLogin_;
  QString windowFrame_;
  QString computerMacAdd_;
  QVariantList arrWiFiEnabled_;
  std::optional<int> portID_;
  bool savedOnInit_ = false;
};
