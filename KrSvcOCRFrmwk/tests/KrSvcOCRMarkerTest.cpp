// Marker OCR over the scripted stand-in marker library: the result codes,
// what reaches the library, and the reader that splits its text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KrSvcOCRFrmwkQt.h"
#include "KrSvcOCRTestSupport.h"

namespace kr::test::ocr {
namespace {

// Widens each char32_t unchanged, so the markers 0xFFFE and 0xFFFF and lone surrogates reach the
// reader as raw 32-bit values. No terminator is added: the reader has only the reported length to
// stop at.
std::vector<uint32_t> values(std::u32string_view text) { return {text.begin(), text.end()}; }

class OCRMarkerTest : public OCRFrameworkTest {
 protected:
  // What one mark() call left behind; list is the caller's list after the call, so entries put in
  // beforehand show whether it was appended to or replaced.
  struct Run {
    int32_t result;
    QStringList list;
    std::string out;  // standard output during the call
  };

  // Loads the engines and initialises English (5) and the analysis family (1).
  void loadAndInit() {
    ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
    ASSERT_EQ(KrSvcOCRInitLibrary(&state, 5), 0);
    ASSERT_EQ(KrSvcOCRInitLibrary(&state, 1), 0);
    // Drops the load and init entries, so the call log afterwards starts with the marker call
    // under test. Script values must therefore be set after this helper, not before it.
    resetScript();
  }

  // Takes the list by value, so each call works on its own copy. The capture is ended inside the
  // return expression, after the call, because a second capture cannot start while one is open.
  Run mark(int32_t language, QStringList list = {}, KRSVC_MARKER_OPTIONS options = {}, int16_t mode = 0) {
    testing::internal::CaptureStdout();
    const int32_t r = KrSvcOCRDoMarkerOCR(&state, &bitmap, language, options, mode, &list);
    return {r, list, testing::internal::GetCapturedStdout()};
  }
};

TEST_F(OCRMarkerTest, ResultCodesAndTheErrorLine) {
  struct Case {
    const char* name;
    const char* scenario;
    bool load;  // load and initialise English and the analysis family
    int32_t language;
    int16_t initResult, markerResult;
    bool withText;
    int32_t result;
    const char* calls;
  };
  // In the call log MI opens the session, MO recognises, MF frees the text and ME ends the
  // session. A failing MI is followed by nothing, while a failing MO still runs MF and ME: with
  // marker result 5 and text the log is "MI1 MO MF ME " and 5 is returned. Without text there is
  // no MF. Code 16 stands for no library, 17 for a lacking entry point.
  const Case cases[] = {
      {"not loaded", "full", false, 5, 0, 0, false, 6, ""},
      {"English engine not initialised", "full", false, 7, 0, 0, false, 6, ""},
      {"analysis engine not initialised", "full", false, 2, 0, 0, false, 6, ""},
      {"no marker library", "bare", true, 5, 0, 0, false, 16, ""},
      {"qormkocr_OCRInit missing", "no-qormkocr_OCRInit", true, 5, 0, 0, false, 17, ""},
      {"qormkocr_OCREnd missing", "no-qormkocr_OCREnd", true, 5, 0, 0, false, 17, ""},
      {"qormkocr_MarkerOCR2 missing", "no-qormkocr_MarkerOCR2", true, 5, 0, 0, false, 17, ""},
      {"qormkocr_FreeResultData missing", "no-qormkocr_FreeResultData", true, 5, 0, 0, false, 17, ""},
      {"session init fails: its result passes through", "full", true, 5, -1, 0, false, -1, "MI5 "},
      {"recognition fails: text freed, session ended", "full", true, 1, 0, 5, true, 5, "MI1 MO MF ME "},
      {"no marked text", "full", true, 5, 0, 0, false, 0, "MI5 MO ME "},
      {"marked text", "full", true, 5, 0, 0, true, 0, "MI5 MO MF ME "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useScenario(c.scenario);
    // Unloading leaves the engine flags set, so without this a later case would inherit
    // initialised engines from an earlier one.
    state = {};
    if (c.load) {
      loadAndInit();
    } else if (c.language != 5) {
      // Loaded, with only the other family's engine initialised.
      ASSERT_EQ(KrSvcOCRLoadLibrary(&state), 0);
      // Language 7 needs the English family, so 1 is initialised; language 2 needs the analysis
      // family, so 5 is. The 6 thus comes from the wrong family, not from an unloaded library.
      ASSERT_EQ(KrSvcOCRInitLibrary(&state, c.language == 7 ? 1 : 5), 0);
      resetScript();
    }
    script().markerInitResult = c.initResult;
    script().markerResult = c.markerResult;
    if (c.withText) {
      script().markerCount = 1;
      // 0xFFFE closes the item, so this buffer of five values yields the single string "word".
      script().markerText = values(U"word\uFFFE");
    }
    const Run run = mark(c.language, {"kept"});
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(script().calls, c.calls);
    EXPECT_EQ(run.out, c.result == 0 ? "" : "ERROR\n");
    // "kept" must survive in front of new strings. The case with marker result 5 has text too, but
    // a failed recognition adds none of it.
    EXPECT_EQ(run.list, (c.result == 0 && c.withText ? QStringList{"kept", "word"} : QStringList{"kept"}));
    TearDown();  // closes the process-wide marker library before the next scenario
    // TearDown removed the scenario variable, and the fixture calls it once more after the loop,
    // so the pair is balanced here.
    SetUp();
  }
}

TEST_F(OCRMarkerTest, MissingArgumentsGiveSix) {
  // With both engines ready, a 6 below can come only from the null argument.
  loadAndInit();
  QStringList list;
  testing::internal::CaptureStdout();
  EXPECT_EQ(KrSvcOCRDoMarkerOCR(nullptr, &bitmap, 5, {}, 0, &list), 6);
  EXPECT_EQ(KrSvcOCRDoMarkerOCR(&state, nullptr, 5, {}, 0, &list), 6);
  EXPECT_EQ(KrSvcOCRDoMarkerOCR(&state, &bitmap, 5, {}, 0, nullptr), 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR\nERROR\nERROR\n");
  EXPECT_EQ(script().calls, "");
}

TEST_F(OCRMarkerTest, HandsTheLibraryTheBitmapLanguageModeAndOptions) {
  loadAndInit();
  const Run run = mark(1, {}, {2, 7, -3}, 1);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(script().calls, "MI1 MO ME ");
  EXPECT_EQ(script().lastBitmap, &bitmap);
  const std::vector<int32_t> args(script().lastMarkerArgs, script().lastMarkerArgs + 6);
  // The two leading zeros are fixed arguments, then comes mode 1, then the three option fields in
  // order; -3 shows that the sign survives.
  EXPECT_EQ(args, (std::vector<int32_t>{0, 0, 1, 2, 7, -3}));

  // The library stays open for the process: a second call opens nothing new.
  EXPECT_TRUE(resident("full", kKrSvcOCRMarkerLibrary));
  EXPECT_EQ(mark(5).result, 0);
  // Unloading the state closes it.
  ASSERT_EQ(KrSvcOCRUnLoadLibrary(&state), 0);
  EXPECT_FALSE(resident("full", kKrSvcOCRMarkerLibrary));
}

// A comma followed by a blank separates strings, 0xFFFE ends an item, and line feed and 0xFFFF are
// skipped. The length wins over the count: in "one", end, "twoX" with length 7, values 0 to 6 are
// read, so X at index 7 stays out although three items were announced. With length 2, "a, b" keeps
// its comma, since the blank lies outside.
TEST_F(OCRMarkerTest, SplitsItemsIntoStringsAndNeverReadsPastTheText) {
  struct Case {
    const char* name;
    int32_t count;
    std::u32string text;
    std::optional<int32_t> length;  // lTextLength when it is shorter than the buffer
    QStringList expect;
  };
  // 'X' marks values past lTextLength: none may turn up.
  const Case cases[] = {
      {"two words in one item", 1, U"a, b\uFFFE", {}, {"a", "b"}},
      {"line feed dropped", 1, U"Mar\nker\uFFFE", {}, {"Marker"}},
      {"0xFFFF skipped", 1, U"hi\uFFFFgh\uFFFE", {}, {"high"}},
      {"two items", 2, U"one\uFFFEtwo\uFFFE", {}, {"one", "two"}},
      {"the count limits the items read", 1, U"one\uFFFEtwo\uFFFE", {}, {"one"}},
      {"comma without a blank is text", 1, U"a,b\uFFFE", {}, {"a,b"}},
      {"empty strings are not appended", 2, U", , a, \uFFFE\uFFFE", {}, {"a"}},
      {"Japanese, a surrogate pair", 1, U"日本, \xD83D\xDE00\uFFFE", {}, {"日本", QString::fromUtf16(u"\U0001F600")}},
      {"one character from the low 16 bits", 1, std::u32string{0x10041, 0xFFFE}, {}, {"A"}},
      {"no item end: the text's end ends it", 1, U"abc", {}, {"abc"}},
      {"values past the length are not read", 1, U"abcXX\uFFFE", 3, {"abc"}},
      {"a count above the items stops at the length", 3, U"one\uFFFEtwoX\uFFFE", 7, {"one", "two"}},
      {"a comma at the text's end looks no further", 1, U"a, b\uFFFE", 2, {"a,"}},
      {"count 0 reads nothing", 0, U"a\uFFFE", {}, {}},
      {"a count without text reads nothing", 2, U"", {}, {}},
      {"a negative length reads nothing", 1, U"abc\uFFFE", -4, {}},
  };
  loadAndInit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetScript();
    script().markerCount = c.count;
    script().markerText = values(c.text);
    if (c.length) script().markerTextLength = *c.length;
    const Run run = mark(5, {"kept"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.list, QStringList{"kept"} + c.expect);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace kr::test::ocr
