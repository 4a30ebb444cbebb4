/*
 * Checks the Qt side of the property list code by sending QVariant values through the writer and
 * reading the result back, from memory and from files. A round trip in XML and binary must give
 * equal values, and a value with no list form must fail the whole write and leave the output
 * empty. Damaged, missing or too deeply nested input must give its status and clear the caller's
 * variable. Outputs are therefore filled with old content first, so that an untouched variable
 * shows up as a failure. Input that the Qt writer cannot make comes from the raw builders or from
 * libplist calls.
 */
#include "KrPlistQt.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>

#include <filesystem>
#include <limits>

#include "KrPlistTestLists.h"
#include "KrTestSandbox.h"

using namespace kr::plist;
namespace fs = std::filesystem;

namespace {
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// One value per kind, compared whole after each round trip. The dates have whole seconds because
// the same map also goes through XML, whose date text carries no fraction.
QVariantMap everyType() {
  // The explicit length 2 keeps the leading zero byte; without it QByteArray would stop there and
  // hold nothing.
  QVariantList nested{QVariant(qlonglong(1)), QVariant(QString("two")),
                      QVariantMap{{"deep", QVariantList{QVariant(true), QVariant(QByteArray("\x00\xff", 2))}}}};
  return QVariantMap{
      {"String", QString::fromUtf8("Ünïcode <&> \"quoted\" 日本語\ttab")},
      {"Empty", QString()},
      {"Int", qlonglong(32768)},
      {"Negative", qlonglong(-50)},
      {"Min", std::numeric_limits<qlonglong>::min()},
      {"Max", std::numeric_limits<qlonglong>::max()},
      {"Real", 2.5},
      {"Tiny", 1e-300},
      {"True", true},
      {"False", false},
      {"Date", utc(2024, 2, 29, 12, 34, 56)},
      {"BeforeOrigin", utc(1999, 12, 31, 23, 59, 59)},
      {"Data", QByteArray("\x00\x01\x02 bytes", 9)},
      {"EmptyData", QByteArray()},
      {"Array", nested},
      {"EmptyArray", QVariantList()},
      {"EmptyDict", QVariantMap()},
  };
}

// The checks here do not stop the test: after a failed write or read the caller still gets a
// value, usually an invalid one, and its own comparison fails as well.
QVariant roundTrip(const QVariant& v, PlistFormat f) {
  QByteArray bytes;
  EXPECT_EQ(writePlistBytes(v, f, &bytes), PlistStatus::Ok);
  QVariant back;
  EXPECT_EQ(readPlistBytes(bytes, &back), PlistStatus::Ok);
  return back;
}
}  // namespace

TEST(KrPlistQt, EveryTypeRoundTripsThroughXmlAndBinary) {
  const QVariantMap in = everyType();
  for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
    SCOPED_TRACE(f == PlistFormat::Xml ? "xml" : "binary");
    QVariant back = roundTrip(in, f);
    // toMap() on another type would give an empty map, so the type is settled first.
    ASSERT_EQ(back.typeId(), QMetaType::QVariantMap);
    QVariantMap out = back.toMap();
    // Equal key sets come first: the loop below walks only the input's keys and would not notice
    // an extra one in the output.
    ASSERT_EQ(out.keys(), in.keys());
    for (auto it = in.begin(); it != in.end(); ++it) EXPECT_EQ(out.value(it.key()), it.value()) << it.key().toStdString();
    // Integers come back as qlonglong whatever integer type went in.
    EXPECT_EQ(out.value("Int").typeId(), QMetaType::LongLong);
    // An int, a uint and a QStringList go in; two qlonglong and a plain QVariantList come out, so
    // the original C++ type is not kept.
    EXPECT_EQ(roundTrip(QVariantList{QVariant(int(-7)), QVariant(uint(7)), QVariant(QStringList{"a"})}, f),
              QVariant(QVariantList{qlonglong(-7), qlonglong(7), QVariantList{QString("a")}}));
  }
  // A root that is not a dictionary.
  EXPECT_EQ(roundTrip(QString("top"), PlistFormat::Binary), QVariant(QString("top")));
}

TEST(KrPlistQt, DatesUseTheOriginOf2001AndKeepMillisecondsInBinary) {
  QByteArray xml;
  ASSERT_EQ(writePlistBytes(QVariantList{utc(2001, 1, 1, 0, 0, 0), utc(2024, 2, 29, 12, 34, 56)}, PlistFormat::Xml,
                            &xml),
            PlistStatus::Ok);
  // The text itself is searched, because a round trip alone would also pass if writer and reader
  // shared the same wrong origin.
  EXPECT_NE(xml.indexOf("<date>2001-01-01T00:00:00Z</date>"), -1) << xml.constData();
  EXPECT_NE(xml.indexOf("<date>2024-02-29T12:34:56Z</date>"), -1) << xml.constData();

  // The node value itself: seconds from 2001-01-01T00:00:00Z.
  plist_t node = toPlistNode(utc(2001, 1, 2, 0, 0, 1), PlistFormat::Binary);
  ASSERT_NE(node, nullptr);
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // One day and one second after the origin: 86400 + 1.
  EXPECT_EQ(sec, 86401);
  plist_free(node);

  // Fractions survive binary lists, on either side of the origin.
  for (QDateTime dt : {utc(2024, 2, 29, 12, 34, 56, 789), utc(2000, 12, 31, 23, 59, 59, 500),
                       utc(2000, 12, 31, 23, 58, 19, 750), utc(2001, 1, 1, 0, 0, 0, 1)}) {
    // Before the origin the offset is negative: 23:59:59.500 is -0.5 s and 23:58:19.750 is -100.25
    // s. Whole seconds and fraction must be split and joined with the same sign rule, or these
    // come back shifted.
    EXPECT_EQ(roundTrip(dt, PlistFormat::Binary).toDateTime(), dt) << dt.toString(Qt::ISODateWithMs).toStdString();
  }
  // The ends of the representable range.
  EXPECT_EQ(roundTrip(utc(1932, 12, 13, 20, 45, 52), PlistFormat::Binary).toDateTime(), utc(1932, 12, 13, 20, 45, 52));
  // Offsets are signed 32-bit seconds: this date is the origin plus 2147483647 s, and the one
  // above is the origin minus 2147483648 s.
  EXPECT_EQ(roundTrip(utc(2069, 1, 19, 3, 14, 7), PlistFormat::Xml).toDateTime(), utc(2069, 1, 19, 3, 14, 7));
}

TEST(KrPlistQt, ValuesThatCannotBeRepresentedFailTheWholeWrite) {
  struct Case {
    const char* what;
    QVariant value;
    bool binaryOk;  // representable in binary, not in XML
  };
  // The nested cases show that one bad leaf or key fails the tree around it instead of being
  // dropped.
  const Case cases[] = {
      {"invalid", QVariant(), false},
      {"url", QUrl("https://example.invalid/"), false},
      {"nested url", QVariantMap{{"a", QVariantList{QVariant(1), QUrl("file:///x")}}}, false},
      {"string with NUL", QString(QChar(0)) + "x", false},
      {"key with NUL", QVariantMap{{QString("a") + QChar(0), 1}}, false},
      {"unsigned above signed range", QVariant(std::numeric_limits<qulonglong>::max()), false},
      {"invalid date", QDateTime(), false},
      {"date after 2069", utc(2100, 1, 1, 0, 0, 0), false},
      {"date before 1932", utc(1900, 1, 1, 0, 0, 0), false},
      {"control character", QVariantMap{{"k", QString("a\x01z")}}, true},
      {"control character in key", QVariantMap{{"a\x1f", 1}}, true},
  };
  fs::path dir = kr::test::freshDir("plistqt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Old content, so that the empty check below proves the failed write cleared it.
    QByteArray bytes("stale");
    EXPECT_EQ(writePlistBytes(c.value, PlistFormat::Xml, &bytes), PlistStatus::WriteFailed);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(writePlistBytes(c.value, PlistFormat::Binary, &bytes), c.binaryOk ? PlistStatus::Ok : PlistStatus::WriteFailed);
    if (c.binaryOk) {
      // The two control character cases must come back unchanged, not merely be accepted.
      EXPECT_EQ(roundTrip(c.value, PlistFormat::Binary), c.value);
    }
    QString path = QString::fromStdString((dir / "x.plist").string());
    EXPECT_EQ(writePlistFile(path, c.value, PlistFormat::Xml), PlistStatus::WriteFailed);
    // The cases share one directory, so a file left behind by any of them would be seen here.
    EXPECT_FALSE(fs::exists(dir / "x.plist"));
  }
  QString why;
  EXPECT_EQ(toPlistNode(QVariantMap{{"Where", QUrl("file:///x")}}, PlistFormat::Binary, &why), nullptr);
  // The message has to name the key that holds the bad value, so that a caller can find it in a
  // large dictionary.
  EXPECT_TRUE(why.contains("Where")) << why.toStdString();
}

TEST(KrPlistQt, FilesTellMissingDamagedAndForeignTypes) {
  fs::path dir = kr::test::freshDir("plistqt");
  auto q = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
  // Starts valid, so that isValid() turning false shows the failed read reset it.
  QVariant v(1);
  EXPECT_EQ(readPlistFile(q("none.plist"), &v), PlistStatus::NotFound);
  EXPECT_FALSE(v.isValid());
  kr::test::writeFile(dir / "bad.plist", "<?xml version=\"1.0\"?><plist><dict><key>x</key>");
  EXPECT_EQ(readPlistFile(q("bad.plist"), &v), PlistStatus::Damaged);
  // Only the eight magic bytes: recognised as binary, but with nothing behind them to read.
  EXPECT_EQ(readPlistBytes(QByteArray("bplist00"), &v), PlistStatus::Damaged);
  // A key holding a NUL character: libplist 2.2 would abort the reader walking the dictionary.
  kr::plist::test::RawBinaryList nulKey;
  // Object 0 is the dictionary, and its arguments are the positions of its key (1) and value (2)
  // in this list. The length 2 keeps the NUL inside the key.
  nulKey.objects = {nulKey.dict(1, 2), kr::plist::test::RawBinaryList::ascii(std::string("k\0", 2)),
                    kr::plist::test::RawBinaryList::integer(1)};
  const std::string nulKeyBytes = nulKey.bytes();
  EXPECT_EQ(readPlistBytes(QByteArray(nulKeyBytes.data(), static_cast<qsizetype>(nulKeyBytes.size())), &v),
            PlistStatus::Damaged);

  // A binary list with a UID (keyed-archive reference) has no Qt form.
  KrPlistDoc uid(plist_new_dict());
  // The dictionary takes over the new node, so it is not freed here. The tree is built with
  // libplist because no QVariant stands for a UID.
  plist_dict_set_item(uid.root(), "ref", plist_new_uid(3));
  ASSERT_EQ(writeFileAtomic(uid.root(), (dir / "uid.plist").string(), PlistFormat::Binary), PlistStatus::Ok);
  EXPECT_EQ(readPlistFile(q("uid.plist"), &v), PlistStatus::Damaged);

  // Files in both formats, mode 0600, dictionary form.
  QVariantMap m;
  for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
    ASSERT_EQ(writePlistFile(q("ok.plist"), everyType(), f), PlistStatus::Ok);
    // Both sides are bools: the magic must be there for binary and must be missing for XML.
    EXPECT_EQ(kr::test::readFile(dir / "ok.plist").substr(0, 6) == "bplist", f == PlistFormat::Binary);
    EXPECT_EQ(fs::status(dir / "ok.plist").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The second pass overwrites the first one's file, so this also covers replacing an existing
    // list with one in the other format.
    ASSERT_EQ(readPlistDictionary(q("ok.plist"), &m), PlistStatus::Ok);
    EXPECT_EQ(m, everyType());
  }
  ASSERT_EQ(writePlistFile(q("array.plist"), QVariantList{1, 2}, PlistFormat::Xml), PlistStatus::Ok);
  // A sound list, but its root is an array, which the dictionary reader reports as damaged. The
  // map still holds the last pass's entries, so it must be emptied too.
  EXPECT_EQ(readPlistDictionary(q("array.plist"), &m), PlistStatus::Damaged);
  EXPECT_TRUE(m.isEmpty());
}

namespace {
// `depth` lists, each holding the next, around the integer 1.
QVariant nestedValue(int depth) {
  // nestedValue(2) is [[1]]: the integer itself adds no level.
  QVariant v = qlonglong(1);
  for (int i = 0; i < depth; ++i) v = QVariantList{v};
  return v;
}
}  // namespace

TEST(KrPlistQt, NestingIsBoundedInBothDirections) {
  // Values: the deepest that can be written reads back whole; one more fails the write.
  for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
    EXPECT_EQ(roundTrip(nestedValue(kMaxPlistDepth), f), nestedValue(kMaxPlistDepth));
    QByteArray bytes("stale");
    EXPECT_EQ(writePlistBytes(nestedValue(kMaxPlistDepth + 1), f, &bytes), PlistStatus::WriteFailed);
    EXPECT_TRUE(bytes.isEmpty());
  }
  QString why;
  // The dictionary is itself a level: with 256 lists inside it the depth is 257, one too many.
  EXPECT_EQ(toPlistNode(QVariantMap{{"a", nestedValue(kMaxPlistDepth)}}, PlistFormat::Binary, &why), nullptr);
  EXPECT_TRUE(why.contains("nesting deeper than 256")) << why.toStdString();

  // A tree built in memory past the bound has no Qt form.
  plist_t inner = plist_new_uint(1);
  // Gives 257 nested dictionaries. Each new one takes over the previous one, so only the outermost
  // is left to be owned.
  for (int i = 0; i < kMaxPlistDepth + 1; ++i) {
    plist_t a = plist_new_dict();
    plist_dict_set_item(a, "k", inner);
    inner = a;
  }
  KrPlistDoc tree(inner);
  QVariant v(1);
  EXPECT_EQ(fromPlistNode(tree.root(), &v), PlistStatus::Damaged);
  EXPECT_FALSE(v.isValid());
  // One level further in, 256 remain and the conversion succeeds: depth counts from the node
  // passed in, and the bound is exact.
  EXPECT_EQ(fromPlistNode(plist_dict_get_item(tree.root(), "k"), &v), PlistStatus::Ok);

  // Files: a preferences domain nested 100,000 deep and a list nested 1,000,000 deep.
  fs::path dir = kr::test::freshDir("plistqt");
  // At these depths a reader that recursed once per level could run out of stack, so the bound
  // must take effect before any such descent.
  kr::test::writeFile(dir / "domain.plist", kr::plist::test::nestedXml(100000, true));
  kr::test::writeFile(dir / "deep.plist", kr::plist::test::nestedXml(1000000));
  kr::test::writeFile(dir / "deep.bin", kr::plist::test::nestedBinary(1000000));
  QVariantMap m{{"stale", 1}};
  EXPECT_EQ(readPlistDictionary(QString::fromStdString((dir / "domain.plist").string()), &m), PlistStatus::Damaged);
  EXPECT_TRUE(m.isEmpty());
  for (const char* name : {"deep.plist", "deep.bin"}) {
    // The variable holds the good value from the conversion above on the first pass, so this read
    // has to clear it.
    EXPECT_EQ(readPlistFile(QString::fromStdString((dir / name).string()), &v), PlistStatus::Damaged) << name;
    EXPECT_FALSE(v.isValid());
  }
}
