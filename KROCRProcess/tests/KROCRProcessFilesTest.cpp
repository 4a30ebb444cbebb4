// The OCR client's job decisions and helpers: whether a job needs the
// controller, the keyword budget, the creator of a searchable file from its
// one-page PDFs, freeing the page entries, the searchable-PDF thread's start,
// the reset of a job's state and the manager's engine initialisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRCommonOCRState.h"
#include "KROCRProcessTestSeam.h"
#include "KROCRSearchableThreadTestSeam.h"
#include "KROCRTestSupport.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

namespace {

using kr::ocrtest::ConsoleCapture;

// ----- job decisions -------------------------------------------------------------------------

TEST(OCRJobDecision, TheControllerIsNeededForSearchablePDFsOrForMarkerOCRWhereItApplies) {
  // One row of settings with the expected answers. In these rows the job answer needs file format
  // 1 plus either the searchable switch or marker OCR. Marker OCR counts only with its switch at
  // exactly 1, card mode off, colour mode 1 or 2, and a model other than 20, 21 and 40.
  struct Case {
    const char* name;
    int fileFormat, searchable, marker, cardMode, colorMode;
    uint8_t hardware;
    bool job, page1, page2;  // checkIsDoOCR(), checkIsDoOCR(1), checkIsDoOCR(2)
  };
  // The answer for page 1 follows the searchable switch alone. The JPEG row shows the difference:
  // the job answer is false but page 1 is true. Page 2 is false throughout. In the "overrides"
  // row, card mode, colour mode and model would each rule out marker OCR, yet the searchable
  // switch still gives true.
  const Case cases[] = {
      {"nothing asked", 1, 0, 0, 0, 1, 16, false, false, false},
      {"searchable PDF", 1, 1, 0, 0, 1, 16, true, true, false},
      {"searchable, JPEG job", 2, 1, 0, 0, 1, 16, false, true, false},
      {"searchable overrides card mode and model", 1, 1, 1, 1, 3, 40, true, true, false},
      {"marker OCR", 1, 0, 1, 0, 1, 16, true, false, false},
      {"marker OCR, JPEG job", 2, 0, 1, 0, 1, 16, false, false, false},
      {"marker OCR in card mode", 1, 0, 1, 1, 1, 16, false, false, false},
      {"marker OCR, colour mode 3", 1, 0, 1, 0, 3, 16, false, false, false},
      {"marker OCR, colour mode 4", 1, 0, 1, 0, 4, 16, false, false, false},
      {"marker OCR, colour mode 2", 1, 0, 1, 0, 2, 16, true, false, false},
      {"marker OCR on model 20", 1, 0, 1, 0, 1, 20, false, false, false},
      {"marker OCR on model 21", 1, 0, 1, 0, 1, 21, false, false, false},
      {"marker OCR on model 40", 1, 0, 1, 0, 1, 40, false, false, false},
      {"marker OCR on model 30", 1, 0, 1, 0, 1, 30, true, false, false},
      {"marker switch 2 is not on", 1, 0, 2, 0, 1, 16, false, false, false},
  };
  // One controller serves all rows, so each row sets every setting the decision is tested with. A
  // value that was left out would carry over from the row before.
  kr::ocrtest::InstalledScanController installed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRScanningSettingForKRCrop& s = installed.sc().m_ScanningSettingForKRCrop;
    s.iFileFormat = c.fileFormat;
    s.iIsDoSearchablePDF = c.searchable;
    s.iIsDoMarkerOCR = c.marker;
    s.iCardMode = c.cardMode;
    s.iColorMode = c.colorMode;
    installed.sc().setHardwareType(c.hardware);
    EXPECT_EQ(installed.ocr().checkIsDoOCR(), c.job);
    EXPECT_EQ(installed.ocr().checkIsDoOCR(1), c.page1);
    EXPECT_EQ(installed.ocr().checkIsDoOCR(2), c.page2);
  }
}

// Every value is first moved away from its cleared state, so a field that the reset forgets is
// noticed.
TEST(OCRJobState, ResetClearsTheJobStateButKeepsTheTotalTimeAndTheMaximum) {
  kr::ocrtest::InstalledScanController installed;
  KROCRProcess& ocr = installed.ocr();
  KROCRProcessTestAccess::setProcessID(ocr, 4321);
  ocr.setOCRProcessIsLaunch(true);
  ocr.setOCRProcessErrorCode(148);
  ocr.setOCRProcessThreadActive(true);
  ocr.setOCRCanceledMode(2);
  ocr.setOCRControllerCancelFileIndex(3);
  ocr.setOcrTotalTime(900);
  g_nCurPDFIndex.store(2);  // the last job's announced files
  ocr.resetOCRProcessParameter();
  EXPECT_EQ(ocr.getProcessID(), 0);
  EXPECT_FALSE(ocr.getOCRProcessIsLaunch());
  EXPECT_EQ(ocr.getOCRProcessErrorCode(), 0u);
  EXPECT_FALSE(ocr.getOCRProcessThreadActive());
  EXPECT_EQ(ocr.getOCRCanceledMode(), 0);
  EXPECT_EQ(ocr.getOCRControllerCancelFileIndex(), 0);
  EXPECT_EQ(g_nCurPDFIndex.load(), 0);
  // The total must still be 900: the reset leaves this sum alone.
  EXPECT_EQ(ocr.ocrTotalTime(), 900);
}

// ----- keywords ------------------------------------------------------------------------------

TEST(OCRKeywords, MarkerTextsFillTheKeywordsWithinTheirBudget) {
  // `used` is the length already spent before the call and `length` the expected one after it. The
  // lengths count characters without separators, and the limit shown by the rows is 255.
  struct Case {
    const char* name;
    int used;
    QStringList markers;
    QStringList keywords;
    int length;
  };
  // First row: "ab" takes 252 to 254, which leaves room for one character, so "cd" becomes "c" and
  // the length 255. In the third row "ab" reaches 255 exactly, and "cd" is dropped instead of
  // being added as an empty text. The three Japanese characters count as 3, from 10 to 13, not as
  // their UTF-8 bytes.
  const Case cases[] = {
      {"the last one cut to the budget", 252, {"  ab  ", "cd"}, {"ab", "c"}, 255},
      {"both fit", 250, {"  ab  ", "cd"}, {"ab", "cd"}, 254},
      {"exactly the budget ends the list", 253, {"ab", "cd"}, {"ab"}, 255},
      {"cut at the first text", 254, {"xyz", "more"}, {"x"}, 255},
      {"blank texts are skipped", 0, {"", " \t\n", "word\r\n"}, {"word"}, 4},
      {"an ideographic space is trimmed too", 10, {QString::fromUtf16(u"\u3000見出し\u3000")}, {"見出し"}, 13},
      {"no texts", 7, {}, {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A keyword that is already there must stay in front. Its own length is not counted: with
    // `used` 0 the result is 4, for "word" alone.
    QStringList keywords{"earlier"};
    int length = c.used;
    KROCRProcess::trimmingAndAppendPDFKey(&keywords, c.markers, &length);
    EXPECT_EQ(keywords, QStringList{"earlier"} + c.keywords);
    EXPECT_EQ(length, c.length);
  }
}

// ----- the creator of a searchable file -------------------------------------------------------

// A one-page PDF with `creator` as its creator (none when empty).
std::string onePagePDF(const std::string& name, const std::string& creator) {
  const std::filesystem::path file = kr::test::freshDir("pdf") / name;
  KrSvcPDFDocRef doc = nullptr;
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(file.string(), &doc), 0);
  // 8 by 8 pixels at one bit each need 8 bytes.
  const std::vector<uint8_t> bits(8 * 8 / 8, 0x0F);
  KrSvcPDFImageRef image = nullptr;
  EXPECT_EQ(KrSvcPDFCreateImageFromBitmap(bits.data(), 8, 8, 1, 1, {255, 0}, &image), 0);
  EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, image, {0, 0, 72, 72}, 0, 0), 0);
  // Without a creator the attribute is not written at all, instead of being written as an empty
  // text.
  if (!creator.empty()) {
    EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, creator), 0);
  }
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  // Released only after saving, so the image is valid for as long as the document may need it.
  KrSvcPDFReleaseImage(image);
  return file.string();
}

// The calls build on one string, so their order matters: each expected value contains what the
// calls before it have added.
TEST(OCRCreator, TheModelPartOfEachPagesCreatorIsAppendedOnce) {
  const QString gorsk = QString::fromStdString(onePagePDF("gorsk.pdf", "Korrivan Manager #KR-G16"));
  const QString other = QString::fromStdString(onePagePDF("other.pdf", "Other Scanner Tool"));
  const QString none = QString::fromStdString(onePagePDF("none.pdf", ""));

  QString creator = QStringLiteral("Korrivan Manager");
  KROCRProcess::redoPDFCreator(gorsk, &creator);
  EXPECT_EQ(creator, QStringLiteral("Korrivan Manager #KR-G16"));
  KROCRProcess::redoPDFCreator(gorsk, &creator);
  EXPECT_EQ(creator, QStringLiteral("Korrivan Manager #KR-G16")) << "a model already named is not added again";
  // This creator lacks "Korrivan Manager", so there is no part to cut off. The whole text is
  // appended, with no space in between.
  KROCRProcess::redoPDFCreator(other, &creator);
  EXPECT_EQ(creator, QStringLiteral("Korrivan Manager #KR-G16Other Scanner Tool"))
      << "a creator without the product name is taken whole";
  // A page without a creator and a file that does not exist both leave the string as it is.
  KROCRProcess::redoPDFCreator(none, &creator);
  KROCRProcess::redoPDFCreator(QStringLiteral("/no/such/file.pdf"), &creator);
  EXPECT_EQ(creator, QStringLiteral("Korrivan Manager #KR-G16Other Scanner Tool"));

  // The capture starts only now, so output of the calls above cannot satisfy the check for the
  // failure line.
  ConsoleCapture console;
  KROCRProcess::redoPDFCreator(QString(), &creator);
  KROCRProcess::redoPDFCreator(gorsk, nullptr);
  EXPECT_TRUE(console.contains("RedoPDFCreatorForOCR fail")) << console.text();
  EXPECT_EQ(creator, QStringLiteral("Korrivan Manager #KR-G16Other Scanner Tool"));
}

// ----- page entries --------------------------------------------------------------------------

TEST(OCRPageEntries, ReleaseFreesEveryEntryWithItsResults) {
  kr::ocrtest::InstalledScanController installed;
  installed.addEntries(3);
  for (int i = 1; i <= 3; ++i) {
    KR_OCR_PAGE_INFO& e = installed.entry(i);
    e.arrMarker = QStringList{QStringLiteral("m%1").arg(i)};
    // calloc leaves pNext null, so each entry owns a list of exactly one record and the walk that
    // frees it ends there.
    auto* word = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    word->usChar = 'a';
    e.pOCRResult = word;
    e.markDone();
  }
  KROCRProcess::releaseStructPDFOCRInfo(installed.sc().m_arrPDFInfoForOCR);
  EXPECT_TRUE(installed.sc().m_arrPDFInfoForOCR.empty());
  // The lock is free again (the leak checker sees whether the records were freed).
  ASSERT_TRUE(g_OCRResultLock->try_lock());
  // try_lock took the lock when it succeeded, so it has to be given back before the list is
  // released again.
  g_OCRResultLock->unlock();
  // Releasing a list that is already empty must be harmless.
  KROCRProcess::releaseStructPDFOCRInfo(installed.sc().m_arrPDFInfoForOCR);
  EXPECT_TRUE(installed.sc().m_arrPDFInfoForOCR.empty());
}

// ----- the searchable-PDF thread -------------------------------------------------------------

TEST(OCRThreadStart, TheThreadStartsOrEachFailedStepIsReported) {
  kr::ocrtest::InstalledScanController installed;
  // With the finish flag set and no pages the thread ends at once.
  installed.sc().m_bCreatePDFThreadFinish.store(true);
  EXPECT_EQ(installed.ocr().createPDFForOCRThread(), 0u);
  // The first thread has to be gone before the failure cases: they expect a clear thread flag, and
  // test seams must not change while a thread runs. The 20000 ms are only an upper limit.
  ASSERT_TRUE(KRWaitForSearchableThreadForTesting(installed.ocr(), 20000));
  struct Case {
    int step;
    const char* text;
  };
  // `step` selects which of the three preparations fails. All three return the same code
  // 0xD0010006, so only the text in the console line tells them apart.
  for (const Case& c : {Case{1, "init_thread_attr"}, Case{2, "Set thread cancel type"}, Case{3, "Create thread"}}) {
    SCOPED_TRACE(c.text);
    // A new capture for every step, so that the line of the step before cannot satisfy the checks.
    ConsoleCapture console;
    KRSetOCRThreadFailureForTesting(c.step);
    EXPECT_EQ(installed.ocr().createPDFForOCRThread(), 0xD0010006u);
    // Switched off right after the call, so that later thread starts in this process are not made
    // to fail.
    KRSetOCRThreadFailureForTesting(0);
    EXPECT_FALSE(installed.ocr().getOCRProcessThreadActive()) << "no thread, no flag";
    EXPECT_TRUE(console.contains("0xd0010006")) << console.text();
    EXPECT_TRUE(console.contains(c.text)) << console.text();
    // The line names the source KROCRProcess/KROCRProcess by its base name.
    EXPECT_TRUE(console.contains("  KROCRProcess  createPDFForOCRThread  L")) << console.text();
  }
}

// ----- the manager's engine ------------------------------------------------------------------

TEST(OCREngineInit, InitialisesOnlyALoadedLibraryAndReportsAFailure) {
  // The parameters are a global of the whole process, so they are saved here and put back at the
  // end for the tests that follow.
  const _STRUCTOCRPARM saved = g_StructOCRParam;
  // Clears everything, including bIsLoadLibrary. In this state initEngine must return 0 and print
  // nothing.
  g_StructOCRParam = {};
  {
    // The block ends this capture before the second one starts.
    ConsoleCapture console;
    EXPECT_EQ(initEngine(0, 1, 1), 0);
    EXPECT_EQ(console.text(), "");
  }
  // Loaded, but no engine library can be opened from an empty engine folder.
  setenv("KR_OCR_ENGINE_DIR", kr::test::freshDir("engines").c_str(), 1);
  // The environment variable points to an empty folder, so the result does not depend on engines
  // installed on the machine. With the flag set, initEngine now really tries to initialise.
  g_StructOCRParam.bIsLoadLibrary = 1;
  ConsoleCapture console;
  // The code is kept because the console line must name the same number that the caller receives.
  // Its exact value is left open, only 0 is ruled out.
  const int rc = initEngine(0, 1, 1);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(console.contains("[KrSvcOCRInitLibrary]:Initial Engine failed return error code " + std::to_string(rc)))
      << console.text();
  // The checks above are EXPECT, so a failed one does not skip this clean-up.
  unsetenv("KR_OCR_ENGINE_DIR");
  g_StructOCRParam = saved;
}

}  // namespace
