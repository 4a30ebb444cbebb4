// The page job and its archive, for the controller's and the client's variants.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <limits>

#include "KrKeyedArchive.h"
#include "KrOCRProtocol.h"
#include "KrOCRTestArchives.h"
#include "OCRPDFPageObject.h"

using kr::ocrproto::test::managerPageArchive;
using kr::ocrproto::test::topKeys;
using Variant = OCRPDFPageObject::Variant;

namespace {

// The page index of a job that was never filled from an archive. It differs from 0, which is what
// a missing key reads as.
constexpr int32_t kDefaultPage = std::numeric_limits<int32_t>::max();

// A job with every field away from its default.
OCRPDFPageObject busyJob(Variant variant, bool withResults) {
  // The state, counters and send time are set although the archive has no keys for them, so that
  // the round trip can show they stay behind.
  OCRPDFPageObject job(variant);
  job.setNFileIndex(7);
  job.setPdfPath(QStringLiteral("/tmp/Result Files/päge 7.pdf"));
  job.setNPageIndex(0);
  job.setNOCRState(2);
  if (withResults) {
    job.setDataOCRResult(QByteArray("ocr words", 9));
    // The length is given because the data starts with a zero byte: 1 + 7 = 8 bytes. Without it
    // the text would end at once and the result would count as none.
    job.setDataOCRMarkerResult(QByteArray("\0markers", 8));
  }
  job.setNMarkerOCR(2);
  job.setBSearchable(true);
  job.setNMarkerErr(static_cast<int32_t>(0x80000002u));
  job.setNSearchableErr(-5);
  job.setNRetryCounts(1);
  job.setNHangupCounts(1);
  job.setNSendTime(123456789);
  job.setIOCRProcessTime(1234);
  job.setIMAXProcessNum(3);
  return job;
}

// Leaves out bInitDataFlg, which is true for a new job but false after a failed read. The path
// must be null, which is stricter than empty.
void expectDefaults(const OCRPDFPageObject& job) {
  EXPECT_EQ(job.nFileIndex(), 0);
  EXPECT_TRUE(job.pdfPath().isNull());
  EXPECT_EQ(job.nPageIndex(), kDefaultPage);
  EXPECT_EQ(job.nOCRState(), 0);
  EXPECT_TRUE(job.dataOCRResult().isEmpty());
  EXPECT_TRUE(job.dataOCRMarkerResult().isEmpty());
  EXPECT_EQ(job.nMarkerOCR(), 0);
  EXPECT_FALSE(job.bSearchable());
  EXPECT_EQ(job.nMarkerErr(), 0);
  EXPECT_EQ(job.nSearchableErr(), 0);
  EXPECT_EQ(job.iOCRProcessTime(), 0);
  EXPECT_EQ(job.iMAXProcessNum(), 0);
}

// The map is sorted, so the keys go in by name and not in the order of either writer.
QByteArray archiveOf(const QVariantMap& keys) {
  QByteArray out;
  EXPECT_EQ(kr::archive::archive(keys, &out), kr::archive::kArchiveOk);
  return out;
}

}  // namespace

// Each variant reads back what it wrote itself. The expected keys show that the results come first
// and are left out when empty, and that "MAXPROCESSNUM" comes last, from the controller only.
TEST(OCRPDFPageObject, ArchiveRoundTripKeepsEachVariantsKeys) {
  const QStringList common{"FILEINDEX", "PDFPATH", "PAGEINDEX", "MARKERFLG", "SEARCHABLEFLG", "MARKERERR",
                           "SEARCHABLEERR", "OCRPROCESSTIME"};
  struct Case {
    Variant variant;
    bool withResults;
    QStringList keys;
  } cases[] = {
      {Variant::Controller, true, QStringList{"OCRRESULT", "MARKERRESULT"} + common + QStringList{"MAXPROCESSNUM"}},
      {Variant::Controller, false, common + QStringList{"MAXPROCESSNUM"}},
      {Variant::Client, true, QStringList{"OCRRESULT", "MARKERRESULT"} + common},
      {Variant::Client, false, common},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.variant == Variant::Controller ? "controller" : "client")
                                    << (c.withResults ? " with results" : " without results"));
    const OCRPDFPageObject sent = busyJob(c.variant, c.withResults);
    const QByteArray data = sent.encodeData();
    QVariantMap raw;
    EXPECT_EQ(topKeys(data, &raw), c.keys);
    // The code 0x80000002 is stored as a signed number: 2147483650 - 4294967296 = -2147483646.
    EXPECT_EQ(raw.value("MARKERERR").toLongLong(), -2147483646LL);

    const OCRPDFPageObject got = OCRPDFPageObject::initWithData(data, c.variant);
    EXPECT_TRUE(got.bInitDataFlg());
    EXPECT_EQ(got.variant(), c.variant);
    EXPECT_EQ(got.nFileIndex(), 7);
    EXPECT_EQ(got.pdfPath(), sent.pdfPath());
    EXPECT_EQ(got.nPageIndex(), 0);
    EXPECT_EQ(got.dataOCRResult(), sent.dataOCRResult());
    EXPECT_EQ(got.dataOCRMarkerResult(), sent.dataOCRMarkerResult());
    EXPECT_EQ(got.nMarkerOCR(), 2);
    EXPECT_TRUE(got.bSearchable());
    EXPECT_EQ(got.nMarkerErr(), static_cast<int32_t>(0x80000002u));
    EXPECT_EQ(got.nSearchableErr(), -5);
    // Only the controller reads the time; nobody reads "MAXPROCESSNUM"; the
    // state and the controller's counters do not travel.
    EXPECT_EQ(got.iOCRProcessTime(), c.variant == Variant::Controller ? 1234 : 0);
    EXPECT_EQ(got.iMAXProcessNum(), 0);
    EXPECT_EQ(got.nOCRState(), 0);
    EXPECT_EQ(got.nRetryCounts(), 0);
    EXPECT_EQ(got.nHangupCounts(), 0);
    EXPECT_EQ(got.nSendTime(), 0u);
  }
}

TEST(OCRPDFPageObject, JobWithoutAPathReadsNone) {
  OCRPDFPageObject job;
  job.setNFileIndex(1);
  const QByteArray data = job.encodeData();
  QVariantMap raw;
  ASSERT_TRUE(topKeys(data, &raw).contains("PDFPATH"));
  // The key is present but its value is the archive's null object, which arrives as an invalid
  // variant.
  EXPECT_FALSE(raw.value("PDFPATH").isValid());
  EXPECT_TRUE(OCRPDFPageObject::initWithData(data).pdfPath().isNull());
  // An empty path that is not null is written as a string, so it comes back empty but not null and
  // stays distinct from no path.
  job.setPdfPath(QStringLiteral(""));
  const OCRPDFPageObject empty = OCRPDFPageObject::initWithData(job.encodeData());
  EXPECT_FALSE(empty.pdfPath().isNull());
  EXPECT_TRUE(empty.pdfPath().isEmpty());
}

TEST(OCRPDFPageObject, ManagerArchiveReadByTheController) {
  const QByteArray ordered = managerPageArchive(4, QStringLiteral("/r/4.pdf"), true, 1);
  // Makes sure the input really differs from encodeData's order, which has "PAGEINDEX" before the
  // two flags.
  ASSERT_EQ(topKeys(ordered), (QStringList{"FILEINDEX", "PDFPATH", "SEARCHABLEFLG", "MARKERFLG", "PAGEINDEX"}));
  // The same keys in name order read the same: readers go by key.
  const QByteArray plain = archiveOf({{"FILEINDEX", 4}, {"PDFPATH", QStringLiteral("/r/4.pdf")}, {"SEARCHABLEFLG", true},
                                      {"MARKERFLG", 1}, {"PAGEINDEX", 0}});
  for (const QByteArray& data : {ordered, plain}) {
    const OCRPDFPageObject job = OCRPDFPageObject::initWithData(data, Variant::Controller);
    EXPECT_TRUE(job.bInitDataFlg());
    EXPECT_EQ(job.nFileIndex(), 4);
    EXPECT_EQ(job.pdfPath(), QStringLiteral("/r/4.pdf"));
    EXPECT_EQ(job.nPageIndex(), 0);
    EXPECT_EQ(job.nMarkerOCR(), 1);
    EXPECT_TRUE(job.bSearchable());
    EXPECT_TRUE(job.dataOCRResult().isEmpty());
    EXPECT_TRUE(job.dataOCRMarkerResult().isEmpty());
    // The manager writes no error, result or time keys, so these read as 0 or none: a new job
    // starts without an error.
    EXPECT_EQ(job.nMarkerErr(), 0);
    EXPECT_EQ(job.nSearchableErr(), 0);
    EXPECT_EQ(job.iOCRProcessTime(), 0);
    EXPECT_EQ(job.nOCRState(), 0);
  }
}

TEST(OCRPDFPageObject, MissingKeysReadZeroNotTheDefaults) {
  EXPECT_EQ(OCRPDFPageObject().nPageIndex(), kDefaultPage);
  const OCRPDFPageObject noPage =
      OCRPDFPageObject::initWithData(archiveOf({{"FILEINDEX", 3}, {"PDFPATH", QStringLiteral("/p.pdf")}}));
  EXPECT_TRUE(noPage.bInitDataFlg());
  EXPECT_EQ(noPage.nFileIndex(), 3);
  // The absent key gives 0 and not the 2147483647 of a new job, so a reader cannot tell a missing
  // page index from the first page.
  EXPECT_EQ(noPage.nPageIndex(), 0);
  // An archive without keys is still usable, with everything 0, none or false.
  const OCRPDFPageObject bare = OCRPDFPageObject::initWithData(archiveOf({}), Variant::Client);
  EXPECT_TRUE(bare.bInitDataFlg());
  EXPECT_EQ(bare.nPageIndex(), 0);
  EXPECT_EQ(bare.nFileIndex(), 0);
  EXPECT_TRUE(bare.pdfPath().isNull());
  EXPECT_FALSE(bare.bSearchable());
}

// Any integer type is reduced to its low 32 bits: unsigned 2147483649 (0x80000001) reads as
// -2147483647, the same as the signed forms. A bool counts as 0 or 1, while text, data and reals
// read as 0 and are not converted, not even "5" or 5.0.
TEST(OCRPDFPageObject, IntegersOfEitherWidthAndValuesOfOtherTypes) {
  struct Case {
    const char* name;
    QVariant value;
    int32_t expected;
  } cases[] = {
      {"signed 32-bit", QVariant(static_cast<qint32>(0x80000001u)), static_cast<int32_t>(0x80000001u)},
      {"unsigned 32-bit", QVariant(quint32{0x80000001u}), static_cast<int32_t>(0x80000001u)},
      {"signed 64-bit", QVariant(qlonglong{-2147483647}), static_cast<int32_t>(0x80000001u)},
      {"unsigned 64-bit", QVariant(qulonglong{0x80000001u}), static_cast<int32_t>(0x80000001u)},
      {"minus one", QVariant(qlonglong{-1}), -1},
      {"bool", QVariant(true), 1},
      {"string", QVariant(QStringLiteral("5")), 0},
      {"data", QVariant(QByteArray("5")), 0},
      {"real", QVariant(5.0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value goes under an error key and an index key, to show that both are read by the
    // same rule.
    const OCRPDFPageObject job =
        OCRPDFPageObject::initWithData(archiveOf({{"MARKERERR", c.value}, {"FILEINDEX", c.value}}));
    ASSERT_TRUE(job.bInitDataFlg());
    EXPECT_EQ(job.nMarkerErr(), c.expected);
    EXPECT_EQ(job.nFileIndex(), c.expected);
  }
  // Objects of the wrong kind read as none.
  const OCRPDFPageObject wrong = OCRPDFPageObject::initWithData(
      archiveOf({{"PDFPATH", 12}, {"OCRRESULT", QStringLiteral("words")}, {"MARKERRESULT", QVariantList{1}}}));
  EXPECT_TRUE(wrong.bInitDataFlg());
  EXPECT_TRUE(wrong.pdfPath().isNull());
  EXPECT_TRUE(wrong.dataOCRResult().isEmpty());
  EXPECT_TRUE(wrong.dataOCRMarkerResult().isEmpty());
}

TEST(OCRPDFPageObject, DataThatIsNotAnArchiveGivesAnUnusableJob) {
  const QByteArray good = busyJob(Variant::Controller, true).encodeData();
  // A binary property list that is not in the archiver's shape.
  plist_t dict = plist_new_dict();
  // A well-formed list with a familiar key, but at the top level and without the archiver's
  // structure, so the refusal is about the shape and not about broken bytes.
  plist_dict_set_item(dict, "FILEINDEX", plist_new_uint(3));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(dict, &bin, &len);
  plist_free(dict);
  // QByteArray copies the bytes, so the buffer from plist_to_bin can be freed right after.
  const QByteArray plainList(bin, static_cast<qsizetype>(len));
  std::free(bin);
  // A named object among the keys: not a page archive.
  QVariant named = QVariant::fromValue(kr::archive::KrArchivedObject{QStringLiteral("Other"), {{"x", 1}}});
  // Unlike a plain value of the wrong type, which reads as none, a named object makes the whole
  // archive fail, even though "FILEINDEX" beside it is readable.
  const QByteArray withObject = archiveOf({{"FILEINDEX", 3}, {"OCRRESULT", named}});

  struct Case {
    const char* name;
    QByteArray data;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("FILEINDEX=3")},
      {"property list", plainList},
      {"cut short", good.left(good.size() - 12)},
      {"named object", withObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Variant v : {Variant::Controller, Variant::Client}) {
      const OCRPDFPageObject job = OCRPDFPageObject::initWithData(c.data, v);
      EXPECT_FALSE(job.bInitDataFlg());
      // Nothing is taken over from a refused archive: the file index stays 0 in spite of the 3 in
      // some inputs, and the page index keeps its default. Only bInitDataFlg separates such a job
      // from a new one.
      expectDefaults(job);
    }
  }
}
