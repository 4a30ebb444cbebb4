// The structural check that runs before libplist sees a peer's bytes.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QDateTime>

#include <functional>
#include <string>

#include "KrArchiveTestSupport.h"
#include "KrBinaryListCheck.h"
#include "KrKeyedArchive.h"
#include "KrPlistBounds.h"

using namespace kr::archive;
using kr::archive::detail::binaryListIsSafe;
using kr::archive::detail::kMaxListDepth;
using kr::archive::detail::kMaxListReferences;
using kr::archive::test::doublingChain;
using kr::archive::test::nestedChain;
using kr::archive::test::RawList;

namespace {

bool safe(const QByteArray& b) { return binaryListIsSafe(b.constData(), static_cast<size_t>(b.size())); }

// {"a": [7, "x"]}: objects 0 dict, 1 "a", 2 array, 3 integer, 4 "x".
RawList smallList() {
  RawList l;
  l.objects = {l.dict(1, 2), RawList::ascii("a"), l.array({3, 4}), RawList::integer(7), RawList::ascii("x")};
  return l;
}

// Byte positions in smallList().bytes(): objects start at 8 (dict 3 bytes, "a" 2,
// array 3, integer 2, "x" 2), the offset table at 20 (one byte an entry), the
// trailer at 25.
constexpr int kArrayAt = 13, kStringXAt = 18, kTableAt = 20, kTrailerAt = 25;

void put(QByteArray* b, int pos, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) (*b)[pos + width - 1 - i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

TEST(KrKeyedArchiveListCheck, WellFormedListsPass) {
  const QByteArray base = smallList().bytes();
  ASSERT_EQ(base.size(), kTrailerAt + 32);
  EXPECT_TRUE(safe(base));
  // libplist reads the hand-made list as intended, so the byte positions below are right.
  kr::archive::test::Plist p = kr::archive::test::parseBin(base);
  ASSERT_TRUE(p.get());
  plist_t arr = plist_dict_get_item(p.get(), "a");
  ASSERT_EQ(plist_array_get_size(arr), 2u);
  uint64_t seven = 0;
  plist_get_uint_val(plist_array_get_item(arr, 0), &seven);
  EXPECT_EQ(seven, 7u);

  // A scalar may be shared by any number of references.
  RawList shared;
  shared.objects = {shared.arrayOf(1, 500), RawList::ascii("shared text")};
  EXPECT_TRUE(safe(shared.bytes()));
  // Nesting up to the bound passes.
  EXPECT_TRUE(safe(nestedChain(kMaxListDepth)));
}

TEST(KrKeyedArchiveListCheck, MalformedStructureIsRefused) {
  const struct {
    const char* what;
    std::function<void(QByteArray*)> damage;
  } cases[] = {
      {"offset width 0", [](QByteArray* b) { put(b, kTrailerAt + 6, 0, 1); }},
      {"offset width 3", [](QByteArray* b) { put(b, kTrailerAt + 6, 3, 1); }},
      {"reference width 0", [](QByteArray* b) { put(b, kTrailerAt + 7, 0, 1); }},
      {"reference width 16", [](QByteArray* b) { put(b, kTrailerAt + 7, 16, 1); }},
      {"no objects", [](QByteArray* b) { put(b, kTrailerAt + 8, 0, 8); }},
      {"more objects than the table holds", [](QByteArray* b) { put(b, kTrailerAt + 8, 6, 8); }},
      {"object count beyond the input", [](QByteArray* b) { put(b, kTrailerAt + 8, uint64_t{1} << 40, 8); }},
      {"top object out of range", [](QByteArray* b) { put(b, kTrailerAt + 16, 5, 8); }},
      {"offset table inside the header", [](QByteArray* b) { put(b, kTrailerAt + 24, 7, 8); }},
      {"offset table at the trailer", [](QByteArray* b) { put(b, kTrailerAt + 24, kTrailerAt, 8); }},
      {"offset table past the end", [](QByteArray* b) { put(b, kTrailerAt + 24, uint64_t{1} << 62, 8); }},
      {"offset into the header", [](QByteArray* b) { put(b, kTableAt + 4, 3, 1); }},
      {"offset into the offset table", [](QByteArray* b) { put(b, kTableAt + 4, kTableAt, 1); }},
      {"string running into the offset table", [](QByteArray* b) { put(b, kStringXAt, 0x5E, 1); }},
      {"UTF-16 string running into the offset table", [](QByteArray* b) { put(b, kStringXAt, 0x61, 1); }},
      {"long length that is not an integer", [](QByteArray* b) { put(b, kStringXAt, 0x5F, 1); }},
      {"array running into the offset table", [](QByteArray* b) { put(b, kArrayAt, 0xA7, 1); }},
      {"unknown marker", [](QByteArray* b) { put(b, kStringXAt, 0x70, 1); }},
      {"null marker", [](QByteArray* b) { put(b, kStringXAt, 0x00, 1); }},
      {"integer of 32 bytes", [](QByteArray* b) { put(b, kStringXAt, 0x15, 1); }},
      {"UID of 3 bytes", [](QByteArray* b) { put(b, kStringXAt, 0x82, 1); }},
      {"reference out of range", [](QByteArray* b) { put(b, kArrayAt + 2, 9, 1); }},
      {"dictionary key that is not a string", [](QByteArray* b) { put(b, 9, 3, 1); }},
      // libplist 2.2 asserts on a key with a NUL when the dictionary is walked (found by fuzzing).
      {"dictionary key holding a NUL character", [](QByteArray* b) { put(b, 12, 0, 1); }},
      {"array holding its dictionary (a cycle)", [](QByteArray* b) { put(b, kArrayAt + 2, 0, 1); }},
      {"array holding itself", [](QByteArray* b) { put(b, kArrayAt + 2, 2, 1); }},
      {"one array reached twice",
       [](QByteArray* b) {
         RawList l;
         l.objects = {"\xD2\x01\x03\x02\x02", RawList::ascii("a"), l.array({}), RawList::ascii("b")};
         *b = l.bytes();
       }},
      {"cut short", [](QByteArray* b) { b->truncate(40); }},
      {"wrong header", [](QByteArray* b) { (*b)[7] = '1'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray b = smallList().bytes();
    c.damage(&b);
    EXPECT_FALSE(safe(b));
    QVariantMap out{{"kept", 1}};
    EXPECT_EQ(unarchive(b, &out), kArchiveNotAnArchive);
    EXPECT_EQ(out.value("kept"), 1);
  }
}

// Lists of a few hundred bytes that make libplist 2.2 build gigabytes or
// overflow its stack when parsed unchecked.
TEST(KrKeyedArchiveListCheck, ExpandingListsAreRefusedBeforeParsing) {
  RawList bigShared;  // one 100 kB string, referenced 60,000 times: 6 GB of copies
  bigShared.objects = {bigShared.arrayOf(1, 60000), RawList::ascii(std::string(100000, 'x'))};
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"arrays that refer to the next twice, 30 levels", doublingChain(30)},
      {"arrays nested 100,000 deep", nestedChain(100000)},
      {"arrays nested one deeper than the bound", nestedChain(kMaxListDepth + 1)},
      {"a large string shared by many references", bigShared.bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(safe(c.bytes));
    QVariantMap out;
    EXPECT_EQ(unarchive(c.bytes, &out), kArchiveNotAnArchive);
  }
}

// The archive's bounds are its own, tighter than the property-list layer's:
// one reference more than the archive allows, or one level deeper, is refused
// here and still read as a plain list.
TEST(KrKeyedArchiveListCheck, ArchiveBoundsAreTighterThanThePlistLayers) {
  const auto plainListReads = [](const QByteArray& b) {
    return kr::plist::binaryListWithin(b.constData(), static_cast<size_t>(b.size()));
  };
  RawList atBudget;  // the top array and its references: kMaxListReferences nodes
  atBudget.objects = {atBudget.arrayOf(1, kMaxListReferences - 1), RawList::integer(1)};
  RawList pastBudget;
  pastBudget.objects = {pastBudget.arrayOf(1, kMaxListReferences), RawList::integer(1)};
  EXPECT_TRUE(safe(atBudget.bytes()));
  EXPECT_FALSE(safe(pastBudget.bytes()));
  EXPECT_TRUE(plainListReads(pastBudget.bytes()));
  EXPECT_TRUE(plainListReads(nestedChain(kMaxListDepth + 1)));
}

// Archived values are flattened into "$objects", so the binary nesting stays
// shallow however deep the values are.
TEST(KrKeyedArchiveListCheck, EncoderOutputPasses) {
  QVariant deepList = QStringLiteral("leaf");
  QVariant deepMap = QByteArray("blob");
  for (int i = 0; i < kMaxArchiveDepth - 2; ++i) {
    deepList = QVariantList{deepList, i};
    deepMap = QVariantMap{{QStringLiteral("k"), deepMap}, {QStringLiteral("when"), QDateTime::currentDateTimeUtc()}};
  }
  const QVariantList repeated{QVariantList{1, 2}, QVariantList{1, 2}, QByteArray(1000, 'b'), QByteArray(1000, 'b'),
                              QVariantList{}, QVariantList{}};
  KrArchivedObject box{QStringLiteral("Box"), {{"_a", QVariantList{1}}, {"_b", QVariantMap{{"x", 1}}}}};
  // Past 64 KiB the list's offsets take three bytes (a page's OCR result is that large).
  const QVariant large = QVariantMap{{QStringLiteral("ocpo"), QByteArray(200000, 'r')}};
  for (const QVariant& v : {deepList, deepMap, QVariant(repeated), QVariant::fromValue(box), large}) {
    QByteArray bytes;
    ASSERT_EQ(archiveRoot(v, &bytes), kArchiveOk);
    EXPECT_TRUE(safe(bytes));
    QVariant back;
    ASSERT_EQ(unarchiveRoot(bytes, &back, {"Box"}), kArchiveOk);
    EXPECT_EQ(back, v);
  }
}
