// The engine state rules: loading, initialising, recognising, freeing and
// unloading over the scripted stand-in engine library; the engine folder; the
// batch conversions; the log line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "KrSvcOCRTestSupport.h"
#include "KrTestSandbox.h"

namespace kr::test::ocr {
namespace {

using OCRStateTest = OCRFrameworkTest;

TEST_F(OCRStateTest, LoadingTwiceReturnsZeroWithoutReopening) {
  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  // The log shows the order of a full load: the mask is queried first, then family 1 and family 10
  // are loaded.
  EXPECT_EQ(script().calls, "M L1 L10 ");
  void* handle = state.g_pDLLModule;
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(resident("full", kKrSvcOCREngineLibrary));

  EXPECT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  // The single-language load shares the same loaded check, so it too returns 0 without touching
  // the engine.
  EXPECT_EQ(KrSvcOCRSingleLoadLibrary(&state, 5), 0);
  EXPECT_EQ(script().calls, "M L1 L10 ");
  EXPECT_EQ(state.g_pDLLModule, handle);
  EXPECT_EQ(state.bIsLoadLibrary, 1);
  EXPECT_EQ(state.iEngineIDMask, 5);

  // Sets the English flag, which the check after unloading needs.
  ASSERT_EQ(KrSvcOCRInitLibrary(&state, 5), 0);
  // One open, one close: once unloaded, the library is no longer mapped.
  EXPECT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);
  EXPECT_EQ(script().calls, "M L1 L10 I5 U ");
  EXPECT_EQ(state.g_pDLLModule, nullptr);
  EXPECT_EQ(state.bIsLoadLibrary, 0);
  EXPECT_EQ(state.bENGLISH_exist, 1);  // unloading leaves the engine flags as they are
  EXPECT_FALSE(resident("full", kKrSvcOCREngineLibrary));

  EXPECT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);  // not loaded: nothing to do
  EXPECT_EQ(script().calls, "M L1 L10 I5 U ");
  EXPECT_EQ(KrSvcOCRUnLoadLibrary(nullptr), 6);
}

// Either bit 0x1 or 0x4 counts as an analysis engine. The manager's load takes family 1 when one
// is present and then family 10; a client's load takes just the family of its language. With mask
// 0x2 and language 1 there is nothing to load, yet the result is 0 and the library stays open, so
// callers learn of the missing engine at init.
TEST_F(OCRStateTest, LoadsTheFamiliesTheMaskAndTheLanguageCallFor) {
  struct Case {
    const char* name;
    int32_t mask;
    std::optional<int32_t> clientLanguage;  // none: the manager's load of every family
    int16_t maskResult = 0, load1 = 0, load10 = 0;
    int32_t result = 0;
    const char* calls = "";
  };
  // An engine load result is passed on unchanged, so -2 comes back as -2 and not as 65534, and a
  // failing family 1 stops the load before family 10. A failing mask query is different: its own
  // code 2 is replaced by 6, the same as for mask 0.
  const Case cases[] = {
      {"manager, analysis bit 0x1", 0x1, {}, 0, 0, 0, 0, "M L1 L10 "},
      {"manager, analysis bit 0x4", 0x4, {}, 0, 0, 0, 0, "M L1 L10 "},
      {"manager, no analysis engine: English only", 0x2, {}, 0, 0, 0, 0, "M L10 "},
      {"client, Japanese without analysis engine: nothing loaded", 0x2, 1, 0, 0, 0, 0, "M "},
      {"client, language 4 of the analysis family", 0x4, 4, 0, 0, 0, 0, "M L1 "},
      {"client, English family", 0x5, 7, 0, 0, 0, 0, "M L10 "},
      {"mask cannot be read", 0x5, {}, 2, 0, 0, 6, "M "},
      {"mask 0", 0, {}, 0, 0, 0, 6, "M "},
      {"client, mask 0", 0, 5, 0, 0, 0, 6, "M "},
      {"manager, analysis family fails", 0x1, {}, 0, 9, 0, 9, "M L1 "},
      {"manager, English family fails (sign kept)", 0x5, {}, 0, 0, -2, -2, "M L1 L10 "},
      {"client, analysis family fails", 0x1, 1, 0, 3, 0, 3, "M L1 "},
      {"client, English family fails", 0x5, 5, 0, 0, 12, 12, "M L10 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetScript();
    script().mask = c.mask;
    script().maskResult = c.maskResult;
    script().loadResult[0] = c.load1;
    script().loadResult[1] = c.load10;
    // Starts each case unloaded; a state still marked loaded would return 0 at once and leave the
    // log empty.
    state = {};
    const int32_t r =
        c.clientLanguage ? KrSvcOCRSingleLoadLibrary(&state, *c.clientLanguage) : KrSvcOCRLoadLibrary(&state);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(script().calls, c.calls);
    const bool loaded = c.result == 0;
    EXPECT_EQ(state.bIsLoadLibrary, loaded ? 1 : 0);
    EXPECT_EQ(state.g_pDLLModule != nullptr, loaded);  // a failure closes the library
    EXPECT_EQ(resident("full", kKrSvcOCREngineLibrary), loaded);
    if (loaded) {
      // Must close before the next case, or its check for a resident library would see this one.
      EXPECT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);
    }
  }
}

// The message holds U+3000 before "==", not an ASCII blank, and the bytes have to match exactly.
// Result code 6 appears as eight hex digits.
TEST_F(OCRStateTest, MaskZeroIsLoggedWithItsIdeographicSpaceUnderTheLoadCall) {
  script().mask = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(KrSvcOCRLoadLibrary(&state), 6);
  const std::string err = testing::internal::GetCapturedStderr();
  // The text stops at "L" because the number after it is a source line of the framework and moves
  // with edits.
  EXPECT_NE(err.find("  KrSvcOCRLoadLibrary  L"), std::string::npos) << err;  // the public call's name
  EXPECT_NE(err.find("  0x00000006  GetEngineIDInUse\u3000== 0 error\n"), std::string::npos) << err;
}

enum class Op { Load, Single, Init, Recognise, Free, Unload };

// One call in a scripted sequence and the result it must give; the language is 0 where the
// operation takes none.
struct Step {
  Op op;
  int32_t language;  // for Single, Init and Recognise
  int32_t expect;
};

// Turns a table step into the matching framework call, so that a case can state a whole sequence
// as data.
int32_t run(_STRUCTOCRPARM* state, const KRSVC_PAGE_BITMAP* bitmap, const Step& s) {
  switch (s.op) {
    case Op::Load:
      return KrSvcOCRLoadLibrary(state);
    case Op::Single:
      return KrSvcOCRSingleLoadLibrary(state, s.language);
    case Op::Init:
      return KrSvcOCRInitLibrary(state, s.language);
    case Op::Free:
      return KrSvcOCRFreeLibrary(state);
    case Op::Unload:
      return KrSvcOCRUnLoadLibrary(state);
    case Op::Recognise: {
      tagPAGEOCRWORDRESULT* list = nullptr;
      const int32_t r = KrSvcOCRDoSearchablePDF(state, bitmap, s.language, 612, 792, &list);
      // A null state makes the framework free the list itself; passing the loaded state would add
      // "FR " to the log of each recognition.
      KrSvcOCRFreeResult(nullptr, &list);  // freed here, so the call log shows only the rules
      return r;
    }
  }
  // Reached by no Op; the value matches no expected result, so an enumerator added without a
  // branch here fails its step.
  return -999;
}

// Runs each sequence on a fresh state and compares every step's result, then the engine calls of
// the whole sequence. The log matters as much as the results: it tells a second init that returned
// 0 without calling the engine from one that called it again.
TEST_F(OCRStateTest, InitAndRecognitionFollowTheStateRules) {
  struct Case {
    const char* name;
    const char* scenario;
    int32_t mask;
    int16_t initResult;
    int16_t recogniseResult;
    std::vector<Step> steps;
    const char* calls;
  };
  // Without a load, init gives 6 and recognition -1; loaded but without the language's engine,
  // recognition gives 17778. Languages 5 and 7 share one engine, so init 5 then init 7 logs just
  // I5, and recognising 7 logs S7 before R7. The analysis family differs: a second init gives 6
  // until the engine is freed. A failing init returns 0 but leaves the flag clear, so the next
  // init calls the engine again and the log reads I5 I5.
  const Case cases[] = {
      {"before load",
       "full",
       0x5,
       0,
       0,
       {{Op::Init, 5, 6}, {Op::Init, 1, 6}, {Op::Recognise, 5, -1}, {Op::Recognise, 1, -1}, {Op::Free, 0, 6}},
       ""},
      {"loaded, before init",
       "full",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Recognise, 5, 17778}, {Op::Recognise, 1, 17778}},
       "M L1 L10 "},
      {"English family twice: 0 both times, one engine call",
       "full",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Init, 5, 0}, {Op::Init, 7, 0}, {Op::Recognise, 7, 0}, {Op::Recognise, 1, 17778}},
       "M L1 L10 I5 S7 R7 "},
      {"analysis family twice: 6 the second time",
       "full",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Init, 1, 0}, {Op::Init, 2, 6}, {Op::Recognise, 1, 0}},
       "M L1 L10 I1 S1 R1 "},
      {"analysis family again after freeing",
       "full",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Init, 1, 0}, {Op::Free, 0, 0}, {Op::Init, 3, 0}, {Op::Recognise, 3, 0}},
       "M L1 L10 I1 S1 F I3 S3 R3 "},
      {"a failing engine init still returns 0 and leaves the engine missing",
       "full",
       0x5,
       4,
       0,
       {{Op::Load, 0, 0}, {Op::Init, 5, 0}, {Op::Recognise, 5, 17778}, {Op::Init, 5, 0}},
       "M L1 L10 I5 I5 "},
      {"no analysis engine: client loads for Japanese, init 1 fails with 6",
       "full",
       0x2,
       0,
       0,
       {{Op::Single, 1, 0}, {Op::Init, 1, 6}, {Op::Recognise, 1, 17778}},
       "M "},
      {"the recognition result passes through, sign kept",
       "full",
       0x5,
       0,
       -5,
       {{Op::Load, 0, 0}, {Op::Init, 5, 0}, {Op::Recognise, 5, -5}},
       "M L1 L10 I5 S5 R5 "},
      {"after unloading, init asks for a load again",
       "full",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Unload, 0, 0}, {Op::Init, 5, 6}, {Op::Recognise, 5, -1}},
       "M L1 L10 U "},
      {"no engine library",
       "absent",
       0x5,
       0,
       0,
       {{Op::Load, 0, 16}, {Op::Single, 5, 16}, {Op::Init, 5, 6}, {Op::Recognise, 5, -1}},
       ""},
      {"LoadLibrary missing", "no-LoadLibrary", 0x5, 0, 0, {{Op::Load, 0, 17}, {Op::Single, 1, 17}}, ""},
      {"getEngineIDInUse missing", "no-getEngineIDInUse", 0x5, 0, 0, {{Op::Load, 0, 17}}, ""},
      {"InitEngine missing", "no-InitEngine", 0x5, 0, 0, {{Op::Load, 0, 0}, {Op::Init, 5, 17}}, "M L1 L10 "},
      {"SetLangAndEngine missing",
       "no-SetLangAndEngine",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Init, 5, 0}, {Op::Recognise, 5, 17}, {Op::Free, 0, 17}},
       "M L1 L10 I5 "},
      {"OCRDoSearchablePDF missing",
       "no-OCRDoSearchablePDF",
       0x5,
       0,
       0,
       {{Op::Load, 0, 0}, {Op::Init, 5, 0}, {Op::Recognise, 5, 17}},
       "M L1 L10 I5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetScript();
    // Has to precede the steps, since the framework looks up the engine folder when a step loads
    // the library.
    useScenario(c.scenario);
    script().mask = c.mask;
    script().initResult = c.initResult;
    script().recogniseResult = c.recogniseResult;
    state = {};
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(run(&state, &bitmap, c.steps[i]), c.steps[i].expect);
    }
    EXPECT_EQ(script().calls, c.calls);
    // Some sequences end unloaded or never load, so the unload is conditional.
    if (state.bIsLoadLibrary) {
      EXPECT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);
    }
    // Also covers loads that failed with 17: the library was opened before the lacking entry point
    // was noticed, and it must be closed again.
    EXPECT_FALSE(resident(c.scenario, kKrSvcOCREngineLibrary));
  }
}

// The first three calls use no state at all. The rest run on a loaded state with an initialised
// English engine, so each 6 is due to the one bad argument, and the empty log proves that the
// engine was not reached.
TEST_F(OCRStateTest, ArgumentsAreCheckedBeforeTheEngine) {
  tagPAGEOCRWORDRESULT* list = nullptr;
  EXPECT_EQ(KrSvcOCRLoadLibrary(nullptr), 6);
  EXPECT_EQ(KrSvcOCRSingleLoadLibrary(nullptr, 1), 6);
  EXPECT_EQ(KrSvcOCRInitLibrary(nullptr, 1), 6);
  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  ASSERT_EQ(KrSvcOCRInitLibrary(&state, 5), 0);
  resetScript();
  EXPECT_EQ(KrSvcOCRDoSearchablePDF(nullptr, &bitmap, 5, 1, 1, &list), 6);
  EXPECT_EQ(KrSvcOCRDoSearchablePDF(&state, nullptr, 5, 1, 1, &list), 6);
  EXPECT_EQ(KrSvcOCRDoSearchablePDF(&state, &bitmap, 5, 1, 1, nullptr), 6);
  // Loaded without a handle.
  _STRUCTOCRPARM noHandle = state;
  noHandle.g_pDLLModule = nullptr;
  EXPECT_EQ(KrSvcOCRDoSearchablePDF(&noHandle, &bitmap, 5, 1, 1, &list), 6);
  EXPECT_EQ(script().calls, "");
}

TEST_F(OCRStateTest, RecognitionHandsTheEngineTheBitmapAndPageSizeAndReturnsItsBoxes) {
  // The two characters 0xD83D and 0xDE00 are the halves of one surrogate pair, held in separate
  // records. They must come back as two records, neither joined nor dropped.
  tagPAGEOCRWORDRESULT a{}, b{};
  a.lLeft = -3, a.lTop = 4, a.lRight = 12, a.lBottom = 20, a.usChar = 0xD83D, a.dSize = 16.5;
  b.lLeft = 12, b.lTop = 4, b.lRight = 30, b.lBottom = 20, b.usChar = 0xDE00, b.nLineOrient = -1;
  // The engine links the boxes in this order, so a is expected at the head and b after it.
  script().boxes = {a, b};
  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  ASSERT_EQ(KrSvcOCRInitLibrary(&state, 1), 0);
  tagPAGEOCRWORDRESULT* list = nullptr;
  ASSERT_EQ(KrSvcOCRDoSearchablePDF(&state, &bitmap, 1, 595, 842, &list), 0);
  EXPECT_EQ(script().lastBitmap, &bitmap);
  // The page origin passed to the engine is 0, 0; width and height arrive as floats.
  EXPECT_EQ(script().lastX, 0.0f);
  EXPECT_EQ(script().lastY, 0.0f);
  EXPECT_EQ(script().lastWidth, 595.0f);
  EXPECT_EQ(script().lastHeight, 842.0f);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->pNext, nullptr);
  EXPECT_EQ(list->pNext->pNext, nullptr);
  EXPECT_EQ(list->lLeft, -3);
  EXPECT_EQ(list->lBottom, 20);
  EXPECT_EQ(list->usChar, 0xD83D);
  // Exact comparison is sound here, because 16.5 has an exact binary representation and is copied
  // without arithmetic.
  EXPECT_EQ(list->dSize, 16.5);
  EXPECT_EQ(list->pNext->usChar, 0xDE00);
  EXPECT_EQ(list->pNext->nLineOrient, -1);
  KrSvcOCRFreeResult(&state, &list);
  EXPECT_EQ(list, nullptr);
}

// Builds a list by prepending, so makeList(3) reads c, b, a, and makeList(0) is null. Records come
// from calloc because they are released with free, and the unset fields stay zero.
tagPAGEOCRWORDRESULT* makeList(int n) {
  tagPAGEOCRWORDRESULT* head = nullptr;
  for (int i = 0; i < n; ++i) {
    auto* r = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    r->usChar = static_cast<uint16_t>('a' + i);
    r->pNext = head;
    head = r;
  }
  return head;
}

// Leaks and double frees are caught by the sanitizers this suite runs under.
TEST_F(OCRStateTest, FreeResultUsesTheEnginesFreeOnlyWhenLoadedWithOne) {
  tagPAGEOCRWORDRESULT* list = makeList(3);
  KrSvcOCRFreeResult(nullptr, &list);  // no state: the framework frees
  EXPECT_EQ(list, nullptr);

  list = makeList(2);
  KrSvcOCRFreeResult(&state, &list);  // not loaded: the framework frees
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(script().calls, "");

  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  resetScript();
  list = makeList(2);
  KrSvcOCRFreeResult(&state, &list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(script().calls, "FR ");
  // A null list address is accepted even on a loaded state.
  KrSvcOCRFreeResult(&state, nullptr);
  ASSERT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);

  // The scenario changes only what the next load opens, so the "full" library has to be unloaded
  // first.
  useScenario("bare");  // an engine library without OCRFreeSearchPDFResult (and UnLoadLibrary)
  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  resetScript();
  list = makeList(2);
  KrSvcOCRFreeResult(&state, &list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);
  // Empty for both calls: neither the missing result free nor the missing unload hook left an
  // entry, yet the library is closed.
  EXPECT_EQ(script().calls, "");
  EXPECT_FALSE(resident("bare", kKrSvcOCREngineLibrary));
}

TEST_F(OCRStateTest, PlainFreesReleaseListsAndBlocksOfFirstRecords) {
  tagPAGEOCRWORDRESULT* list = makeList(4);
  _OCRFreeSearchPDFResult(&list);
  EXPECT_EQ(list, nullptr);
  // The list is already null here, so this repeats the free on an empty list.
  _OCRFreeSearchPDFResult(&list);
  _OCRFreeSearchPDFResult(nullptr);

  // Three lists whose first records lie one after another in one block.
  auto* block = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(3, sizeof(tagPAGEOCRWORDRESULT)));
  block[0].pNext = makeList(2);
  block[2].pNext = makeList(1);
  FreeResult(block, 3);
  // A null block is ignored even though the count says 2.
  FreeResult(nullptr, 2);
}

// Answers 0 both when the library is absent and when it lacks the entry point, so 0 does not tell
// the two apart. The resident check after each case shows that the temporary handle was closed.
TEST_F(OCRStateTest, EngineIDInUseOpensAndClosesItsOwnHandle) {
  struct Case {
    const char* scenario;
    int32_t mask;
    int16_t maskResult;
    int32_t expect;
  };
  const Case cases[] = {
      {"full", 0x6, 0, 0x6},
      {"full", 0x4, 1, 0x4},  // what the engine wrote, even when it reports a failure
      {"no-getEngineIDInUse", 0x5, 0, 0},
      {"absent", 0x5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    useScenario(c.scenario);
    script().mask = c.mask;
    script().maskResult = c.maskResult;
    EXPECT_EQ(KrSvcGetEngineIDInUse(), c.expect);
    EXPECT_FALSE(resident(c.scenario, kKrSvcOCREngineLibrary));
  }
  // Beside a state that holds the library: the state's handle stays usable.
  useScenario("full");
  script().mask = 0x6;
  script().maskResult = 0;
  // The dynamic loader counts references: the query opens a second one and closes it again, so the
  // library stays mapped for the state. The init afterwards proves that the stored handle still
  // works.
  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  EXPECT_EQ(KrSvcGetEngineIDInUse(), 0x6);
  EXPECT_TRUE(resident("full", kKrSvcOCREngineLibrary));
  EXPECT_EQ(KrSvcOCRInitLibrary(&state, 5), 0);
}

// The engine folder as a copy of the framework at `copy` sees it: the copy is
// loaded beside the framework this test links and asked directly.
std::string engineFolderOfCopy(const std::filesystem::path& copy) {
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    ADD_FAILURE() << dlerror();
    return {};
  }
  using FolderFn = std::string (*)();
  // The mangled name carries the libstdc++ cxx11 ABI tag of a function returning std::string; a
  // change to its name, namespace or parameters makes the lookup return null.
  auto folder = reinterpret_cast<FolderFn>(dlsym(handle, "_Z20KrSvcOCREngineFolderB5cxx11v"));
  EXPECT_NE(folder, nullptr);
  // The string is returned by value and owns its characters, so it outlives the dlclose that
  // follows.
  std::string result = folder ? folder() : std::string();
  dlclose(handle);
  return result;
}

// The order checked is KR_OCR_ENGINE_DIR, then IDR_DICT_DIR, then Lib next to the Frameworks
// folder that holds the framework, then the installed manager's Lib. An empty variable counts as
// unset.
TEST_F(OCRStateTest, EngineFolderIsTheSettingsElseLibBesideTheFrameworksFolderElseTheInstalledOne) {
  namespace fs = std::filesystem;
  // SetUp points this variable at a scenario, and it would win over the fallbacks tested here.
  unsetenv("KR_OCR_ENGINE_DIR");
  const fs::path folder = KrSvcOCREngineFolder();
  EXPECT_EQ(folder.filename(), "Lib");
  std::error_code ec;
  // Compares the directories themselves rather than their spelling, so a path through a link still
  // matches; the error code keeps a missing folder from throwing.
  EXPECT_TRUE(fs::equivalent(folder, kr::test::managerApp() / "Contents" / "Lib", ec)) << folder << " " << ec.message();
  EXPECT_TRUE(fs::exists(folder.parent_path() / "Frameworks" / "libKrSvcOCRFrmwk.so"));

  const std::string installed =
      std::string(KR_INSTALL_PREFIX) + "/Korrivan Mavlorin Edition/Korrivan Manager Mavlorin Edition.app/Contents/Lib";
  const fs::path framework = kr::test::managerApp() / "Contents" / "Frameworks" / "libKrSvcOCRFrmwk.so";
  // Copies of the framework: in a bundle's Frameworks folder with or without
  // a Lib folder beside it, and in a folder of another name beside a Lib.
  const fs::path root = kr::test::freshDir("framework-copies");
  const fs::path withLib = root / "WithLib.app" / "Contents";
  const fs::path withoutLib = root / "WithoutLib.app" / "Contents";
  const fs::path otherName = root / "Other";
  fs::create_directories(withLib / "Frameworks");
  fs::create_directories(withLib / "Lib");
  fs::create_directories(withoutLib / "Frameworks");
  fs::create_directories(otherName / "lib");
  // The Lib here is a decoy: the copy lies in "lib", not "Frameworks", so the installed folder is
  // expected although a Lib exists beside it.
  fs::create_directories(otherName / "Lib");
  for (const fs::path& dir : {withLib / "Frameworks", withoutLib / "Frameworks", otherName / "lib"}) {
    // Real copies are needed, because the loader recognises an already mapped file through a link
    // and would hand back the framework this test links.
    fs::copy_file(framework, dir / "libKrSvcOCRFrmwk.so");
  }

  struct Case {
    const char* name;
    const char* engineDir;  // KR_OCR_ENGINE_DIR; null: unset
    const char* dictDir;    // IDR_DICT_DIR; null: unset
    fs::path copy;          // empty: the framework this test links
    std::string expect;
  };
  const Case cases[] = {
      {"the setting first", "/somewhere/engines", "/client/engines", {}, "/somewhere/engines"},
      {"then the client's engine folder", nullptr, "/client/engines", {}, "/client/engines"},
      {"an empty setting is none", "", "/client/engines", {}, "/client/engines"},
      {"a copy takes the client's folder too", nullptr, "/client/engines",
       withLib / "Frameworks" / "libKrSvcOCRFrmwk.so", "/client/engines"},
      {"a copy with Lib beside its Frameworks", nullptr, "", withLib / "Frameworks" / "libKrSvcOCRFrmwk.so",
       (withLib / "Lib").string()},
      {"a copy without Lib: the installed manager's", nullptr, nullptr,
       withoutLib / "Frameworks" / "libKrSvcOCRFrmwk.so", installed},
      {"a copy outside a Frameworks folder: the installed manager's", nullptr, nullptr,
       otherName / "lib" / "libKrSvcOCRFrmwk.so", installed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set or removed in each case, so no value carries over from the case
    // before.
    for (const auto& [name, value] :
         {std::pair{"KR_OCR_ENGINE_DIR", c.engineDir}, std::pair{"IDR_DICT_DIR", c.dictDir}}) {
      // Null removes the variable, while "" sets it to an empty value, which the framework has to
      // treat the same way.
      value ? setenv(name, value, 1) : unsetenv(name);
    }
    // A loaded copy reads the same process environment, so the variables steer it as well.
    EXPECT_EQ(c.copy.empty() ? KrSvcOCREngineFolder() : engineFolderOfCopy(c.copy), c.expect);
  }
  // TearDown clears just the other variable, so a leftover here would redirect later tests.
  unsetenv("IDR_DICT_DIR");
}

// The two conversions differ: exec expects an initialised engine and answers 7 without one, while
// make initialises the engine itself. Make reports null arguments as 6, before it looks at the
// load state. Both need the library's SetExecPDF entry and give 17778 without it.
TEST_F(OCRStateTest, BatchConversionsCheckTheirEntryPointsAndPassArgumentsThrough) {
  EXPECT_EQ(KrSvcOCRCancelSearchablePDF(), 0);  // nothing saved yet
  EXPECT_EQ(script().calls, "");
  // The third argument is the language, hence no a3. Separate variables give each pointer its own
  // address, so a swapped pair would show.
  int a1 = 1, a2 = 2, a4 = 4, a5 = 5, a6 = 6, a7 = 7, a8 = 8;
  auto exec = [&](_STRUCTOCRPARM* s, int32_t language) {
    return KrSvcExecSearchPDFWithFileURLs(s, &a1, &a2, language, &a4, &a5, &a6, &a7, &a8);
  };
  auto make = [&](_STRUCTOCRPARM* s, int32_t language) {
    return KrSvcOCRMakeSearchablePDF(s, &a1, &a2, language, &a4, &a5, &a6, &a7, &a8);
  };

  EXPECT_EQ(exec(nullptr, 5), 7);
  EXPECT_EQ(exec(&state, 5), 7);  // not loaded
  EXPECT_EQ(KrSvcOCRMakeSearchablePDF(&state, nullptr, &a2, 5, &a4, &a5, &a6, &a7, &a8), 6);
  // A null in a late position is refused as well, not just the first pointer.
  EXPECT_EQ(KrSvcOCRMakeSearchablePDF(&state, &a1, &a2, 5, &a4, &a5, nullptr, &a7, &a8), 6);
  EXPECT_EQ(KrSvcOCRMakeSearchablePDF(&state, &a1, &a2, 5, &a4, &a5, &a6, &a7, nullptr), 6);
  EXPECT_EQ(make(&state, 5), 7);  // not loaded
  EXPECT_EQ(script().calls, "");

  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  resetScript();
  script().execResult = 3;
  script().setExecResult = 9;
  EXPECT_EQ(exec(&state, 5), 7);  // English engine not initialised; the cancel entry is saved first
  // Cancelling calls the saved SetExecPDF with 0, logged as "X0 ", and passes its result 9 back.
  EXPECT_EQ(KrSvcOCRCancelSearchablePDF(), 9);
  EXPECT_EQ(script().calls, "X0 ");
  resetScript();
  script().execResult = 3;
  ASSERT_EQ(KrSvcOCRInitLibrary(&state, 5), 0);
  EXPECT_EQ(exec(&state, 5), 3);
  EXPECT_EQ(script().calls, "I5 S5 E5 ");
  // The pointers in call order with the language left out; a4 therefore sits at index 2.
  void* const expected[7] = {&a1, &a2, &a4, &a5, &a6, &a7, &a8};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(script().lastExecArgs[i], expected[i]) << i;
  // The other conversion initialises the language's engine first.
  resetScript();
  // Only English was initialised so far, so I1 in the log comes from the conversion itself. The
  // result is 0 because the reset also cleared the 3 set for exec.
  EXPECT_EQ(make(&state, 1), 0);
  EXPECT_EQ(script().calls, "I1 S1 B1 ");
  ASSERT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);
  resetScript();
  // Calling a saved entry after its library was unmapped would jump into freed address space, so
  // unloading has to forget it.
  EXPECT_EQ(KrSvcOCRCancelSearchablePDF(), 0);  // the entry went with its library
  EXPECT_EQ(script().calls, "");

  useScenario("bare");  // no SetExecPDF
  ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
  ASSERT_EQ(KrSvcOCRInitLibrary(&state, 5), 0);
  // The English engine is ready, so the missing SetExecPDF is the sole cause of 17778.
  EXPECT_EQ(exec(&state, 5), 17778);
  EXPECT_EQ(make(&state, 5), 17778);
  _STRUCTOCRPARM noHandle = state;
  noHandle.g_pDLLModule = nullptr;
  EXPECT_EQ(exec(&noHandle, 5), 7);
}

// Needs no engine, so it runs without the fixture. The time changes from run to run, so it is
// parsed and range-checked, and the text around it is compared exactly.
TEST(KrSvcOCRLog, LineHasTheFrameworksFormat) {
  testing::internal::CaptureStderr();
  ConsoleLogPrint(42, "/src/deep/KrFile.cpp", "someFunction", 0x496E4572u, "a message");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string head = "[Korrivan Manager]\t";
  ASSERT_EQ(err.rfind(head, 0), 0u) << err;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  // %n stores how many characters were read and does not count as a conversion, hence 6 and not 7.
  // That count marks where the fixed tail begins.
  ASSERT_EQ(std::sscanf(err.c_str() + head.size(), "%d/%d/%d  %d:%d:%d%n", &y, &mo, &d, &h, &mi, &sec, &used), 6)
      << err;
  EXPECT_GE(y, 2000);
  // A second of 60 is allowed for a leap second.
  EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && sec <= 60) << err;
  // The path is cut to its last component, and the code is printed in lower case hex.
  EXPECT_EQ(err.substr(head.size() + static_cast<size_t>(used)),
            "  KrFile.cpp  someFunction  L42  0x496e4572  a message\n");
}

}  // namespace
}  // namespace kr::test::ocr
