/*
 * Checks the keyed-archive encoder and decoder against each other and against the property list
 * that passes between them. Round trips go from value to bytes and back through roundTrip(); the
 * shape tests open the bytes with libplist instead, because a round trip would hide a mistake that
 * both directions share. The failure tests build object tables by hand, serialise them and expect
 * one particular status. Several outputs are filled with a marker value beforehand, since a failed
 * call has to leave them as they were.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QDateTime>
#include <QUrl>

#include <cstdlib>
#include <functional>

#include "KrArchiveTestSupport.h"
#include "KrKeyedArchive.h"

using namespace kr::archive;
using kr::archive::test::Plist;
using kr::archive::test::craft;
using kr::archive::test::parseBin;

namespace {

// Uses EXPECT because the ASSERT macros need a function returning void. After a failure the caller
// still gets a value, possibly an invalid QVariant, which equals the input when that was
// QVariant() too; in that case only the two status checks reveal the failure. Named objects come
// back only if their classes are in allowed.
QVariant roundTrip(const QVariant& v, const QStringList& allowed = {}) {
  QByteArray bytes;
  EXPECT_EQ(archiveRoot(v, &bytes), kArchiveOk);
  QVariant back;
  EXPECT_EQ(unarchiveRoot(bytes, &back, allowed), kArchiveOk);
  return back;
}

}  // namespace

TEST(KrKeyedArchive, ValuesSurviveARoundTrip) {
  // The odd 123 ms shows that fractions of a second survive; the date of -5000 ms below covers
  // times before 1970.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
  const QVariant cases[] = {
      QVariant(QStringLiteral("text with ü and 日本")),
      QVariant(QString()),
      QVariant(true),
      QVariant(false),
      QVariant(42),
      QVariant(-7),
      QVariant(qlonglong(-9000000000000LL)),
      QVariant(2.5),
      QVariant(QByteArray("\x00\x01\xff", 3)),
      QVariant(QByteArray()),
      QVariant(when),
      QVariant(QDateTime::fromMSecsSinceEpoch(-5000, Qt::UTC)),
      QVariant(QVariantList{1, QStringLiteral("a"), QVariantList{}, QVariant()}),
      QVariant(QVariantMap{{QStringLiteral("k"), 1}, {QStringLiteral("nested"), QVariantMap{{"x", 2.0}}}}),
      QVariant(QVariantMap{}),
      QVariant(),
  };
  for (const QVariant& v : cases) {
    SCOPED_TRACE(v.toString().toStdString());
    const QVariant back = roundTrip(v);
    // A null and an empty QString compare equal, and so do the two kinds of QByteArray, so this
    // does not tell whether nullness survives.
    EXPECT_EQ(back, v);
    // Booleans stay booleans; numbers do not turn into one another's kind.
    if (v.isValid()) {
      // Needed besides the equality above, because QVariant compares numbers across types: true
      // read back as 1 would still be equal. Integer width is left open, so 42 may return as a
      // wider integer.
      EXPECT_EQ(back.typeId() == QMetaType::Bool, v.typeId() == QMetaType::Bool);
    }
    if (v.typeId() == QMetaType::Double) {
      // Only the top value's type is looked at; the 2.0 inside the nested map is compared by value
      // alone.
      EXPECT_EQ(back.typeId(), QMetaType::Double);
    }
  }
}

TEST(KrKeyedArchive, StringListAndHashBecomeArrayAndDictionary) {
  // toStringList() also converts a QVariantList of strings, so this compares contents and not the
  // type that comes back.
  EXPECT_EQ(roundTrip(QStringList{"a", "b"}).toStringList(), (QStringList{"a", "b"}));
  QVariantHash h{{"one", 1}};
  EXPECT_EQ(roundTrip(h).toMap(), (QVariantMap{{"one", 1}}));
}

TEST(KrKeyedArchive, ArchiveHasTheArchiverShape) {
  QByteArray bytes;
  ASSERT_EQ(archive({{"code", 2}, {"name", QStringLiteral("x")}}, &bytes), kArchiveOk);
  Plist root = parseBin(bytes);
  ASSERT_TRUE(root.get());
  char* archiver = nullptr;
  plist_get_string_val(plist_dict_get_item(root.get(), "$archiver"), &archiver);
  ASSERT_TRUE(archiver);
  EXPECT_STREQ(archiver, kArchiverName);
  // plist_get_string_val() hands out an allocated copy that the caller has to free.
  std::free(archiver);
  plist_t top = plist_dict_get_item(root.get(), "$top");
  plist_t objects = plist_dict_get_item(root.get(), "$objects");
  // Scalars of "$top" are inline, strings are references.
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(top, "code")), PLIST_UINT);
  plist_t nameRef = plist_dict_get_item(top, "name");
  ASSERT_EQ(plist_get_node_type(nameRef), PLIST_UID);
  uint64_t uid = 0;
  plist_get_uid_val(nameRef, &uid);
  // Must hold before the uid is narrowed to 32 bits and used as an index on the next line.
  ASSERT_LT(uid, plist_array_get_size(objects));
  EXPECT_EQ(plist_get_node_type(plist_array_get_item(objects, static_cast<uint32_t>(uid))), PLIST_STRING);
  char* null = nullptr;
  // Slot 0 is reserved for "$null", so real objects start at uid 1. The hand-made tables in the
  // tests below keep the same layout.
  plist_get_string_val(plist_array_get_item(objects, 0), &null);
  EXPECT_STREQ(null, "$null");
  std::free(null);
}

TEST(KrKeyedArchive, TopKeysFollowTheGivenOrder) {
  // QVariantMap sorts its keys and cannot carry an order itself, which is why the order travels as
  // a separate list both ways. Two values are integers and two are strings, so that only "a" and
  // "c" take slots in the object table.
  const QVariantMap top{{"b", 1}, {"a", QStringLiteral("first")}, {"c", QStringLiteral("second")}, {"d", 2}};
  QByteArray ordered, plain;
  // A name in the order that the map lacks is skipped; keys it leaves out follow in name order.
  ASSERT_EQ(archive(top, {"c", "zz", "a"}, &ordered), kArchiveOk);
  ASSERT_EQ(archive(top, &plain), kArchiveOk);
  QVariantMap back;
  QStringList order;
  ASSERT_EQ(unarchive(ordered, &back, {}, &order), kArchiveOk);
  EXPECT_EQ(back, top);
  // From the request c, zz, a: "zz" is dropped, "c" and "a" lead, then the unlisted "b" and "d"
  // follow.
  EXPECT_EQ(order, (QStringList{"c", "a", "b", "d"}));
  // The list still holds four names from the first decode; getting exactly four again shows that
  // it is replaced, not appended to.
  ASSERT_EQ(unarchive(plain, &back, {}, &order), kArchiveOk);
  EXPECT_EQ(order, (QStringList{"a", "b", "c", "d"}));
  // The object table follows the key order too: "c"'s string comes before "a"'s.
  Plist root = parseBin(ordered);
  plist_t objects = plist_dict_get_item(root.get(), "$objects");
  // "$null" plus the two strings; the integers "b" and "d" are inline in "$top". Checked first
  // because slots 1 and 2 are read next.
  ASSERT_EQ(plist_array_get_size(objects), 3u);
  EXPECT_EQ(plist_string_val_compare(plist_array_get_item(objects, 1), "second"), 0);
  EXPECT_EQ(plist_string_val_compare(plist_array_get_item(objects, 2), "first"), 0);
  // A failed decode leaves the order list alone.
  order = QStringList{"kept"};
  EXPECT_EQ(unarchive(QByteArray("not an archive"), &back, {}, &order), kArchiveNotAnArchive);
  EXPECT_EQ(order, QStringList{"kept"});
}

TEST(KrKeyedArchive, EqualStringsAreStoredOnce) {
  QByteArray bytes;
  const QString s = QStringLiteral("repeated");
  // The text occurs four times here: two list items, one dictionary key and that key's value. All
  // four have to share a single slot.
  ASSERT_EQ(archiveRoot(QVariantList{s, s, QVariantMap{{s, s}}}, &bytes), kArchiveOk);
  Plist root = parseBin(bytes);
  plist_t objects = plist_dict_get_item(root.get(), "$objects");
  int copies = 0;
  for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
    plist_t o = plist_array_get_item(objects, i);
    if (plist_get_node_type(o) == PLIST_STRING && plist_string_val_compare(o, "repeated") == 0) ++copies;
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(roundTrip(QVariantList{s, s}).toList(), (QVariantList{s, s}));
}

TEST(KrKeyedArchive, NamedObjectsNeedToBeAllowed) {
  KrArchivedObject box{QStringLiteral("KrSvcOCRResultObject"),
                       {{"_lLeft", 10}, {"_bBold", true}, {"_nSize", 11.5}, {"_name", QStringLiteral("n")}}};
  // The box sits in a list inside the job, so the class check has to reach objects below the root.
  KrArchivedObject job{QStringLiteral("PageJob"), {{"boxes", QVariantList{QVariant::fromValue(box)}}}};
  QByteArray bytes;
  ASSERT_EQ(archiveRoot(QVariant::fromValue(job), &bytes), kArchiveOk);

  QVariant back;
  EXPECT_EQ(unarchiveRoot(bytes, &back), kArchiveUnknownClass);
  // Allowing the outer class does not extend to the objects it holds: the box inside still fails
  // the whole decode.
  EXPECT_EQ(unarchiveRoot(bytes, &back, {"PageJob"}), kArchiveUnknownClass);
  EXPECT_EQ(unarchiveRoot(bytes, &back, {QString::fromLatin1(kAnyClass)}), kArchiveOk);
  ASSERT_EQ(unarchiveRoot(bytes, &back, {"PageJob", "KrSvcOCRResultObject"}), kArchiveOk);
  ASSERT_TRUE(back.canConvert<KrArchivedObject>());
  const KrArchivedObject got = back.value<KrArchivedObject>();
  EXPECT_EQ(got.className, "PageJob");
  // value(0) gives an invalid QVariant for an empty list, so a lost box ends as a failed
  // comparison and not as an out-of-range access.
  const KrArchivedObject gotBox = got.fields["boxes"].toList().value(0).value<KrArchivedObject>();
  EXPECT_EQ(gotBox, box);
}

TEST(KrKeyedArchive, NamedObjectFieldsFollowTheirKeyOrder) {
  // Listed fields first in the list's order (unknown and repeated names ignored), the rest in name order.
  KrArchivedObject o{QStringLiteral("Box"), {{"b", 1}, {"z", 2}, {"a", 3}, {"m", 4.5}}};
  // "nope" and the second "z" drop out, leaving z, m; the unlisted fields a, b follow.
  o.keyOrder = {"z", "nope", "m", "z"};
  QByteArray bytes;
  ASSERT_EQ(archiveRoot(QVariant::fromValue(o), &bytes), kArchiveOk);

  // The order as written, straight from the property list.
  Plist root = parseBin(bytes);
  plist_t objects = plist_dict_get_item(root.get(), "$objects");
  QStringList written;
  for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
    plist_t obj = plist_array_get_item(objects, i);
    // An encoded instance is the dictionary with a "$class" entry. All the fields are plain
    // numbers, so just one object matches.
    if (plist_get_node_type(obj) != PLIST_DICT || !plist_dict_get_item(obj, "$class")) continue;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(obj, &it);
    char* key = nullptr;
    plist_t val = nullptr;
    // Each step allocates the key it returns, so the body frees it. Resetting key to null
    // afterwards keeps a freed pointer from being tested or freed again.
    for (plist_dict_next_item(obj, it, &key, &val); key; plist_dict_next_item(obj, it, &key, &val)) {
      // Leaves out the "$class" entry, which belongs to the archive format and not to the object's
      // fields.
      if (key[0] != '$') written.append(QString::fromUtf8(key));
      std::free(key);
      key = nullptr;
    }
    std::free(it);
  }
  EXPECT_EQ(written, (QStringList{"z", "m", "a", "b"}));

  const KrArchivedObject back = roundTrip(QVariant::fromValue(o), {"Box"}).value<KrArchivedObject>();
  // Passes only if equality ignores keyOrder: o holds z, nope, m, z while back holds z, m, a, b.
  // The order therefore needs its own check.
  EXPECT_EQ(back, o);
  EXPECT_EQ(back.keyOrder, written);  // decoding reports the order it found
}

TEST(KrKeyedArchive, EncoderRefusesWhatHasNoArchiveForm) {
  QByteArray bytes = "unchanged";
  // Two statuses are kept apart. A value or text that cannot be stored gives
  // kArchiveUnsupportedValue; a named object with an empty, built-in or NUL-holding class name, or
  // a field called "$class", gives kArchiveBadParameter. A NUL in a field name belongs to the
  // first group, a NUL in a class name to the second.
  const struct {
    QVariant value;
    int status;
  } cases[] = {
      {QVariant(QUrl()), kArchiveUnsupportedValue},
      {QVariant(qulonglong(UINT64_MAX)), kArchiveUnsupportedValue},
      {QVariant(QDateTime()), kArchiveUnsupportedValue},
      {QVariant::fromValue(KrArchivedObject{QStringLiteral("X"), {{"$class", 1}}}), kArchiveBadParameter},
      {QVariant::fromValue(KrArchivedObject{QStringLiteral(""), {}}), kArchiveBadParameter},
      {QVariant::fromValue(KrArchivedObject{QString::fromLatin1(kArrayClass), {}}), kArchiveBadParameter},
      // A NUL would cut the text short in the list (and make "a\0b" collide with "a").
      {QVariant(QString::fromUtf16(u"a\0b", 3)), kArchiveUnsupportedValue},
      {QVariant(QString(QChar(0))), kArchiveUnsupportedValue},
      {QVariant(QVariantMap{{QStringLiteral("a"), 1}, {QString::fromUtf16(u"a\0b", 3), 2}}), kArchiveUnsupportedValue},
      {QVariant::fromValue(KrArchivedObject{QStringLiteral("X"), {{QString::fromUtf16(u"f\0", 2), 1}}}),
       kArchiveUnsupportedValue},
      {QVariant::fromValue(KrArchivedObject{QString::fromUtf16(u"X\0Y", 3), {}}), kArchiveBadParameter},
  };
  for (const auto& c : cases) {
    // Wrapping the value in a list makes the refusal come from inside the tree, so the status has
    // to travel up through the enclosing array.
    EXPECT_EQ(archiveRoot(QVariantList{c.value}, &bytes), c.status) << c.value.typeName();
    EXPECT_EQ(bytes, "unchanged");
  }
  QVariant deep = 1;
  // Goes two levels past the constant, so this does not pin down the exact last depth that is
  // accepted.
  for (int i = 0; i < kMaxArchiveDepth + 2; ++i) deep = QVariantList{deep};
  EXPECT_EQ(archiveRoot(deep, &bytes), kArchiveTooDeep);
  // Top-level keys go through archive() and not through a nested map, so the NUL rule is checked
  // for them separately.
  EXPECT_EQ(archive({{QString::fromUtf16(u"k\0", 2), 1}}, &bytes), kArchiveUnsupportedValue);
  EXPECT_EQ(bytes, "unchanged");
  EXPECT_EQ(archiveRoot(1, nullptr), kArchiveBadParameter);
}

// Hand-made archives that a well-behaved writer never produces.
TEST(KrKeyedArchive, DamagedArchivesGiveAStatus) {
  using kr::archive::test::arrayObj;
  using kr::archive::test::classRec;
  using kr::archive::test::uidArray;
  // Each tree comes from a function, so it is built only when its case runs. craft() takes the
  // object table and the root reference, and arrayObj() takes the class uid and the member uids.
  // In "array holding itself", slot 1 is an array of class 2 whose only member is uid 1, which is
  // a cycle.
  const struct {
    const char* what;
    std::function<Plist()> make;
    int status;
  } cases[] = {
      {"uid past the table", [] { return craft({plist_new_string("$null")}, plist_new_uid(5)); }, kArchiveBadReference},
      {"array holding itself",
       [] { return craft({plist_new_string("$null"), arrayObj(2, {1}), classRec("KrArray")}, plist_new_uid(1)); },
       kArchiveCycle},
      {"class record missing",
       [] {
         plist_t o = plist_new_dict();
         plist_dict_set_item(o, "items", plist_new_array());
         return craft({plist_new_string("$null"), o}, plist_new_uid(1));
       },
       kArchiveUnknownClass},
      {"class record without $classes",
       [] {
         plist_t rec = plist_new_dict();
         plist_dict_set_item(rec, "$classname", plist_new_string("KrArray"));
         return craft({plist_new_string("$null"), arrayObj(2, {}), rec}, plist_new_uid(1));
       },
       kArchiveUnknownClass},
      {"class uid is the object itself",
       [] { return craft({plist_new_string("$null"), arrayObj(1, {})}, plist_new_uid(1)); }, kArchiveUnknownClass},
      {"array members not uids",
       [] {
         plist_t o = arrayObj(2, {});
         plist_t items = plist_new_array();
         // The 3 is an inline integer where a uid is required. Setting "items" below replaces the
         // empty array that arrayObj() was given.
         plist_array_append_item(items, plist_new_uint(3));
         plist_dict_set_item(o, "items", items);
         return craft({plist_new_string("$null"), o, classRec("KrArray")}, plist_new_uid(1));
       },
       kArchiveWrongType},
      {"dictionary key not a string",
       [] {
         plist_t o = plist_new_dict();
         plist_dict_set_item(o, "$class", plist_new_uid(2));
         plist_dict_set_item(o, "keys", uidArray({3}));
         // Keys and values both point at the integer in slot 3. An integer is fine as a value, so
         // the key is the only defect.
         plist_dict_set_item(o, "values", uidArray({3}));
         return craft({plist_new_string("$null"), o, classRec("KrDictionary"), plist_new_uint(1)},
                      plist_new_uid(1));
       },
       kArchiveWrongType},
      {"dictionary keys and values differ in count",
       [] {
         plist_t o = plist_new_dict();
         plist_dict_set_item(o, "$class", plist_new_uid(2));
         plist_dict_set_item(o, "keys", uidArray({3}));
         // The one key is a valid string, so only the counts, 1 against 0, are wrong.
         plist_dict_set_item(o, "values", uidArray({}));
         return craft({plist_new_string("$null"), o, classRec("KrDictionary"), plist_new_string("k")},
                      plist_new_uid(1));
       },
       kArchiveWrongType},
      {"date of infinite time",
       [] {
         plist_t o = plist_new_dict();
         plist_dict_set_item(o, "$class", plist_new_uid(2));
         // 1e300 is finite as a double but far beyond the 64-bit millisecond count that QDateTime
         // holds, so a test for infinity alone would let it through.
         plist_dict_set_item(o, "time", plist_new_real(1e300));
         return craft({plist_new_string("$null"), o, classRec("KrDate")}, plist_new_uid(1));
       },
       kArchiveWrongType},
      {"uid stored as an object", [] { return craft({plist_new_string("$null"), plist_new_uid(0)}, plist_new_uid(1)); },
       kArchiveBadReference},
      {"inline string in $top", [] { return craft({plist_new_string("$null")}, plist_new_string("x")); },
       kArchiveWrongType},
      {"chain deeper than the limit",
       [] {
         std::vector<plist_t> objs{plist_new_string("$null"), classRec("KrArray")};
         for (int i = 0; i < kMaxArchiveDepth + 5; ++i) {
           // The index the array is about to get. The class record is in slot 1, so the first
           // array lands in slot 2 and refers to slot 3, and so on.
           const uint64_t me = objs.size();
           objs.push_back(arrayObj(1, {me + 1}));
         }
         // Target of the last array's reference. Without it the chain would end in a dangling uid
         // and depth would no longer be the only defect.
         objs.push_back(plist_new_uint(0));
         return craft(objs, plist_new_uid(2));
       },
       kArchiveTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Plist p = c.make();
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(p.get(), &bin, &len);
    ASSERT_TRUE(bin);
    // Copies the bytes, so libplist's buffer can be freed right away.
    const QByteArray bytes(bin, len);
    std::free(bin);
    QVariant out = QStringLiteral("unchanged");
    // No classes are allowed here, yet arrays, dictionaries and dates are expected to get as far
    // as their own errors: the built-in classes need no permission.
    EXPECT_EQ(unarchiveRoot(bytes, &out), c.status);
    EXPECT_EQ(out.toString(), "unchanged");
  }
}

// Sharing differs from a cycle: an object may be referred to again once it is decoded, but may not
// contain itself. The sharing is by uid, which the binary list stores as plain values, so the
// structural check on shared containers does not apply.
TEST(KrKeyedArchive, SharedObjectsAreAllowedAndDecodedOnce) {
  using kr::archive::test::arrayObj;
  using kr::archive::test::classRec;
  // Each level refers to the next twice: exponential if decoded naively.
  std::vector<plist_t> objs{plist_new_string("$null"), classRec("KrArray")};
  // Gives 2^60 paths to the leaf, so the test finishes only if each array's result is reused. The
  // number also has to stay within the decoder's depth limit, or the result would be
  // kArchiveTooDeep.
  const int levels = 60;
  for (int i = 0; i < levels; ++i) {
    // One past the slot this array will take: the first goes to slot 2 and refers to 3, the last
    // to slot 61 and refers to 62, the leaf.
    const uint64_t next = objs.size() + 1;
    objs.push_back(arrayObj(1, {next, next}));
  }
  objs.push_back(plist_new_string("leaf"));
  Plist p = craft(objs, plist_new_uid(2));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(p.get(), &bin, &len);
  const QByteArray bytes(bin, len);
  std::free(bin);
  QVariant out;
  ASSERT_EQ(unarchiveRoot(bytes, &out), kArchiveOk);
  QVariant v = out;
  // Follows the second reference at every level, the one served from the earlier result. A single
  // path is enough; comparing whole values would visit all 2^60.
  for (int i = 0; i < levels; ++i) v = v.toList().value(1);
  EXPECT_EQ(v.toString(), "leaf");
}

TEST(KrKeyedArchive, ForeignBytesAreNotAnArchive) {
  QVariantMap out;
  EXPECT_EQ(unarchive(QByteArray(), &out), kArchiveNotAnArchive);
  EXPECT_EQ(unarchive("garbage bytes, not a list", &out), kArchiveNotAnArchive);
  const QByteArray xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$archiver</key><string>KrKeyedArchiver</string>"
      "</dict></plist>";
  // The XML names the right archiver, so the refusal is due to the format: only binary lists are
  // accepted.
  EXPECT_EQ(unarchive(xml, &out), kArchiveNotAnArchive);
  // A binary list with another archiver name.
  Plist p = craft({plist_new_string("$null")}, plist_new_uint(1));
  // Replaces the name that craft() set, leaving a well-formed binary list whose archiver name is
  // the reason for refusal.
  plist_dict_set_item(p.get(), "$archiver", plist_new_string("SomeoneElse"));
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(p.get(), &bin, &len);
  EXPECT_EQ(unarchive(QByteArray(bin, len), &out), kArchiveNotAnArchive);
  std::free(bin);
  // "x" alone would give kArchiveNotAnArchive, so this status shows that the null output is
  // noticed before the bytes are judged.
  EXPECT_EQ(unarchive("x", nullptr), kArchiveBadParameter);
}
