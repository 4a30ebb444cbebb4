// The manager's page archive and the decoding of what the controller answers:
// the five keys in their order (raw), the archive read by the controller's
// page job (a missing page index reads 0), page results into a page entry
// (and what leaves it untouched), and the page-status answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KROCRTestSupport.h"
#include "KrKeyedArchive.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrSvcOCRFrmwkQt.h"
#include "OCRPDFPageObject.h"

namespace {

using kr::messages::KrAppleEvent;
namespace proto = kr::ocrproto;

// Comparable copy of one word record. The defaulted operator== compares all five members, so two
// lists are equal only when every character and every edge match in the same order. The record's
// dSize is not carried over and so not compared.
struct Box {
  uint16_t ch;
  int32_t left, top, right, bottom;
  bool operator==(const Box&) const = default;
};

// A malloc'd chain of the boxes (the framework's records).
tagPAGEOCRWORDRESULT* makeWords(const std::vector<Box>& boxes) {
  // Walks the vector from its end and puts each new record in front of the chain, so the finished
  // chain has the vector's order. An empty vector gives a null chain.
  tagPAGEOCRWORDRESULT* head = nullptr;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    // calloc clears the fields that are not set below, so they hold no stray values when the chain
    // is turned into data.
    auto* r = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    r->lLeft = it->left;
    r->lTop = it->top;
    r->lRight = it->right;
    r->lBottom = it->bottom;
    r->usChar = it->ch;
    // The size is the box height, so 'P' with top 20 and bottom 32 gets 12.
    r->dSize = it->bottom - it->top;
    r->pNext = head;
    head = r;
  }
  return head;
}

// Follows pNext until null. A null list gives an empty vector, so a missing result fails the
// comparison with kWords instead of crashing the test.
std::vector<Box> boxesOf(const tagPAGEOCRWORDRESULT* list) {
  std::vector<Box> out;
  for (; list; list = list->pNext) out.push_back({list->usChar, list->lLeft, list->lTop, list->lRight, list->lBottom});
  return out;
}

// The last two entries are the UTF-16 halves of one character, U+1F600. usChar holds 16 bits, so
// such a character needs two records, and both carry the same box. The decoding must keep them
// apart and in this order.
const std::vector<Box> kWords = {{'P', 10, 20, 18, 32}, {' ', 18, 20, 22, 32}, {0xD83D, 22, 20, 34, 32},
                                 {0xDE00, 22, 20, 34, 32}};

// Serialises kWords and frees the chain before returning, so the caller owns nothing but the byte
// array. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
QByteArray ocrResultData() {
  tagPAGEOCRWORDRESULT* words = makeWords(kWords);
  QByteArray data;
  EXPECT_EQ(KrSvcOCRGetDataFromResult(&data, words), 0);
  KrSvcOCRFreeResult(nullptr, &words);
  return data;
}

QByteArray markerData(const QStringList& texts) {
  QByteArray data;
  EXPECT_EQ(proto::encodeMarkerResult(texts, &data), kr::archive::kArchiveOk);
  return data;
}

// A page result archive with the given top-level keys.
KrAppleEvent resultEvent(const QVariantMap& keys) {
  // No sender is set on the event: the tests hand it straight to receiveAndDecodeData, not through
  // the handlers that compare the sender with the controller.
  QByteArray data;
  EXPECT_EQ(kr::archive::archive(keys, &data), kr::archive::kArchiveOk);
  KrAppleEvent e(proto::kClassController, proto::kEventPageResult);
  e.setParam(proto::kKeyPageArchive, data);
  return e;
}

// Baseline in which both parts succeeded: both error keys are 0 and both data keys are filled. A
// test that needs a failure changes single keys of the returned map and leaves the rest valid.
QVariantMap fullResult(int32_t fileIndex) {
  return {{"FILEINDEX", fileIndex},
          {"MARKERRESULT", markerData({"first mark", "second"})},
          {"OCRRESULT", ocrResultData()},
          {"MARKERERR", 0},
          {"SEARCHABLEERR", 0},
          {"OCRPROCESSTIME", 120},
          {"MAXPROCESSNUM", 2}};
}

class OCRDecode : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test gets its own installed
  // controller.
  kr::ocrtest::InstalledScanController installed;
  KROCRProcess& ocr() { return installed.ocr(); }
};

// ----- the manager's page archive ----------------------------------------------------------

TEST(OCRPageArchive, HoldsExactlyTheManagersFiveKeysInTheirOrder) {
  // The page index is left at its default, and the archive must still contain it, as 0.
  KROCRPageArchiveInfo info;
  info.markerFlag = 2;
  info.searchable = true;
  info.path = QStringLiteral("/tmp/ResultFiles/page 1.pdf");
  info.fileIndex = 7;
  const QByteArray data = KROCRProcess::encodeData(info);

  QVariantMap values;
  // QVariantMap sorts its keys, so the order in which they were written is visible only through
  // this separate list.
  QStringList order;
  ASSERT_EQ(kr::archive::unarchive(data, &values, {}, &order), kr::archive::kArchiveOk);
  EXPECT_EQ(order, (QStringList{"FILEINDEX", "PDFPATH", "SEARCHABLEFLG", "MARKERFLG", "PAGEINDEX"}));
  EXPECT_EQ(values.value("FILEINDEX").toInt(), 7);
  EXPECT_EQ(values.value("PDFPATH").toString(), info.path);
  // toBool() would also accept a number, so the stored type is checked on its own.
  EXPECT_EQ(values.value("SEARCHABLEFLG").typeId(), QMetaType::Bool);
  EXPECT_TRUE(values.value("SEARCHABLEFLG").toBool());
  EXPECT_EQ(values.value("MARKERFLG").toInt(), 2);
  EXPECT_EQ(values.value("PAGEINDEX").toInt(), 0);
}

// Takes the manager's bytes through the controller's own reader, which shows that both sides agree
// on the key names and types. The archive has no result keys, so the data must read as empty and
// the errors, time and state as 0.
TEST(OCRPageArchive, IsReadByTheControllersPageJobWithoutResults) {
  KROCRPageArchiveInfo info;
  info.markerFlag = 1;
  info.searchable = true;
  info.path = QStringLiteral("/r/one.pdf");
  info.fileIndex = 3;
  const OCRPDFPageObject job = OCRPDFPageObject::initWithData(KROCRProcess::encodeData(info));
  EXPECT_TRUE(job.bInitDataFlg());
  EXPECT_EQ(job.nFileIndex(), 3);
  EXPECT_EQ(job.pdfPath(), info.path);
  EXPECT_EQ(job.nPageIndex(), 0);
  EXPECT_EQ(job.nMarkerOCR(), 1);
  EXPECT_TRUE(job.bSearchable());
  EXPECT_TRUE(job.dataOCRResult().isEmpty());
  EXPECT_TRUE(job.dataOCRMarkerResult().isEmpty());
  EXPECT_EQ(job.nMarkerErr(), 0);
  EXPECT_EQ(job.nSearchableErr(), 0);
  EXPECT_EQ(job.iOCRProcessTime(), 0);
  EXPECT_EQ(job.nOCRState(), 0);
}

TEST(OCRPageArchive, WithoutItsPageIndexReadsPageZero) {
  KROCRPageArchiveInfo info;
  info.fileIndex = 4;
  info.path = QStringLiteral("/r/four.pdf");
  // Makes the variant by unpacking a real archive, taking out one key and packing it again, so the
  // other four keys stay as encodeData wrote them.
  QVariantMap keys;
  ASSERT_EQ(kr::archive::unarchive(KROCRProcess::encodeData(info), &keys), kr::archive::kArchiveOk);
  // remove() returns how many keys it took out. Requiring 1 proves that the key was there,
  // otherwise the test could pass without testing anything.
  ASSERT_EQ(keys.remove("PAGEINDEX"), 1);
  QByteArray withoutPage;
  ASSERT_EQ(kr::archive::archive(keys, &withoutPage), kr::archive::kArchiveOk);
  const OCRPDFPageObject job = OCRPDFPageObject::initWithData(withoutPage);
  EXPECT_TRUE(job.bInitDataFlg());
  EXPECT_EQ(job.nFileIndex(), 4);
  EXPECT_EQ(job.nPageIndex(), 0) << "a missing key reads 0, not the job's default";
}

// ----- page results ------------------------------------------------------------------------

TEST_F(OCRDecode, APageResultFillsTheRecordAndSetsDone) {
  const KrAppleEvent event = resultEvent(fullResult(5));
  KR_OCR_PAGE_INFO info;
  // ASSERT ends the test here on failure, since the lines below read what the call has filled in.
  ASSERT_EQ(ocr().receiveAndDecodeData(&event, &info), 0);
  EXPECT_EQ(info.nFileIndex, 5);
  EXPECT_EQ(info.nOCRTime, 120);
  EXPECT_TRUE(info.isDone());
  ASSERT_TRUE(info.arrMarker.has_value());
  EXPECT_EQ(*info.arrMarker, (QStringList{"first mark", "second"}));
  EXPECT_EQ(boxesOf(info.pOCRResult), kWords);
  // MAXPROCESSNUM goes to the KROCRProcess object, while the other values go to the record passed
  // in.
  EXPECT_EQ(ocr().maxOCRProcessNumber(), 2);
  EXPECT_EQ(ocr().ocrTotalTime(), 0) << "the searchable-PDF thread adds the times";
  // The decoded chain is left in the record, and the test frees it once the comparison is done.
  KrSvcOCRFreeResult(nullptr, &info.pOCRResult);
}

// The archive comes from the controller's own page job instead of a hand-made map, so a key name
// that differs between writer and reader would show up here. The error values are not set and the
// job's defaults must count as success.
TEST_F(OCRDecode, AResultFromTheControllersPageJobArchiveIsRead) {
  OCRPDFPageObject job;
  job.setNFileIndex(2);
  job.setPdfPath(QStringLiteral("/r/two.pdf"));
  job.setNPageIndex(0);
  job.setDataOCRResult(ocrResultData());
  job.setDataOCRMarkerResult(markerData({"mark"}));
  job.setIOCRProcessTime(33);
  job.setIMAXProcessNum(4);
  KrAppleEvent e(proto::kClassController, proto::kEventPageResult);
  e.setParam(proto::kKeyPageArchive, job.encodeData());
  KR_OCR_PAGE_INFO info;
  ASSERT_EQ(ocr().receiveAndDecodeData(&e, &info), 0);
  EXPECT_EQ(info.nFileIndex, 2);
  EXPECT_EQ(info.nOCRTime, 33);
  // Compares two optionals, so a missing marker list fails the check without being dereferenced.
  EXPECT_EQ(info.arrMarker, std::optional<QStringList>(QStringList{"mark"}));
  EXPECT_EQ(boxesOf(info.pOCRResult), kWords);
  EXPECT_EQ(ocr().maxOCRProcessNumber(), 4);
  KrSvcOCRFreeResult(nullptr, &info.pOCRResult);
}

TEST_F(OCRDecode, AFailedPartGivesNoResultsOfThatPart) {
  struct Case {
    const char* name;
    int32_t markerErr, searchableErr;
    bool markers, words;
  };
  // Any nonzero error counts, whatever its sign: 0x80000002 becomes the negative -2147483646 as
  // int32_t, and 17778 is positive. Each error drops only its own part, although the data of both
  // parts is in the archive.
  const Case cases[] = {
      {"marker failed", static_cast<int32_t>(0x80000002u), 0, false, true},
      {"recognition failed", 0, static_cast<int32_t>(0x80000003u), true, false},
      {"both failed", 17778, 6, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap keys = fullResult(1);
    keys["MARKERERR"] = c.markerErr;
    keys["SEARCHABLEERR"] = c.searchableErr;
    const KrAppleEvent event = resultEvent(keys);
    KR_OCR_PAGE_INFO info;
    ASSERT_EQ(ocr().receiveAndDecodeData(&event, &info), 0);
    EXPECT_EQ(info.arrMarker.has_value(), c.markers);
    EXPECT_EQ(info.pOCRResult != nullptr, c.words);
    // The page is done even when both parts failed, so nobody keeps waiting for a page that has
    // already been answered.
    EXPECT_TRUE(info.isDone());
    // In the rows without words the pointer is null here, so the freeing function must accept an
    // empty list.
    KrSvcOCRFreeResult(nullptr, &info.pOCRResult);
  }
}

TEST_F(OCRDecode, AResultWithoutItsArchiveLeavesTheRecordUntouched) {
  KrAppleEvent noArchive(proto::kClassController, proto::kEventPageResult);
  // Each variant starts as a copy of the event without parameters and differs from it in one
  // point: data of length 0, a string instead of bytes, or bytes that start like a binary property
  // list but do not hold one.
  KrAppleEvent emptyArchive = noArchive;
  emptyArchive.setParam(proto::kKeyPageArchive, QByteArray());
  KrAppleEvent notData = noArchive;
  notData.setParam(proto::kKeyPageArchive, QStringLiteral("FILEINDEX"));
  KrAppleEvent garbage = noArchive;
  garbage.setParam(proto::kKeyPageArchive, QByteArray("bplist00 not really"));
  struct Case {
    const char* name;
    const KrAppleEvent* event;
  };
  for (const Case& c : {Case{"no 'ocpo'", &noArchive}, Case{"empty data", &emptyArchive},
                        Case{"not data", &notData}, Case{"not an archive", &garbage}, Case{"no event", nullptr}}) {
    SCOPED_TRACE(c.name);
    KR_OCR_PAGE_INFO info;
    // Values other than those of a fresh result, so that any write into the record before the
    // archive was accepted would be noticed.
    info.nFileIndex = 9;
    info.nOCRTime = 4;
    EXPECT_EQ(ocr().receiveAndDecodeData(c.event, &info), -50);
    EXPECT_EQ(info.nFileIndex, 9);
    EXPECT_EQ(info.nOCRTime, 4);
    EXPECT_FALSE(info.isDone());
    EXPECT_FALSE(info.arrMarker.has_value());
  }
  EXPECT_EQ(ocr().receiveAndDecodeData(&noArchive, nullptr), -50);
  // None of the refused events may have changed the object's own state either.
  EXPECT_EQ(ocr().maxOCRProcessNumber(), 0);
}

// ----- page-status answers -----------------------------------------------------------------

KrAppleEvent statusReply(std::optional<int32_t> status, const QVariantMap* page = nullptr) {
  // The two parameters are independent of each other: an unset status leaves out the answer, and a
  // null page leaves out the archive. That allows a reply that says "delivered" but carries no
  // page.
  KrAppleEvent reply;
  if (status) {
    QByteArray answer;
    EXPECT_EQ(proto::encodePageStatusAnswer(*status, &answer), kr::archive::kArchiveOk);
    reply.setParam(proto::kKeyPageStatusAnswer, answer);
  }
  if (page) {
    QByteArray data;
    EXPECT_EQ(kr::archive::archive(*page, &data), kr::archive::kArchiveOk);
    reply.setParam(proto::kKeyPageArchive, data);
  }
  return reply;
}

TEST_F(OCRDecode, PageStatusAnswersWaitTakeTheResultOrGiveThePageUp) {
  // The entry below waits for file index 2. This archive matches it, the next one carries 3 and
  // must not be used for it.
  const QVariantMap samePage = fullResult(2);
  const QVariantMap otherPage = fullResult(3);
  struct Case {
    const char* name;
    std::optional<int32_t> status;
    const QVariantMap* page;
    bool done, results;
  };
  // Statuses 0, 1 and 2 keep the page waiting, and with 2 an attached archive is ignored. With 3
  // the archive decides: index 2 fills the entry, index 3 leaves it waiting, and no archive gives
  // it up. Anything else ends the wait without results.
  const Case cases[] = {
      {"0 queued", 0, nullptr, false, false},
      {"1 at a client", 1, nullptr, false, false},
      {"2 waiting for earlier pages", 2, &samePage, false, false},
      {"3 delivered, this page", 3, &samePage, true, true},
      {"3 delivered, another page", 3, &otherPage, false, false},
      {"3 without the page archive", 3, nullptr, true, false},
      {"-2 no server", -2, nullptr, true, false},
      {"-3 no request", -3, nullptr, true, false},
      {"an unknown value", 42, nullptr, true, false},
      {"no 'opsk'", std::nullopt, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KR_OCR_PAGE_INFO entry;
    entry.nFileIndex = 2;
    // The attached archive carries a time of 120, so a 0 after the call shows that the field was
    // left alone.
    entry.nOCRTime = 0;
    const KrAppleEvent reply = statusReply(c.status, c.page);
    // The call returns 0 in every row, also when the page is given up, so the outcome has to be
    // read from the entry.
    EXPECT_EQ(ocr().decodeDataForPageStatus(&reply, &entry), 0);
    EXPECT_EQ(entry.isDone(), c.done);
    EXPECT_EQ(entry.pOCRResult != nullptr, c.results);
    EXPECT_EQ(entry.arrMarker.has_value(), c.results);
    if (c.results) {
      EXPECT_EQ(boxesOf(entry.pOCRResult), kWords);
      EXPECT_EQ(entry.nOCRTime, 0) << "the time of a status answer is not taken";
    }
    KrSvcOCRFreeResult(nullptr, &entry.pOCRResult);
  }
  KR_OCR_PAGE_INFO entry;
  EXPECT_EQ(ocr().decodeDataForPageStatus(nullptr, &entry), 0);
  EXPECT_TRUE(entry.isDone()) << "no reply at all gives the page up";
}

}  // namespace
