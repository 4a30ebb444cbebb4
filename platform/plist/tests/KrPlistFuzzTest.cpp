// Damaged property lists: valid XML and binary lists made here, mutated at the
// byte level, go through the parser (the bounds check, then libplist) and the
// Qt conversion. Any bytes give a status, never a crash, a leak or a
// sanitizer report; what reads back is bounded and can be written and read
// again. KR_FUZZ_SECONDS and KR_FUZZ_SEED steer the runs (KrFuzz.h).
#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "KrFuzz.h"
#include "KrPlistQt.h"
#include "KrPlistTestLists.h"

using namespace kr::plist;
namespace fz = kr::test::fuzz;

namespace {

QVariant nestedValue(int depth) {
  QVariant v = QStringLiteral("leaf");
  for (int i = 0; i < depth; ++i) v = i % 2 ? QVariant(QVariantList{v, 2}) : QVariant(QVariantMap{{"k", v}});
  return v;
}

std::vector<fz::Bytes> seeds() {
  const QVariantMap domain{
      {"Device Type", 16},
      {"Plist Version", 6010},
      {"Save Folder", QStringLiteral("/home/u/Documents/Scans & <more>")},
      {"Name", QString::fromUtf8("日本語 text\twith tab")},
      {"Ratio", 2.5},
      {"Tiny", -1e-300},
      {"On", true},
      {"Off", false},
      {"Date", QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56, 789), Qt::UTC)},
      {"Before", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)},
      {"Data", QByteArray("\x00\x01\xff bytes", 9)},
      {"Scanning Settings", QVariantList{QVariantMap{{"Setting Name", "A"}, {"Resolutions", 2}},
                                         QVariantMap{{"Setting Name", "A"}, {"Resolutions", -3}}}},
      {"Empty", QVariantMap()},
      {"Min", std::numeric_limits<qlonglong>::min()},
  };
  const QVariant values[] = {domain, QVariantList{1, "two", QVariantList{}, QByteArray()}, nestedValue(kMaxPlistDepth - 6),
                             QStringLiteral("top")};
  std::vector<fz::Bytes> out;
  for (const QVariant& v : values) {
    for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
      QByteArray b;
      EXPECT_EQ(writePlistBytes(v, f, &b), PlistStatus::Ok);
      out.emplace_back(b.begin(), b.end());
    }
  }
  // What libplist's writer never makes: comments, CDATA, entities, empty tags, odd layout.
  out.push_back(fz::bytesOf(std::string(kr::plist::test::kXmlHead) +
                            "<!-- c --><dict>\n <key>a&amp;b</key> <string><![CDATA[x<y]]>&#x41;&lt;</string>"
                            "<key>e</key><array/><key>d</key><dict/><key>n</key><real>nan</real>"
                            "<key>i</key><integer>-0x10</integer><key>t</key><date>2001-01-01T00:00:00Z</date>"
                            "<key>b</key><data>AAEC\n/w==</data></dict></plist>"));
  // A binary list whose arrays share a string, as writers share scalars.
  kr::plist::test::RawBinaryList shared;
  shared.objects = {shared.array({1, 2, 1}), kr::plist::test::RawBinaryList::ascii("shared"),
                    shared.array({1, 1})};
  out.push_back(fz::bytesOf(shared.bytes()));
  return out;
}

fz::Mutator mutator() {
  fz::Mutator m;
  m.tokens = {"<dict>", "</dict>", "<array>", "</array>", "<array/>", "<dict/>", "<key>", "</key>", "<string>",
              "</string>", "<integer>", "</integer>", "<real>", "</real>", "<true/>", "<false/>", "<data>", "</data>",
              "<date>", "</date>", "<!--", "-->", "<![CDATA[", "]]>", "&amp;", "&#0;", "&#x10FFFF;", "&#xD800;", "&",
              "<?", "?>", "<!DOCTYPE x>", "<plist>", "</plist>", "-9223372036854775809", "1e309", "nan",
              "1932-12-13T20:45:52Z", "2100-01-01T00:00:00Z", "\xff\xfe", "\xc3", "bplist00", "\xd1", "\xdf\x10\xff",
              "\xaf\x13\x7f\xff\xff\xff\xff\xff\xff\xff", "\x5f\x10\xff", "\x6f\x10\x80", "\x14", "\x33", "\x80",
              "\x88", "\xa0", "\x0f", "\x00"};
  m.maxSize = 256 * 1024;
  return m;
}

// Equal values, NaN equal to NaN.
bool sameValue(const QVariant& a, const QVariant& b) {
  if (a.typeId() != b.typeId()) return false;
  switch (a.typeId()) {
    case QMetaType::Double: {
      const double x = a.toDouble(), y = b.toDouble();
      return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::QVariantList: {
      const QVariantList l = a.toList(), r = b.toList();
      if (l.size() != r.size()) return false;
      for (qsizetype i = 0; i < l.size(); ++i)
        if (!sameValue(l[i], r[i])) return false;
      return true;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap l = a.toMap(), r = b.toMap();
      if (l.keys() != r.keys()) return false;
      for (auto it = l.begin(); it != l.end(); ++it)
        if (!sameValue(it.value(), r.value(it.key()))) return false;
      return true;
    }
    default: return a == b;
  }
}

int containerDepth(const QVariant& v) {
  int deepest = 0;
  if (v.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : v.toList()) deepest = std::max(deepest, containerDepth(item));
    return deepest + 1;
  }
  if (v.typeId() == QMetaType::QVariantMap) {
    const QVariantMap m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) deepest = std::max(deepest, containerDepth(it.value()));
    return deepest + 1;
  }
  return 0;
}

bool validUtf8(const char* p, uint64_t n) {
  return QString::fromUtf8(p, static_cast<qsizetype>(n)).toUtf8() == QByteArray(p, static_cast<qsizetype>(n));
}

// True when every string and key of the tree is valid UTF-8 (libplist's binary
// writer garbles other text, so only such trees must survive it).
bool textIsUtf8(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      uint64_t n = 0;
      const char* p = plist_get_string_ptr(node, &n);
      return validUtf8(p, n);
    }
    case PLIST_ARRAY:
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        if (!textIsUtf8(plist_array_get_item(node, i))) return false;
      return true;
    case PLIST_DICT: {
      return kr::plist::forEachDictItem(
          node, [](const char* key, plist_t val) { return validUtf8(key, std::strlen(key)) && textIsUtf8(val); });
    }
    default: return true;
  }
}

// The core: parse; a tree that parses is bounded, and its binary form parses again.
bool coreTarget(const fz::Bytes& in) {
  KrPlistDoc doc;
  const PlistStatus st = doc.parse(reinterpret_cast<const char*>(in.data()), in.size());
  EXPECT_TRUE(st == PlistStatus::Ok || st == PlistStatus::Damaged);
  if (st != PlistStatus::Ok) {
    EXPECT_EQ(doc.root(), nullptr);
    return false;
  }
  EXPECT_TRUE(treeDepthWithin(doc.root()));
  const std::vector<char> bin = serialize(doc.root(), PlistFormat::Binary);
  EXPECT_FALSE(bin.empty());
  KrPlistDoc again;
  const PlistStatus back = again.parse(bin.data(), bin.size());
  if (textIsUtf8(doc.root())) {
    EXPECT_EQ(back, PlistStatus::Ok);
  }
  const std::vector<char> xml = serialize(doc.root(), PlistFormat::Xml);
  KrPlistDoc fromXml;
  fromXml.parse(xml.data(), xml.size());  // control characters may not survive XML: any status
  return true;
}

// The Qt form: what reads is bounded, and writes and reads back (the same in binary).
bool qtTarget(const fz::Bytes& in) {
  QVariant v;
  const PlistStatus st = readPlistBytes(QByteArray(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size())), &v);
  EXPECT_TRUE(st == PlistStatus::Ok || st == PlistStatus::Damaged);
  if (st != PlistStatus::Ok) {
    EXPECT_FALSE(v.isValid());
    return false;
  }
  EXPECT_LE(containerDepth(v), kMaxPlistDepth);
  QByteArray bin;
  if (writePlistBytes(v, PlistFormat::Binary, &bin) == PlistStatus::Ok) {
    QVariant back;
    EXPECT_EQ(readPlistBytes(bin, &back), PlistStatus::Ok);
    EXPECT_TRUE(sameValue(back, v));
  }
  QByteArray xml;
  if (writePlistBytes(v, PlistFormat::Xml, &xml) == PlistStatus::Ok) {
    QVariant back;
    EXPECT_EQ(readPlistBytes(xml, &back), PlistStatus::Ok) << xml.left(512).constData();
  }
  return true;
}

}  // namespace

TEST(KrPlistFuzz, SeedsPassBothTargets) {
  for (const fz::Bytes& s : seeds()) {
    EXPECT_TRUE(coreTarget(s)) << fz::cArray(s, 64);
    EXPECT_TRUE(qtTarget(s)) << fz::cArray(s, 64);
  }
}

TEST(KrPlistFuzz, MutatedListsNeverCrashTheCore) {
  const fz::FuzzStats st = fz::runFuzz(seeds(), mutator(), coreTarget);
  EXPECT_GT(st.accepted, 0u);                 // mutants still get through to libplist and back
  EXPECT_LT(st.accepted, st.runs);            // and damage is seen as damage
}

TEST(KrPlistFuzz, MutatedListsNeverCrashTheQtConversion) {
  fz::FuzzOptions o;
  o.seed = 0x13198A2E03707344ULL;
  const fz::FuzzStats st = fz::runFuzz(seeds(), mutator(), qtTarget, o);
  EXPECT_GT(st.accepted, 0u);
  EXPECT_LT(st.accepted, st.runs);
}
