// A character-box list as a keyed archive of KrSvcOCRResultObject objects and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "KrKeyedArchive.h"
#include "KrSvcOCRFrmwkQt.h"

namespace {

using kr::archive::KrArchivedObject;

// Value-initialised first, so pNext is null and the result can be compared or copied as a lone
// record.
tagPAGEOCRWORDRESULT box(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t ch, uint8_t italic, uint8_t bold,
                         int32_t color, int16_t orient, double size) {
  tagPAGEOCRWORDRESULT x{};
  x.lLeft = l, x.lTop = t, x.lRight = r, x.lBottom = b, x.usChar = ch, x.bItalic = italic, x.bBold = bold;
  x.nColor = color, x.nLineOrient = orient, x.dSize = size;
  return x;
}

// The values probe the edges of the conversion: negative coordinates, the largest 32-bit colour,
// an orientation of -1, and a character beyond 16 bits that takes two records. The sizes are exact
// in binary, so they can be compared with plain equality.
const std::vector<tagPAGEOCRWORDRESULT> kBoxes = {
    box(10, 20, 18, 32, 'A', 1, 0, 0x112233, 0, 11.5),        // italic, coloured
    box(18, 20, 30, 32, 0xD83D, 0, 1, 0, 3, 12.0),            // U+1F600 as its surrogate pair,
    box(18, 20, 30, 32, 0xDE00, 0, 1, 0, 3, 12.0),            //   bold, orientation 3
    box(30, 20, 36, 32, 0x0020, 0, 0, 0, 0, 12.0),            // a word gap
    box(-5, -6, 70, 80, 0x672C, 1, 1, 0x7FFFFFFF, -1, 0.25),  // a kanji at negative coordinates
};

// Copies the boxes into heap records, walking backwards and prepending so that the list keeps the
// vector's order. The caller frees the result with KrSvcOCRFreeResult.
tagPAGEOCRWORDRESULT* makeList(const std::vector<tagPAGEOCRWORDRESULT>& boxes) {
  tagPAGEOCRWORDRESULT* head = nullptr;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    auto* r = static_cast<tagPAGEOCRWORDRESULT*>(std::malloc(sizeof(tagPAGEOCRWORDRESULT)));
    *r = *it;
    // Must follow the struct copy, which overwrites pNext with the null from the source box.
    r->pNext = head;
    head = r;
  }
  return head;
}

// Compares field by field and leaves pNext out, since links differ between lists of equal content.
void expectSameList(const tagPAGEOCRWORDRESULT* list, const std::vector<tagPAGEOCRWORDRESULT>& boxes) {
  size_t i = 0;
  for (const tagPAGEOCRWORDRESULT* p = list; p; p = p->pNext, ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    // Stops before boxes[i] is read past the end when the list is longer than expected. ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_LT(i, boxes.size());
    const tagPAGEOCRWORDRESULT& e = boxes[i];
    EXPECT_EQ(p->lLeft, e.lLeft);
    EXPECT_EQ(p->lTop, e.lTop);
    EXPECT_EQ(p->lRight, e.lRight);
    EXPECT_EQ(p->lBottom, e.lBottom);
    EXPECT_EQ(p->usChar, e.usChar);
    EXPECT_EQ(p->bItalic, e.bItalic);
    EXPECT_EQ(p->bBold, e.bBold);
    EXPECT_EQ(p->nColor, e.nColor);
    EXPECT_EQ(p->nLineOrient, e.nLineOrient);
    EXPECT_EQ(p->dSize, e.dSize);
  }
  // Catches a list that ended early, which the loop alone would accept.
  EXPECT_EQ(i, boxes.size());
}

QByteArray archiveOf(const QVariant& root) {
  QByteArray bytes;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_EQ(kr::archive::archiveRoot(root, &bytes), kr::archive::kArchiveOk);
  return bytes;
}

// Lets a test leave out keys or store odd values that encode would never produce.
QVariant boxObject(const QVariantMap& fields) {
  return QVariant::fromValue(KrArchivedObject{QString::fromLatin1(KrSvcOCRResultObject::kClassName), fields});
}

TEST(KrSvcOCRArchive, ListRoundTripsThroughItsArchive) {
  tagPAGEOCRWORDRESULT* list = makeList(kBoxes);
  QByteArray data;
  ASSERT_EQ(KrSvcOCRGetDataFromResult(&data, list), 0);
  ASSERT_FALSE(data.isEmpty());
  tagPAGEOCRWORDRESULT* back = nullptr;
  ASSERT_EQ(KrSvcOCRGreateResultFromData(data, &back), 0);
  // Shows that reading built a new list, so both lists have to be freed below.
  ASSERT_NE(back, list);
  expectSameList(back, kBoxes);
  KrSvcOCRFreeResult(nullptr, &back);
  KrSvcOCRFreeResult(nullptr, &list);
}

TEST(KrSvcOCRArchive, ArchiveIsAnArrayOfNamedObjectsWithTheKeysInOrder) {
  tagPAGEOCRWORDRESULT* list = makeList(kBoxes);
  QByteArray data;
  ASSERT_EQ(KrSvcOCRGetDataFromResult(&data, list), 0);
  // The archive holds its own copy of the values, so the list can go before the data is read.
  KrSvcOCRFreeResult(nullptr, &list);

  QVariant root;
  ASSERT_EQ(kr::archive::unarchiveRoot(data, &root, {"KrSvcOCRResultObject"}), kr::archive::kArchiveOk);
  ASSERT_EQ(root.typeId(), QMetaType::QVariantList);
  const QVariantList items = root.toList();
  ASSERT_EQ(items.size(), static_cast<qsizetype>(kBoxes.size()));
  const QStringList keys = {"_lLeft",   "_lTop",  "_lRight", "_lBottom",      "_unicodeEncode",
                            "_bItalic", "_bBold", "_nColor", "_nLine_orient", "_nSize"};
  // Accepts each integer width, since the type read back from an archive need not be the one that
  // encode stored.
  const auto isInteger = [](const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong;
  };
  for (const QVariant& item : items) {
    ASSERT_EQ(item.metaType(), QMetaType::fromType<KrArchivedObject>());
    const KrArchivedObject o = item.value<KrArchivedObject>();
    EXPECT_EQ(o.className, "KrSvcOCRResultObject");
    EXPECT_EQ(o.keyOrder, keys);
    for (const char* k : {"_lLeft", "_lTop", "_lRight", "_lBottom", "_unicodeEncode", "_nColor", "_nLine_orient"}) {
      EXPECT_TRUE(isInteger(o.fields.value(k))) << k;
    }
    EXPECT_EQ(o.fields.value("_bItalic").typeId(), QMetaType::Bool);
    EXPECT_EQ(o.fields.value("_bBold").typeId(), QMetaType::Bool);
    EXPECT_EQ(o.fields.value("_nSize").typeId(), QMetaType::Double);
  }
  const KrArchivedObject pair = items[1].value<KrArchivedObject>();
  EXPECT_EQ(pair.fields.value("_unicodeEncode").toLongLong(), 0xD83D);
  EXPECT_EQ(pair.fields.value("_bBold").toBool(), true);
  EXPECT_EQ(pair.fields.value("_nLine_orient").toLongLong(), 3);
  const KrArchivedObject last = items[4].value<KrArchivedObject>();
  // Narrowing to 32 bits gives -5 whether the archive returns the number signed or as its unsigned
  // 32-bit pattern.
  EXPECT_EQ(static_cast<int32_t>(last.fields.value("_lLeft").toLongLong()), -5);
  EXPECT_EQ(last.fields.value("_nLine_orient").toLongLong(), 0xFFFF);  // the 16-bit field, unsigned
  EXPECT_EQ(last.fields.value("_nSize").toDouble(), 0.25);
}

TEST(KrSvcOCRArchive, ReadingKeepsLow16BitsTakesMissingKeysAsZeroAndSkipsNonBoxes) {
  const QVariantMap full = {
      {"_lLeft", 1},       {"_lTop", 2},     {"_lRight", 3}, {"_lBottom", 4},      {"_unicodeEncode", 0x42},
      {"_bItalic", false}, {"_bBold", true}, {"_nColor", 5}, {"_nLine_orient", 0}, {"_nSize", 9.5}};
  // In the first object 0x10041 keeps its low 16 bits, 0x41, and 0x1FFFF keeps 0xFFFF, which reads
  // as -1 in the record. Its eight absent keys become zero or false. The string between the two
  // objects is skipped without failing the call.
  const QVariantList array = {boxObject({{"_lLeft", 7}, {"_unicodeEncode", 0x10041}, {"_nLine_orient", 0x1FFFF}}),
                              QStringLiteral("not a box"), boxObject(full)};
  tagPAGEOCRWORDRESULT* list = nullptr;
  ASSERT_EQ(KrSvcOCRGreateResultFromData(archiveOf(array), &list), 0);
  expectSameList(list, {box(7, 0, 0, 0, 0x41, 0, 0, 0, -1, 0), box(1, 2, 3, 4, 0x42, 0, 1, 5, 0, 9.5)});
  KrSvcOCRFreeResult(nullptr, &list);
}

TEST(KrSvcOCRArchive, DataThatIsNoBoxArrayGivesSixAndLeavesTheListAlone) {
  // A real archive, needed twice: cut in half as a damaged input, and whole at the end, where only
  // the null output can cause the failure.
  const QByteArray valid = [] {
    tagPAGEOCRWORDRESULT* l = makeList(kBoxes);
    QByteArray d;
    KrSvcOCRGetDataFromResult(&d, l);
    KrSvcOCRFreeResult(nullptr, &l);
    return d;
  }();
  struct Case {
    const char* name;
    QByteArray data;
  };
  // The first four fail as data or on their contents; the last four are well-formed archives whose
  // root is empty, holds no box, or is no array.
  const Case cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("not an archive at all")},
      {"XML property list", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")},
      {"truncated archive", valid.left(valid.size() / 2)},
      {"empty array", archiveOf(QVariantList{})},
      {"array without a box", archiveOf(QVariantList{QStringLiteral("a"), 3})},
      {"another class", archiveOf(QVariantList{QVariant::fromValue(KrArchivedObject{"Other", {{"_lLeft", 1}}})})},
      {"a box that is not in an array", archiveOf(boxObject({{"_lLeft", 1}}))},
  };
  // A non-null starting value tells an untouched output from one that was reset to null.
  tagPAGEOCRWORDRESULT sentinel{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tagPAGEOCRWORDRESULT* list = &sentinel;
    EXPECT_EQ(KrSvcOCRGreateResultFromData(c.data, &list), 6);
    EXPECT_EQ(list, &sentinel);
  }
  EXPECT_EQ(KrSvcOCRGreateResultFromData(valid, nullptr), 6);
}

TEST(KrSvcOCRArchive, MakingDataNeedsAListAndAnOutput) {
  QByteArray data = "unchanged";
  EXPECT_EQ(KrSvcOCRGetDataFromResult(&data, nullptr), 6);
  EXPECT_EQ(data, "unchanged");
  // A valid one-record list, so the result 6 below can come only from the null output.
  tagPAGEOCRWORDRESULT one = kBoxes[0];
  one.pNext = nullptr;
  EXPECT_EQ(KrSvcOCRGetDataFromResult(nullptr, &one), 6);
}

TEST(KrSvcOCRResultObject, ObjectsAndRecordsConvert) {
  const KrSvcOCRResultObject zero;
  EXPECT_EQ(zero._lLeft, 0);
  EXPECT_EQ(zero._unicodeEncode, 0);
  EXPECT_FALSE(zero._bBold);
  EXPECT_EQ(zero._nSize, 0.0);

  tagPAGEOCRWORDRESULT r = kBoxes[4];
  r.bItalic = 7;  // any non-zero flag reads as set and is written back as 1
  const KrSvcOCRResultObject o = KrSvcOCRResultObject::fromRecord(r);
  EXPECT_TRUE(o._bItalic);
  EXPECT_EQ(o._nLine_orient, 0xFFFF);
  tagPAGEOCRWORDRESULT* made = o.ocrResultStruct();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->bItalic, 1);
  EXPECT_EQ(made->pNext, nullptr);
  // The expected record now takes the normalised flag, since ocrResultStruct wrote 1 where the
  // input had 7.
  r.bItalic = 1;
  expectSameList(made, {r});
  // A single record straight from calloc, so plain free is enough.
  std::free(made);

  const auto back = KrSvcOCRResultObject::decode(o.encode());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->_lLeft, -5);
  EXPECT_EQ(back->_nColor, 0x7FFFFFFF);
  EXPECT_FALSE(KrSvcOCRResultObject::decode(QVariant(3)).has_value());
  // The right variant type with the wrong class name, which reaches the second check in decode;
  // the plain integer above stops at the first.
  EXPECT_FALSE(KrSvcOCRResultObject::decode(QVariant::fromValue(KrArchivedObject{"Other", {}})).has_value());
  EXPECT_EQ(KrSvcOCRResultObject::makeOCRResultWithArray({}), nullptr);
  EXPECT_TRUE(KrSvcOCRResultObject::makeArrayWithOCRResult(nullptr).isEmpty());
}

}  // namespace
