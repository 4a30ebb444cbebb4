// The protocol's small archives: start, page-status request and answer, marker result.
#include <gtest/gtest.h>

#include "KrKeyedArchive.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrOCRTestArchives.h"

using namespace kr::ocrproto;
using kr::ocrproto::test::topKeys;

// Each archive goes through encode, a look at its raw keys with topKeys, and decode. The key check
// is needed as well as the round trip, because an encoder and decoder that agreed on a wrong key
// name or order would still return equal values.
TEST(KrOCRArchives, RoundTripsWriteTheKeysInOrder) {
  QByteArray data;
  const OCRStartArchive start{2, 600, 1};
  ASSERT_EQ(encodeStartArchive(start, &data), 0);
  EXPECT_EQ(topKeys(data), (QStringList{"SCANMODE", "RESOLUTION", "LANGID"}));
  OCRStartArchive startBack;
  ASSERT_EQ(decodeStartArchive(data, &startBack), 0);
  EXPECT_EQ(startBack, start);

  const OCRPageStatusArchive page{12, 0};
  ASSERT_EQ(encodePageStatusArchive(page, &data), 0);
  EXPECT_EQ(topKeys(data), (QStringList{"FILEINDEX", "PAGEINDEX"}));
  // Starts at -1 so that the page index 0 has to come from the archive.
  OCRPageStatusArchive pageBack{-1, -1};
  ASSERT_EQ(decodePageStatusArchive(data, &pageBack), 0);
  EXPECT_EQ(pageBack, page);

  for (int32_t status : {kPageStatusNoRequest, kPageStatusNoServer, kPageStatusUnknownPage, kPageStatusQueued,
                         kPageStatusAtClient, kPageStatusReturned, kPageStatusDelivered}) {
    SCOPED_TRACE(status);
    ASSERT_EQ(encodePageStatusAnswer(status, &data), 0);
    EXPECT_EQ(topKeys(data), QStringList{"PAGESTATUS"});
    // 99 is none of the status values, so a decoder that wrote nothing would fail the comparison,
    // also for kPageStatusQueued, which is 0.
    int32_t back = 99;
    ASSERT_EQ(decodePageStatusAnswer(data, &back), 0);
    EXPECT_EQ(back, status);
  }
}

TEST(KrOCRArchives, MissingKeysReadZeroAndForeignDataIsRefused) {
  QByteArray other;
  ASSERT_EQ(kr::archive::archive({{"RESOLUTION", 300}, {"OTHER", QStringLiteral("x")}}, &other), 0);
  OCRStartArchive start{5, 5, 5};
  // The archive shares only "RESOLUTION" with the start archive, so {5, 5, 5} becomes {0, 300, 0}:
  // absent keys overwrite the old values with 0, and the unknown key "OTHER" does no harm.
  ASSERT_EQ(decodeStartArchive(other, &start), 0);
  EXPECT_EQ(start, (OCRStartArchive{0, 300, 0}));
  OCRPageStatusArchive page{5, 5};
  ASSERT_EQ(decodePageStatusArchive(other, &page), 0);
  EXPECT_EQ(page, (OCRPageStatusArchive{0, 0}));
  int32_t status = 5;
  ASSERT_EQ(decodePageStatusAnswer(other, &status), 0);
  EXPECT_EQ(status, 0);

  // Not an archive: a status, and the output untouched.
  for (const QByteArray& bad : {QByteArray(), QByteArray("PAGESTATUS=3"), other.left(other.size() / 2)}) {
    // The third input is the first half of the archive that decoded above, so a truncated archive
    // must fail as a whole.
    OCRStartArchive s{5, 5, 5};
    EXPECT_NE(decodeStartArchive(bad, &s), 0);
    EXPECT_EQ(s, (OCRStartArchive{5, 5, 5}));
    OCRPageStatusArchive p{5, 5};
    EXPECT_NE(decodePageStatusArchive(bad, &p), 0);
    EXPECT_EQ(p, (OCRPageStatusArchive{5, 5}));
    int32_t a = 5;
    EXPECT_NE(decodePageStatusAnswer(bad, &a), 0);
    EXPECT_EQ(a, 5);
    QStringList m{"kept"};
    EXPECT_NE(decodeMarkerResult(bad, &m), 0);
    EXPECT_EQ(m, QStringList{"kept"});
  }
  // The data is readable here, so the status can only come from the null output.
  EXPECT_EQ(decodeStartArchive(other, nullptr), kr::archive::kArchiveBadParameter);
}

TEST(KrOCRArchives, MarkerResultIsAnArchivedStringArray) {
  for (const QStringList& markers : {QStringList{}, QStringList{" ab ", QStringLiteral("日本語"), ""}}) {
    QByteArray data;
    ASSERT_EQ(encodeMarkerResult(markers, &data), 0);
    QVariant root;
    // Reading the root directly pins the format: the string array is the root object itself, not a
    // value under a key. Spaces, non-ASCII text and an empty string must survive unchanged.
    ASSERT_EQ(kr::archive::unarchiveRoot(data, &root), 0);
    EXPECT_EQ(root.toStringList(), markers);
    // The old entry must be replaced, not appended to; for the empty list this means the output is
    // cleared.
    QStringList back{"stale"};
    ASSERT_EQ(decodeMarkerResult(data, &back), 0);
    EXPECT_EQ(back, markers);
  }
  struct Case {
    const char* name;
    QVariant root;
  } wrong[] = {
      {"a number among the strings", QVariantList{QStringLiteral("a"), 1}},
      {"a string, not an array", QStringLiteral("a")},
      {"a dictionary", QVariantMap{{"a", QStringLiteral("b")}}},
  };
  for (const Case& c : wrong) {
    SCOPED_TRACE(c.name);
    QByteArray data;
    // These are valid archives with the wrong root. In the mixed array the first element is a good
    // string, yet even that must not reach the output.
    ASSERT_EQ(kr::archive::archiveRoot(c.root, &data), 0);
    QStringList back{"kept"};
    EXPECT_EQ(decodeMarkerResult(data, &back), kr::archive::kArchiveWrongType);
    EXPECT_EQ(back, QStringList{"kept"});
  }
}
