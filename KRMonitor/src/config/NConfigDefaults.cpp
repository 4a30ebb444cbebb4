// Defaults: the profile defaults of a device type, the reset of a settings
// set, and the reset of "Resolutions".
#include "KRAppGlobals.h"
#include "KRCommonOCR.h"
#include "KRCommonPaths.h"
#include "KRConfigDefaultProfiles.h"
#include "KRConfigInternal.h"
#include "KRLogGlobals.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// Either bit is enough: a mask of 4 or 5 gives true, a mask of 2 gives false.
bool analysisEngineInstalled() { return (g_StructOCRParam.iEngineIDMask & (1 | 4)) != 0; }

// "PDFLagOcr": the OCR language of the interface language.
long defaultOcrLanguage() {
  // This test comes first, so LANG_ID has no influence on the result while the flag is off.
  if (!g_bIsEnglishLanguageVersion) return 1;
  switch (LANG_ID) {
    case 1: return 12;
    case 2: return 11;
    case 3: return 13;
    case 6: return 14;
    case 8: return 15;
    // The one language whose default depends on the engine; without it the value is the same 10 as
    // in the default case.
    case 11: return analysisEngineInstalled() ? 1 : 10;
    case 19: return 3;
    case 23: return 4;
    case 32: return 16;
    case 33: return 2;
    default: return 10;
  }
}

void put(QVariantMap* d, unsigned long k, long value) { d->insert(KRConfigKeyString(static_cast<long>(k)), number(value)); }

}  // namespace

namespace kr::config {

// Clears the dictionary before anything can fail, so no old value survives and a failure to get
// the home folder leaves it empty. Anything the caller wants beside the profile defaults must be
// inserted after this call.
int profileDefaults(unsigned char deviceType, QVariantMap* d) {
  d->clear();
  QString home;
  if (CreateUserHomeFolderPath(&home) != 0 || home.isEmpty()) return kKRConfigFailed;
  put(d, 0, 0);
  put(d, 1, 0);
  d->insert(KRConfigKeyString(kind::SaveFolder), home + QLatin1String("/") + QLatin1String("Pictures"));
  put(d, 3, 1);
  d->insert(KRConfigKeyString(kind::FileNameHead), fileNameNoTitle());
  put(d, 5, 3);
  put(d, 6, 1);
  put(d, 7, KRConfigDefaultResolutions(deviceType));
  put(d, 8, 1);
  put(d, 9, 1);
  put(d, 10, 0);
  put(d, 11, 0);
  put(d, 12, 1);
  // Device types 0 to 9 get 1; higher ones, such as the overhead type 40, get 0.
  put(d, 13, deviceType < 10 ? 1 : 0);
  // The result is 0 in a single case: LANG_ID is 11 and no engine is installed.
  put(d, 14, (analysisEngineInstalled() || LANG_ID != 11) ? 1 : 0);
  put(d, 15, 0);
  put(d, 16, 0);
  put(d, 17, 0);
  put(d, 18, 1);
  put(d, 19, 0);
  put(d, 20, 1);
  put(d, 21, 0);
  put(d, 22, 1);
  put(d, 23, 0);
  put(d, 24, 1);
  put(d, 25, defaultOcrLanguage());
  put(d, 26, 1);
  put(d, 27, 1);
  put(d, 28, 0);
  put(d, 29, 0);
  put(d, 30, 0);
  put(d, 31, 1);
  put(d, 32, 2);
  put(d, 33, 3);
  put(d, 34, 0);
  put(d, 35, 1);
  put(d, 36, 1);
  put(d, 37, 1);
  put(d, 38, 0);
  d->insert(KRConfigKeyString(kind::SettingName), QStringLiteral("Default"));
  put(d, 41, 0);

  // Starts at 0 so that a rebuild which finds no viewer ends in the NonViewer branch.
  short viewer = 0;
  // The predefined list belongs to the ordinary set, whatever dictionary is being filled, so
  // callers hold the write lock even for a dictionary of their own.
  const int rc = lists().rebuildPredefinedApps(gPropertyListFenx, &viewer);
  if (viewer > 0)
    put(d, kind::ApplicationID, viewer);
  else
    put(d, kind::NonViewer, 1);
  // A failed rebuild is reported only now, with the defaults already in the dictionary.
  return rc;
}

// Fills the set in a fixed order: profile defaults first, because they clear the map, then the
// top-level kinds, the values kept from the domain, and last the quick-launch dictionary.
int resetSet(QVariantMap* set, QVariantMap* ordinary, unsigned char deviceType, bool recovery) {
  if (const int rc = profileDefaults(deviceType, set)) return rc;
  NConfigMethods::SetPredefPPListConfig(deviceType);

  static constexpr struct {
    unsigned long kind;
    long value;
  } kTopLevel[] = {
      {50, 1},   {51, -1},  {52, -1},  {60, 0},   {61, 1},   {62, 0},  {63, 0},  {79, 1},
      {44, 0},   {80, 1},   {81, 240}, {64, 1},   {53, 788}, {54, 450}, {55, 389}, {56, 287},
      {57, 0},   {58, -1},  {59, -1},  {45, 0},   {46, 0},   {47, 0},  {49, 0},
  };
  // These kinds go into the set alone; the quick-launch dictionary below gets just the profile
  // defaults.
  for (const auto& t : kTopLevel) put(set, t.kind, t.value);

  if (recovery) {
    QVariantMap domain;
    readDomain(&domain);
    const QString listKey = KRConfigKeyString(kind::ExtensionAppList);
    const QVariant stored = domain.value(listKey);
    // Without an ordinary set the list is skipped, while the index below is still carried over.
    if (ordinary && stored.isValid()) {
      if (isRegisterByExtApp()) {
        ordinary->insert(listKey, stored);
      } else if (isArray(stored)) {
        const QVariant filtered = lists().filterExtensionAppList(stored);
        // When the filter gives no valid value, the stored list is taken unfiltered.
        ordinary->insert(listKey, filtered.isValid() ? filtered : stored);
      }
    }
    const QString externKey = KRConfigKeyString(kind::ExternAppIndex);
    // The index was lost when the set was cleared; a domain without it adds no key.
    if (domain.contains(externKey)) set->insert(externKey, domain.value(externKey));
    createDefaultProfiles();
  }

  QVariantMap pickpane;
  const int rc = profileDefaults(deviceType, &pickpane);
  set->insert(KRConfigKeyString(kind::PickpaneSettings), pickpane);
  return rc;
}

}  // namespace kr::config

int NConfigMethods::ResetConfig(unsigned char deviceType, QVariantMap* dictionary) {
  if (!dictionary) return kKRConfigFailed;
  WriteGuard guard;
  return profileDefaults(deviceType, dictionary);
}

int NConfigMethods::ResetConfig(unsigned char deviceType) {
  WriteGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  return resetSet(gPropertyList, gPropertyListFenx, deviceType, gbNeedAddDefaultSetting != 0);
}

int NConfigMethods::ResetResolutions(unsigned char deviceType) {
  WriteGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  // One value serves both the top level and the quick-launch dictionary, which keeps the two
  // equal.
  const long value = KRConfigDefaultResolutions(deviceType);
  put(gPropertyList, kind::Resolutions, value);
  const QString ppKey = KRConfigKeyString(kind::PickpaneSettings);
  const QVariant pp = gPropertyList->value(ppKey);
  if (!isDictionary(pp)) return kKRConfigFailed;
  QVariantMap copy = pp.toMap();
  put(&copy, kind::Resolutions, value);
  // toMap gave a copy, so the changed dictionary has to be put back under its key.
  gPropertyList->insert(ppKey, copy);
  saveCheckAll();
  return 0;
}
