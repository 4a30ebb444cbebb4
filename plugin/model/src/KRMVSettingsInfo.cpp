/*
 * Loads the plug-in's settings from the manager's preferences domain, repairs them and writes them
 * back. readDomain() runs during construction and hands the stored dictionaries to settings
 * classes; the common settings and the profiles take theirs whole or fall back to defaults, and
 * tookStoredValues() tells which. A replaced dictionary triggers saveInfoPlist(), which builds the
 * entries from the same objects and merges them in one write. Later changes, including those to
 * the enabled-scanner list, stay in memory until saveInfoPlist() is called. updatePlistFormat()
 * belongs before construction, since it adds a key the common settings require.
 */
#include "KRMVSettingsInfo.h"

#include <QStringList>

#include <cstring>

#include "KRMVCommonFuc.h"
#include "KRMVInternal.h"
#include "KrFolders.h"

using krmv::detail::numberValue;

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

// The twelve top-level keys the plug-in owns in the domain.
const QStringList& plugInKeys() {
  // Given to merge() as the keys the plug-in may remove: a new top-level entry that can be left
  // out of a save must be listed here, or its old value would stay stored.
  static const QStringList keys = {key(kKRMVKeyScanMode),         key(kKRMVKeyCommon),
                                   key(kKRMVKeyDocument),         key(kKRMVKeyBusinessCard),
                                   key(kKRMVKeyReceipt),          key(kKRMVKeyPhotograph),
                                   key(kKRMVKeyWiFi),             key(kKRMVKeyLaunchAtStart),
                                   key(kKRMVKeySettingWindowFrame), key(kKRMVKeyHostID),
                                   key(kKRMVKeyWiFiEnabled),      key(kKRMVKeyPortID)};
  return keys;
}

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// An empty optional leaves the key out, so a reader sees it as missing rather than as 0.
void putNumber(QVariantMap& m, const char* k, const std::optional<int>& v) {
  if (v) m.insert(key(k), static_cast<qlonglong>(*v));
}

// The save folder's default: Documents when it exists or can be made, else home.
QString defaultSaveFolder() {
  const QString home = QString::fromStdString(kr::folders::path(kr::folders::Folder::Home));
  const QString documents = home + QStringLiteral("/Documents");
  // Calling this can create the Documents folder, as the check makes a missing one.
  return KRMVCommonFuc::checkDocumentFolderIsExists(documents) ? documents : home;
}

// "PDFLagOcr"'s default: the system's first preferred language, none when it lists none.
std::optional<int> systemLanguage() {
  int language = 0;
  return krmv::GetCurSysLanguage(&language) ? std::optional<int>(language) : std::nullopt;
}

// Defaults of the document profiles by type 0..3, in the order of the keys below.
constexpr int kTypeDefaults[4][9] = {
    // File Format, PDFSearchable, Resolutions, Color Mode, QTbl, Button Defination,
    // Muki Hosei, Skip Blank Page, Reduce Bleed Through
    {1, 1, 0, 0, 1, 0, 1, 1, 0},
    {0, 0, 1, 0, 1, 0, 1, 1, 0},
    {0, 0, 1, 0, 1, 1, 1, 1, 0},
    {0, 0, 1, 1, 1, 1, 0, 1, 0},
};
// The order must match the columns of kTypeDefaults and the fields arrays in the profile class:
// for type 2, column 5 (counted from 0) puts 1 into scanSide_, saved under
// kKRMVKeyButtonDefination.
constexpr const char* kTypeKeys[9] = {kKRMVKeyFileFormat,      kKRMVKeyPDFSearchable,  kKRMVKeyResolutions,
                                      kKRMVKeyColorMode,       kKRMVKeyQTbl,           kKRMVKeyButtonDefination,
                                      kKRMVKeyMukiHosei,       kKRMVKeySkipBlankPage,  kKRMVKeyReduceBleedThrough};

}  // namespace

bool KRMVIsNumber(const QVariant& v) { return numberValue(v).has_value(); }

// ---- KRMVCommonSettingsInfo -----------------------------------------------

KRMVCommonSettingsInfo::KRMVCommonSettingsInfo() { setDefaults(); }

// All or nothing: a single missing or mistyped value, say a text for kKRMVKeyPowerOff, discards
// the whole dictionary, valid save folder included, and sets the defaults.
KRMVCommonSettingsInfo::KRMVCommonSettingsInfo(const QVariantMap* dic) {
  static const char* const kNumberKeys[] = {kKRMVKeyShouldSaveToFolder, kKRMVKeyNotUploadToMavlorin,
                                            kKRMVKeyContinueScan,       kKRMVKeyPageSizeCode,
                                            kKRMVKeyCSProcessMode,      kKRMVKeyCSPageSizeCode,
                                            kKRMVKeyPDFLagOcr,          kKRMVKeyMixedPaperSizeScan,
                                            kKRMVKeyPowerOff};
  // "PDFLagOcr" is written only while the system lists a language, so a
  // dictionary saved without one lacks it: that alone is no damage.
  const bool languageMissing = dic && !dic->contains(key(kKRMVKeyPDFLagOcr));
  bool valid = dic && !dic->isEmpty();
  if (valid) {
    for (const char* k : kNumberKeys) {
      // Skipped only when the key is absent; a language stored as something other than a number
      // still makes the dictionary invalid.
      if (languageMissing && std::strcmp(k, kKRMVKeyPDFLagOcr) == 0) continue;
      if (!KRMVIsNumber(dic->value(key(k)))) valid = false;
    }
    const QVariant folder = dic->value(key(kKRMVKeySaveFolder));
    if (!isString(folder) || KRMVCommonFuc::isBlank(folder.toString())) valid = false;
  }
  if (!valid) {
    setDefaults();
    return;
  }
  auto n = [&](const char* k) { return numberValue(dic->value(key(k))); };
  shouldSaveToFolder_ = n(kKRMVKeyShouldSaveToFolder);
  notUploadToMavlorin_ = n(kKRMVKeyNotUploadToMavlorin);
  strFolderPath_ = dic->value(key(kKRMVKeySaveFolder)).toString();
  continueScan_ = n(kKRMVKeyContinueScan);
  pagerSize_ = n(kKRMVKeyPageSizeCode);
  csMode_ = n(kKRMVKeyCSProcessMode);
  csPageSize_ = n(kKRMVKeyCSPageSizeCode);
  if (languageMissing) {
    recogLaug_ = systemLanguage();
    // Set only when a language was found; readDomain() then saves it. While the system lists none,
    // the field stays empty and does not force a write at each start.
    filledInLanguage_ = recogLaug_.has_value();
  } else {
    recogLaug_ = n(kKRMVKeyPDFLagOcr);
  }
  multifeedDetection_ = n(kKRMVKeyMixedPaperSizeScan);
  powerSaving_ = n(kKRMVKeyPowerOff);
  tookStored_ = true;
}

void KRMVCommonSettingsInfo::setDefaults() {
  shouldSaveToFolder_ = 0;
  notUploadToMavlorin_ = 0;
  strFolderPath_ = defaultSaveFolder();
  continueScan_ = 0;
  pagerSize_ = 0;
  csMode_ = 0;
  csPageSize_ = 0;
  recogLaug_ = systemLanguage();
  multifeedDetection_ = 1;
  powerSaving_ = 4;
  tookStored_ = false;
  filledInLanguage_ = false;
}

// Writes the same keys the constructor requires; leaving one out, the language excepted, would
// make the next load fall back to defaults.
QVariantMap KRMVCommonSettingsInfo::dicCommonSettingsInfo() const {
  QVariantMap m;
  putNumber(m, kKRMVKeyShouldSaveToFolder, shouldSaveToFolder_);
  putNumber(m, kKRMVKeyNotUploadToMavlorin, notUploadToMavlorin_);
  if (!strFolderPath_.isNull()) m.insert(key(kKRMVKeySaveFolder), strFolderPath_);
  putNumber(m, kKRMVKeyContinueScan, continueScan_);
  putNumber(m, kKRMVKeyPageSizeCode, pagerSize_);
  putNumber(m, kKRMVKeyCSProcessMode, csMode_);
  putNumber(m, kKRMVKeyCSPageSizeCode, csPageSize_);
  putNumber(m, kKRMVKeyPDFLagOcr, recogLaug_);
  putNumber(m, kKRMVKeyMixedPaperSizeScan, multifeedDetection_);
  putNumber(m, kKRMVKeyPowerOff, powerSaving_);
  return m;
}

// ---- KRMVDocumentTypeSettingsInfo -----------------------------------------

KRMVDocumentTypeSettingsInfo::KRMVDocumentTypeSettingsInfo(const QVariantMap* dic, int type) : type_(type) {
  // Without this return the type would index kTypeDefaults outside its four rows.
  if (type < 0 || type > 3) return;  // keeps no values
  bool valid = dic && !dic->isEmpty();
  if (valid)
    for (const char* k : kTypeKeys)
      if (!KRMVIsNumber(dic->value(key(k)))) valid = false;
  if (!valid) {
    setDefaults();
    return;
  }
  // Pointers in the order of kTypeKeys let one loop fill nine separate fields; the same order is
  // repeated in the two methods below.
  std::optional<int>* fields[9] = {&fileFormat_, &pdfSearchable_, &imageQuality_, &colorMode_, &compression_,
                                   &scanSide_,   &autoRotate_,    &blankRemove_,  &reduce_};
  for (int i = 0; i < 9; ++i) *fields[i] = numberValue(dic->value(key(kTypeKeys[i])));
  tookStored_ = true;
}

// type_ has to be in 0..3, as it picks the row of defaults. For type 0 the first two columns give
// fileFormat_ 1 and pdfSearchable_ 1.
void KRMVDocumentTypeSettingsInfo::setDefaults() {
  std::optional<int>* fields[9] = {&fileFormat_, &pdfSearchable_, &imageQuality_, &colorMode_, &compression_,
                                   &scanSide_,   &autoRotate_,    &blankRemove_,  &reduce_};
  for (int i = 0; i < 9; ++i) *fields[i] = kTypeDefaults[type_][i];
  tookStored_ = false;
}

QVariantMap KRMVDocumentTypeSettingsInfo::dicDocumentTypeSettingsInfo() const {
  const std::optional<int>* fields[9] = {&fileFormat_, &pdfSearchable_, &imageQuality_, &colorMode_, &compression_,
                                         &scanSide_,   &autoRotate_,    &blankRemove_,  &reduce_};
  QVariantMap m;
  for (int i = 0; i < 9; ++i) putNumber(m, kTypeKeys[i], *fields[i]);
  return m;
}

// ---- KRMVWiFiSettingsInfo --------------------------------------------------

KRMVWiFiSettingsInfo::KRMVWiFiSettingsInfo(const QVariantMap* dic) {
  // Each value stands alone here: one of the wrong type is left unset and the others are still
  // taken, with no defaults and no repair.
  if (!dic) return;
  const QVariant info = dic->value(key(kKRMVKeyScannerInfoDictionary));
  if (isMap(info)) scannerInfoDic_ = info.toMap();
  const QVariant mac = dic->value(key(kKRMVKeyScannerMacAddress));
  if (isString(mac)) scannerMacAdd_ = mac.toString();
  const QVariant ip = dic->value(key(kKRMVKeyScannerIP));
  if (isString(ip)) scannerIP_ = ip.toString();
}

QVariantMap KRMVWiFiSettingsInfo::dicWiFiSettingsInfo() const {
  QVariantMap m;
  if (scannerInfoDic_) m.insert(key(kKRMVKeyScannerInfoDictionary), *scannerInfoDic_);
  if (!scannerMacAdd_.isNull()) m.insert(key(kKRMVKeyScannerMacAddress), scannerMacAdd_);
  if (!scannerIP_.isNull()) m.insert(key(kKRMVKeyScannerIP), scannerIP_);
  return m;
}

// ---- KRMVSettingsInfo ------------------------------------------------------

kr::prefs::KrPrefsDomain KRMVSettingsInfo::preferencesDomain() {
  return kr::prefs::KrPrefsDomain(krmv::detail::managerDomainName());
}

// Gives nullptr when the manager's domain name is not valid, a test the default constructor does
// not make.
std::unique_ptr<KRMVSettingsInfo> KRMVSettingsInfo::create() {
  const kr::prefs::KrPrefsDomain domain = preferencesDomain();
  if (!domain.isValid()) return nullptr;
  return std::unique_ptr<KRMVSettingsInfo>(new KRMVSettingsInfo(domain));
}

KRMVSettingsInfo::KRMVSettingsInfo() : KRMVSettingsInfo(preferencesDomain()) {}

KRMVSettingsInfo::KRMVSettingsInfo(const kr::prefs::KrPrefsDomain& domain) : domain_(domain) { readDomain(); }

KRMVSettingsInfo::~KRMVSettingsInfo() = default;

void KRMVSettingsInfo::updatePlistFormat() {
  kr::prefs::KrPrefsDomain domain = preferencesDomain();
  const std::optional<QVariant> common = domain.value(key(kKRMVKeyCommon));
  if (!common || !isMap(*common)) return;
  QVariantMap m = common->toMap();
  // Without this key the KRMVCommonSettingsInfo constructor would reject the dictionary and
  // replace the user's other values, so it is added as 0, the default. A key already there is left
  // as it is, so repeated calls change nothing more.
  if (m.contains(key(kKRMVKeyNotUploadToMavlorin))) return;
  m.insert(key(kKRMVKeyNotUploadToMavlorin), 0LL);
  domain.setValue(key(kKRMVKeyCommon), m);
}

void KRMVSettingsInfo::readDomain() {
  QVariantMap d;
  domain_.read(&d);  // a missing or damaged domain reads as empty: every value takes its default
  // Raised when a value had to be filled in or replaced; the write waits until the end, since
  // saveInfoPlist() needs the scan mode and all profiles to exist.
  bool needSave = false;

  // 1. Port, the enabled scanners, this computer's identity.
  portID_ = numberValue(d.value(key(kKRMVKeyPortID)));
  const QVariant enabled = d.value(key(kKRMVKeyWiFiEnabled));
  if (enabled.typeId() == QMetaType::QVariantList) arrWiFiEnabled_ = enabled.toList();
  const QVariant host = d.value(key(kKRMVKeyHostID));
  if (isString(host)) {
    computerMacAdd_ = host.toString();
  } else {
    // Once saved, this value is read back on later starts and not derived again.
    computerMacAdd_ = krmv::DefaultWirelessHardwareAddress();
    needSave = true;
  }

  // 2. The network scanner and the window frame.
  const QVariant wifi = d.value(key(kKRMVKeyWiFi));
  if (isMap(wifi)) {
    const QVariantMap m = wifi.toMap();
    wifiSettings_ = std::make_unique<KRMVWiFiSettingsInfo>(&m);
  } else {
    // A null dictionary gives an object with nothing set, so wifiSettings_ is not null after
    // loading.
    wifiSettings_ = std::make_unique<KRMVWiFiSettingsInfo>(nullptr);
  }
  const QVariant frame = d.value(key(kKRMVKeySettingWindowFrame));
  if (isString(frame)) windowFrame_ = frame.toString();

  // 3. Launch at start, kept in step with the login items.
  const std::optional<int> launch = numberValue(d.value(key(kKRMVKeyLaunchAtStart)));
  if (launch) {
    // The login items decide, not the stored number: a stored 1 with the manager gone from the
    // list becomes 0 and is saved.
    const int real = krmv::JudgeOrRemoveAppFromLaunchList(false) ? 1 : 0;
    numLaunchAtLogin_ = real;
    if (*launch != real) needSave = true;
  } else {
    // With no stored number the manager is added to the login items. The 1 is provisional:
    // saveInfoPlist() asks the login items again and stores 0 if the entry did not get in.
    numLaunchAtLogin_ = 1;
    krmv::AddLaunchWhenWindowStart();
    needSave = true;
  }

  // 4. Scan mode.
  scanMode_ = numberValue(d.value(key(kKRMVKeyScanMode)));
  if (!scanMode_) {
    scanMode_ = 0;
    needSave = true;
  }

  // 5. "Common" and the four profiles. A dictionary that had to be replaced
  // by its defaults is written back too, so that the manager's readers scan
  // with the same values the plug-in shows.
  const QVariant common = d.value(key(kKRMVKeyCommon));
  if (isMap(common)) {
    const QVariantMap m = common.toMap();
    commonSettings_ = std::make_unique<KRMVCommonSettingsInfo>(&m);
    if (!commonSettings_->tookStoredValues() || commonSettings_->filledInLanguage()) needSave = true;
  } else {
    commonSettings_ = std::make_unique<KRMVCommonSettingsInfo>(nullptr);
    needSave = true;
  }
  // Index t is the document type as well as the position in both arrays, and it selects the row of
  // defaults, so the order here is fixed.
  const char* const typeKeys[4] = {kKRMVKeyDocument, kKRMVKeyBusinessCard, kKRMVKeyReceipt, kKRMVKeyPhotograph};
  std::unique_ptr<KRMVDocumentTypeSettingsInfo>* profiles[4] = {&documentSettings_, &businessCardSettings_,
                                                              &receiptSettings_, &photographSettings_};
  for (int t = 0; t < 4; ++t) {
    const QVariant v = d.value(key(typeKeys[t]));
    if (isMap(v)) {
      const QVariantMap m = v.toMap();
      *profiles[t] = std::make_unique<KRMVDocumentTypeSettingsInfo>(&m, t);
      if (!(*profiles[t])->tookStoredValues()) needSave = true;
    } else {
      *profiles[t] = std::make_unique<KRMVDocumentTypeSettingsInfo>(nullptr, t);
      needSave = true;
    }
  }

  // 6. Write the repaired settings back.
  if (needSave) savedOnInit_ = saveInfoPlist() == 0;
}

// The object keeps ownership; the pointer is valid only as long as it lives.
KRMVDocumentTypeSettingsInfo* KRMVSettingsInfo::settingsForDocumentType(int type) const {
  switch (type) {
    case kKRMVDocumentTypeDocument: return documentSettings_.get();
    case kKRMVDocumentTypeBusinessCard: return businessCardSettings_.get();
    case kKRMVDocumentTypeReceipt: return receiptSettings_.get();
    case kKRMVDocumentTypePhotograph: return photographSettings_.get();
    default: return nullptr;
  }
}

int KRMVSettingsInfo::saveInfoPlist() {
  using kr::prefs::PrefsStatus;
  // Refused before anything is written, so an incomplete object cannot overwrite stored profiles.
  if (!scanMode_ || !commonSettings_ || !documentSettings_ || !businessCardSettings_ || !receiptSettings_ ||
      !photographSettings_)
    return static_cast<int>(PrefsStatus::ParamErr);

  // Taken afresh, as the login items may have changed since loading.
  numLaunchAtLogin_ = krmv::JudgeOrRemoveAppFromLaunchList(false) ? 1 : 0;

  QVariantMap entries;
  entries.insert(key(kKRMVKeyScanMode), static_cast<qlonglong>(*scanMode_));
  entries.insert(key(kKRMVKeyCommon), commonSettings_->dicCommonSettingsInfo());
  entries.insert(key(kKRMVKeyDocument), documentSettings_->dicDocumentTypeSettingsInfo());
  entries.insert(key(kKRMVKeyBusinessCard), businessCardSettings_->dicDocumentTypeSettingsInfo());
  entries.insert(key(kKRMVKeyReceipt), receiptSettings_->dicDocumentTypeSettingsInfo());
  entries.insert(key(kKRMVKeyPhotograph), photographSettings_->dicDocumentTypeSettingsInfo());
  entries.insert(key(kKRMVKeyLaunchAtStart), static_cast<qlonglong>(*numLaunchAtLogin_));
  if (wifiSettings_) {
    const QVariantMap wifi = wifiSettings_->dicWiFiSettingsInfo();
    // Leaving an empty value out of entries makes merge() remove the stored key, since
    // plugInKeys() lists it; the optional entries below work the same way. An emptied scanner list
    // thus clears kKRMVKeyWiFiEnabled.
    if (!wifi.isEmpty()) entries.insert(key(kKRMVKeyWiFi), wifi);
  }
  if (!windowFrame_.isNull()) entries.insert(key(kKRMVKeySettingWindowFrame), windowFrame_);
  if (!computerMacAdd_.isNull()) entries.insert(key(kKRMVKeyHostID), computerMacAdd_);
  if (portID_) entries.insert(key(kKRMVKeyPortID), static_cast<qlonglong>(*portID_));
  if (!arrWiFiEnabled_.isEmpty()) entries.insert(key(kKRMVKeyWiFiEnabled), arrWiFiEnabled_);

  // One whole-domain write under the domain's lock: the plug-in's keys that
  // are no longer set go, the built entries come in, and every key that other
  // programs and the manager keep there stays. A damaged domain holds nothing
  // to keep: it is replaced.
  PrefsStatus st = domain_.merge(entries, plugInKeys());
  if (st == PrefsStatus::Damaged) st = domain_.replace(entries);
  if (st != PrefsStatus::Ok) {
    krmv::KRMVNSLog("save the partner settings failed, status = %d", static_cast<int>(st));
    return static_cast<int>(st);
  }
  return 0;
}

// Adds or replaces by address, in memory only. With entries A, B and A again, adding a new A
// removes both old ones and leaves B, A.
void KRMVSettingsInfo::addArrWiFiEnabledItems(const QVariantMap& item) {
  if (item.isEmpty()) {
    krmv::KRMVNSLog("the arr wifi enable item dic is nil");
    return;
  }
  // An item without an address matches no other item.
  const QVariant mac = item.value(key(kKRMVKeyScannerMacAddress));
  // Walks backwards so that removeAt() does not shift entries still to be visited; qsizetype is
  // signed, so an empty list starts at -1 and ends at once.
  for (qsizetype i = arrWiFiEnabled_.size() - 1; mac.isValid() && i >= 0; --i) {
    const QVariant& e = arrWiFiEnabled_[i];
    if (isMap(e) && e.toMap().value(key(kKRMVKeyScannerMacAddress)) == mac) arrWiFiEnabled_.removeAt(i);
  }
  arrWiFiEnabled_.append(item);
}

void KRMVSettingsInfo::deleteArrWiFiEnabledItem(const QVariantMap& item) {
  if (item.isEmpty()) {
    krmv::KRMVNSLog("the arr wifi enable item dic is nil");
    return;
  }
  const QVariant mac = item.value(key(kKRMVKeyScannerMacAddress));
  if (!mac.isValid()) return;
  for (qsizetype i = 0; i < arrWiFiEnabled_.size(); ++i) {
    const QVariant found = arrWiFiEnabled_[i];
    if (!isMap(found) || found.toMap().value(key(kKRMVKeyScannerMacAddress)) != mac) continue;
    // Removes the first match by address and any entries equal to it as a whole, then stops, as
    // the loop's index no longer fits the shortened list.
    arrWiFiEnabled_.removeAll(found);
    return;
  }
}
