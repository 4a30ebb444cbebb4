// The hub's OCR engine set-up and engine check over the real OCR framework
// and engine library, with a private Tesseract data folder, and the hub's
// scan status codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KRCommonLanguage.h"
#include "KRCommonOCRState.h"
#include "KRSearchablePDFTestSupport.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrPrefs.h"
#include "KrSvcOCRFrmwk.h"

namespace fs = std::filesystem;

namespace {

using kr::test::OCRTestHub;
using kr::test::KRWindowTestPlugIn;

// Only eng.traineddata is linked from here. The link is made even if that file is absent, so a
// missing pack shows up later and not at the link step.
const fs::path kSystemTessdata = "/usr/share/tesseract-ocr/5/tessdata";

// The partner common settings with "PDFLagOcr" (none: removed).
void setPartnerLanguage(const std::optional<QVariant>& language) {
  kr::prefs::KrPrefsDomain domain(QString::fromLatin1(kr::test::kOCRTestBundleId));
  // The whole "Common" value is rewritten on every call, so leaving the key out is what removes a
  // language set by an earlier case.
  QVariantMap common{{"Continue Scan", 0}};
  if (language) common.insert(QStringLiteral("PDFLagOcr"), *language);
  // A failed ASSERT leaves this helper only; the calling test runs on.
  ASSERT_EQ(domain.setValue(QStringLiteral("Common"), common), kr::prefs::PrefsStatus::Ok);
}

// The engine state lives in the global g_StructOCRParam, so every test starts and ends with it
// zeroed. The library stays unloaded until a test calls loadEnglishOnly.
class KROCREngineSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::test::useOCRTestBundle();
    scan.install();
    g_StructOCRParam = {};
  }
  void TearDown() override {
    // Unload before the struct is zeroed: zeroing first would wipe the flag that says a library is
    // still loaded.
    if (g_StructOCRParam.bIsLoadLibrary) KrSvcOCRUnLoadLibrary(&g_StructOCRParam);
    g_StructOCRParam = {};
    unsetenv("KR_TESSDATA");
  }
  // Loads the staged engine library over a data folder holding only the English pack.
  void loadEnglishOnly() {
    const fs::path dir = kr::test::freshDir("tessdata");
    fs::create_symlink(kSystemTessdata / "eng.traineddata", dir / "eng.traineddata");
    // Set before the library is loaded, and unset in TearDown so that no later test inherits the
    // folder.
    setenv("KR_TESSDATA", dir.c_str(), 1);
    ASSERT_EQ(KrSvcOCRLoadLibrary(&g_StructOCRParam), 0) << KrSvcOCREngineFolder();
    ASSERT_EQ(g_StructOCRParam.bIsLoadLibrary, 1);
  }

  // Declared before the hub, so it is constructed first and outlives it.
  kr::test::KrFakeScanController scan;
  OCRTestHub hub;
};

}  // namespace

TEST(KROCREngineRules, LanguageIdsAndEngineMasks) {
  // Numbers outside 0 to 14 (here 15, -1 and 99) fall back to 10, the id of language 1.
  const std::pair<int, int> ids[] = {{0, 1},   {1, 10},  {2, 12},  {3, 11},  {4, 13},  {5, 14},
                                     {6, 2},   {7, 3},   {8, 4},   {9, 16},  {10, 15}, {11, 18},
                                     {12, 19}, {13, 20}, {14, 21}, {15, 10}, {-1, 10}, {99, 10}};
  for (const auto& [language, id] : ids) EXPECT_EQ(OCRLanguageIDForLanguage(language), id) << language;

  // The mask holds one bit per engine. Language 0 passes with 0x1 or 0x4 but not 0x2; language 1
  // needs 0x2, so 0x5 gives 151 while 0x7 satisfies language 2. A negative language behaves like
  // language 1, and an empty mask gives 151 even for a known language.
  const struct {
    int language;
    int32_t mask;
    uint32_t result;
  } checks[] = {
      {0, 0x1, 0},   {0, 0x4, 0},   {0, 0x2, 151}, {6, 0x4, 0},   {7, 0x1, 0},   {8, 0x2, 151},
      {1, 0x2, 0},   {1, 0x5, 151}, {2, 0x7, 0},   {-3, 0x2, 0},  {-3, 0x1, 151}, {1, 0, 151},
      {0, 0, 151},   {14, 0x2, 0},
  };
  for (const auto& c : checks)
    EXPECT_EQ(KRUIController::checkOCREngineForLanguage(c.language, c.mask), c.result)
        << "language " << c.language << " mask " << c.mask;
}

TEST_F(KROCREngineSetup, TheEngineCheckReadsTheInstalledPacksOnlyWhileTheLibraryIsLoaded) {
  // Not loaded: the mask counts as 0 and no language has its engine.
  setPartnerLanguage(QVariant(1));
  EXPECT_EQ(hub.checkOCREngineExistWithExtAppConfig(nullptr), 151u);

  loadEnglishOnly();
  // With the English pack alone the results match mask 0x2 in the rules test: 1, 2 and -1 pass, 0
  // and 8 give 151. The setting may also be text, as "12" is.
  const struct {
    QVariant language;
    uint32_t result;
  } cases[] = {{1, 0}, {0, 151}, {8, 151}, {2, 0}, {QStringLiteral("12"), 0}, {-1, 0}};
  for (const auto& c : cases) {
    setPartnerLanguage(c.language);
    EXPECT_EQ(hub.checkOCREngineExistWithExtAppConfig(nullptr), c.result) << c.language.toString().toStdString();
  }
}

TEST_F(KROCREngineSetup, InitOCREnginMapsThePartnerLanguage) {
  // The library is not loaded: initialising succeeds without an engine and the id is kept.
  const struct {
    std::optional<QVariant> language;
    int id;
  } cases[] = {{QVariant(0), 1}, {QVariant(5), 14}, {QVariant(14), 21}, {QVariant(QStringLiteral("3")), 11},
               {QVariant(-4), 10}, {QVariant(1), 10}};
  for (const auto& c : cases) {
    // Cases -4 and 1 both expect 10, so without this reset the last could pass on the id left by
    // the one before.
    hub.m_iLastOCRLanguage = 0;
    setPartnerLanguage(c.language);
    EXPECT_EQ(hub.initOCREngin(), 0u);
    EXPECT_EQ(hub.getLastOCRLanguages(), c.id) << c.language->toString().toStdString();
  }

  // Without the setting the system language decides (the first of "AppleLanguages").
  kr::prefs::KrPrefsDomain global(QStringLiteral(".GlobalPreferences"));
  ASSERT_EQ(global.setValue(QStringLiteral("AppleLanguages"), QVariantList{"ja", "en"}), kr::prefs::PrefsStatus::Ok);
  setPartnerLanguage(std::nullopt);
  // The loop left 10 here. Clearing it shows that the 1 expected below, the id of language 0,
  // really comes from "ja".
  hub.m_iLastOCRLanguage = 0;
  EXPECT_EQ(hub.initOCREngin(), 0u);
  EXPECT_EQ(hub.getLastOCRLanguages(), 1);
}

TEST_F(KROCREngineSetup, InitOCREnginInitialisesTheEngineOnceAndForgetsAFailure) {
  loadEnglishOnly();
  setPartnerLanguage(QVariant(1));
  ASSERT_EQ(hub.initOCREngin(), 0u);
  EXPECT_EQ(hub.getLastOCRLanguages(), 10);
  EXPECT_EQ(g_StructOCRParam.bENGLISH_exist, 1);

  // The same language again touches no engine.
  g_StructOCRParam.bENGLISH_exist = 0;
  // The flag cleared above is a marker: initialising the engine again would set it back to 1.
  EXPECT_EQ(hub.initOCREngin(), 0u);
  EXPECT_EQ(g_StructOCRParam.bENGLISH_exist, 0);
  // Put back so that the struct matches the loaded engine again before the failing call.
  g_StructOCRParam.bENGLISH_exist = 1;

  // Japanese without its pack: the engine's error, and no language is kept.
  setPartnerLanguage(QVariant(0));
  EXPECT_NE(hub.initOCREngin(), 0u);
  // Neither the old 10 nor the id 1 of the failed language may stay, since a kept id would make a
  // later call for that language look already done.
  EXPECT_EQ(hub.getLastOCRLanguages(), 0);
}

// ----- the scan status codes --------------------------------------------------------------------

TEST_F(KROCREngineSetup, ScanStatusCodesShowThePageCountAndStartTheViewer) {
  KRWindowTestPlugIn plugIn;
  hub.m_mavlorinBundle = &plugIn;
  scan.m_u32PageCnt = 6;
  // The same code acts differently by state: "udss" sends the page count while scanning but
  // launches the viewer when idle, and "ussc" launches only when the pick pane flag is 0.
  const struct {
    bool scanning;
    const char* code;
    uint8_t pickPane;
    bool appLaunched, extApp;
    bool sends, launches;
  } cases[] = {
      {true, "udss", 0, false, false, true, false},  {true, "ussc", 0, false, false, true, true},
      {true, "ussc", 1, false, false, true, false},  {true, "krih", 0, false, false, false, true},
      {true, "kras", 0, false, false, false, false}, {true, "krsc", 0, false, false, false, false},
      {false, "udss", 0, false, false, false, true}, {false, "kras", 0, true, false, false, false},
      {false, "krso", 0, false, true, false, false}, {false, "krcs", 1, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.scanning ? "scanning " : "idle ") << c.code << " pick pane "
                                    << int{c.pickPane} << " launched " << c.appLaunched << " ext " << c.extApp);
    plugIn.clear();
    // The counters add up over calls, so they restart for each case.
    hub.dockIconUpdates = hub.viewerLaunches = 0;
    hub.m_bIsScanning = c.scanning;
    hub.m_bPickPane = c.pickPane;
    hub.m_bAppLaunched = c.appLaunched;
    scan.m_bExtAppScan = c.extApp;
    uint32_t code = 0;
    ASSERT_TRUE(kr::fourCCFromString(c.code, &code));
    hub.doUpdateScanStatus(code);
    // Fatal on a mismatch, because the first entry is read next.
    ASSERT_EQ(plugIn.progress().size(), c.sends ? 1u : 0u);
    if (c.sends) {
      EXPECT_EQ(plugIn.progress()[0].mode, 0);
      EXPECT_EQ(plugIn.progress()[0].info, (QVariantMap{{"Scanning page num", 6}}));
    }
    EXPECT_EQ(hub.viewerLaunches, c.launches ? 1 : 0);
    // The Dock icon is refreshed once per code, even for those that neither send nor launch, such
    // as "kras".
    EXPECT_EQ(hub.dockIconUpdates, 1);
  }
  // The plug-in is a local that dies before the fixture's hub, so the hub must not keep its
  // address.
  hub.m_mavlorinBundle = nullptr;
}

TEST_F(KROCREngineSetup, AfterTheViewerLaunchedTheManagerComesToTheFrontOnce) {
  hub.m_bPickPane = 1;
  hub.m_bAppLaunched = true;
  hub.m_bAppFrontSet = false;
  hub.doUpdateScanStatus(kr::fourCC("kras"));
  EXPECT_EQ(hub.frontRequests, 1);
  EXPECT_TRUE(hub.m_bAppFrontSet);
  // m_bAppFrontSet is now true and holds back a second request, so the count stays at 1.
  hub.doUpdateScanStatus(kr::fourCC("kras"));
  EXPECT_EQ(hub.frontRequests, 1);

  // With the latch cleared but the viewer not launched there is still no request: both conditions
  // are needed.
  hub.m_bAppLaunched = false;
  hub.m_bAppFrontSet = false;
  hub.doUpdateScanStatus(kr::fourCC("kras"));
  EXPECT_EQ(hub.frontRequests, 1);
}
