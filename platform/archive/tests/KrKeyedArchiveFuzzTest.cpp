// Damaged archives: valid archives as seeds, mutated at the byte level and at the
// tree level, must decode to a status or a value, never crash or leak (run
// under AddressSanitizer). The fixed-count runs below are repeatable as they
// stand; the timed run (KR_FUZZ_SECONDS, KR_FUZZ_SEED: KrFuzz.h) mixes byte and
// structure damage and checks what decodes against the encoder.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include "KrPlistCore.h"

#include <QDateTime>

#include <cmath>
#include <random>
#include <vector>

#include "KrArchiveTestSupport.h"
#include "KrFuzz.h"
#include "KrKeyedArchive.h"

using namespace kr::archive;
using kr::archive::test::Plist;

namespace {

std::vector<QByteArray> seeds() {
  KrArchivedObject box{QStringLiteral("Box"), {{"_lLeft", 1}, {"_nSize", 2.5}, {"_txt", QStringLiteral("t")}}};
  const QVariantMap tops[] = {
      {{"code", 2}},
      {{"FILEINDEX", 3}, {"PDFPATH", QStringLiteral("/x/y.pdf")}, {"OCRRESULT", QByteArray("abc")},
       {"MARKERFLG", true}},
      {{"root", QVariantList{QVariant::fromValue(box), QVariant::fromValue(box), QStringLiteral("s"),
                             QVariantMap{{"a", QVariantList{1, 2, 3}}, {"d", QDateTime::currentDateTimeUtc()}}}}},
  };
  std::vector<QByteArray> out;
  for (const QVariantMap& t : tops) {
    QByteArray b;
    EXPECT_EQ(archive(t, &b), kArchiveOk);
    out.push_back(b);
  }
  return out;
}

// Valid archives, and lists that libplist must never see unchecked.
std::vector<QByteArray> structureSeeds() {
  std::vector<QByteArray> out = seeds();
  out.push_back(kr::archive::test::doublingChain(30));
  out.push_back(kr::archive::test::nestedChain(40));
  out.push_back(kr::archive::test::nestedChain(16));
  return out;
}

uint64_t readBig(const QByteArray& b, qsizetype at, unsigned width) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

void writeBig(QByteArray* b, qsizetype at, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) (*b)[at + width - 1 - i] = static_cast<char>(v >> (8 * i));
}

// Damages the binary list's own structure: a trailer field, an offset-table
// entry, an object's marker, or a reference inside an array or dictionary
// (which makes objects shared, cyclic or out of range). The layout is read from
// the trailer as it stands, so earlier damage steers later damage.
void mutateStructure(QByteArray* b, std::mt19937& rng) {
  const qsizetype trailer = b->size() - 32;
  const unsigned offsetWidth = static_cast<uint8_t>((*b)[trailer + 6]);
  const unsigned refWidth = static_cast<uint8_t>((*b)[trailer + 7]);
  const uint64_t count = readBig(*b, trailer + 8, 8);
  const uint64_t tableAt = readBig(*b, trailer + 24, 8);
  const bool layoutUsable = (offsetWidth == 1 || offsetWidth == 2 || offsetWidth == 4 || offsetWidth == 8) &&
                            (refWidth == 1 || refWidth == 2 || refWidth == 4 || refWidth == 8) && count > 0 &&
                            tableAt >= 8 && tableAt < static_cast<uint64_t>(trailer) &&
                            count <= (static_cast<uint64_t>(trailer) - tableAt) / offsetWidth;
  const unsigned what = layoutUsable ? rng() % 4 : 0;
  auto offsetOf = [&](uint64_t i) { return readBig(*b, static_cast<qsizetype>(tableAt + i * offsetWidth), offsetWidth); };
  switch (what) {
    case 0: {  // a trailer field: small values, neighbours of the old value, or anything
      static const unsigned fields[][2] = {{6, 1}, {7, 1}, {8, 8}, {16, 8}, {24, 8}};
      const auto& f = fields[rng() % 5];
      const uint64_t old = readBig(*b, trailer + f[0], f[1]);
      const uint64_t v = rng() % 3 == 0 ? rng() % 10 : rng() % 3 == 0 ? old + (rng() % 5) - 2 : rng();
      writeBig(b, trailer + f[0], v, f[1]);
      break;
    }
    case 1: {  // an offset-table entry: aliased to another object, or anywhere
      const uint64_t i = rng() % count;
      const uint64_t v = rng() % 2 ? offsetOf(rng() % count) : rng() % (tableAt + 16);
      writeBig(b, static_cast<qsizetype>(tableAt + i * offsetWidth), v, offsetWidth);
      break;
    }
    case 2: {  // an object's marker
      const uint64_t at = offsetOf(rng() % count);
      if (at >= tableAt) break;
      const uint8_t old = static_cast<uint8_t>((*b)[static_cast<qsizetype>(at)]);
      const uint8_t v = rng() % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>((old & 0xF0) | (rng() % 16));
      (*b)[static_cast<qsizetype>(at)] = static_cast<char>(v);
      break;
    }
    default: {  // a reference inside a container with a short length
      for (int tries = 0; tries < 20; ++tries) {
        const uint64_t at = offsetOf(rng() % count);
        if (at >= tableAt) continue;
        const uint8_t marker = static_cast<uint8_t>((*b)[static_cast<qsizetype>(at)]);
        const unsigned type = marker >> 4, n = marker & 0x0F;
        const unsigned refs = type == 0xD ? 2 * n : n;
        if ((type != 0xA && type != 0xD) || n == 0 || n == 15 || at + 1 + refs * refWidth > tableAt) continue;
        const uint64_t v = rng() % 8 == 0 ? count + rng() % 4 : rng() % count;
        writeBig(b, static_cast<qsizetype>(at + 1 + (rng() % refs) * refWidth), v, refWidth);
        break;
      }
      break;
    }
  }
}

int decodeAny(const QByteArray& bytes) {
  QVariantMap out;
  return unarchive(bytes, &out, {"Box"});
}

// Replaces a random node of the tree with a random small value.
void mutateTree(plist_t node, std::mt19937& rng, int depth = 0) {
  const plist_type t = plist_get_node_type(node);
  std::vector<plist_t> children;
  if (t == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) children.push_back(plist_array_get_item(node, i));
  } else if (t == PLIST_DICT) {
    kr::plist::forEachDictItem(node, [&children](const char*, plist_t v) {
      children.push_back(v);
      return true;
    });
  }
  if (children.empty() || depth > 6) return;
  plist_t pick = children[rng() % children.size()];
  const plist_type pt = plist_get_node_type(pick);
  // Containers are walked into, never retyped (libplist keeps their children otherwise).
  if (pt == PLIST_ARRAY || pt == PLIST_DICT) return mutateTree(pick, rng, depth + 1);
  if (rng() % 2 != 0) return;
  switch (rng() % 5) {
    case 0: plist_set_uid_val(pick, rng() % 40); break;
    case 1: plist_set_uint_val(pick, rng()); break;
    case 2: plist_set_string_val(pick, "$null"); break;
    case 3: plist_set_bool_val(pick, 1); break;
    default: plist_set_real_val(pick, 1e308); break;
  }
}

}  // namespace

TEST(KrKeyedArchiveFuzz, ByteMutationsNeverCrash) {
  std::mt19937 rng(12345);
  int decoded = 0;
  for (const QByteArray& seed : seeds()) {
    ASSERT_EQ(decodeAny(seed), kArchiveOk);
    for (int round = 0; round < 3000; ++round) {
      QByteArray b = seed;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        const int pos = static_cast<int>(rng() % static_cast<unsigned>(b.size()));
        switch (rng() % 3) {
          case 0: b[pos] = static_cast<char>(rng()); break;
          case 1: b[pos] = static_cast<char>(b[pos] ^ (1 << (rng() % 8))); break;
          default: b.truncate(pos); break;
        }
        if (b.isEmpty()) break;
      }
      if (decodeAny(b) == kArchiveOk) ++decoded;
    }
  }
  // Some mutations hit only string contents and still decode.
  EXPECT_GT(decoded, 0);
}

TEST(KrKeyedArchiveFuzz, TreeMutationsNeverCrash) {
  std::mt19937 rng(777);
  int rejected = 0;
  for (const QByteArray& seed : seeds()) {
    for (int round = 0; round < 2000; ++round) {
      Plist tree = kr::archive::test::parseBin(seed);
      ASSERT_TRUE(tree.get());
      for (int i = 0; i < 3; ++i) mutateTree(tree.get(), rng);
      if (decodeAny(kr::archive::test::toBin(tree.get())) != kArchiveOk) ++rejected;
    }
  }
  EXPECT_GT(rejected, 0);
}

TEST(KrKeyedArchiveFuzz, StructureMutationsNeverCrash) {
  std::mt19937 rng(4242);
  int rejected = 0, decoded = 0;
  for (const QByteArray& seed : structureSeeds()) {
    for (int round = 0; round < 3000; ++round) {
      QByteArray b = seed;
      const int steps = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < steps; ++i) mutateStructure(&b, rng);
      const int rc = decodeAny(b);
      if (rc == kArchiveOk) ++decoded;
      if (rc == kArchiveNotAnArchive) ++rejected;
    }
  }
  EXPECT_GT(rejected, 0);
  // Some damage (a marker turned into an equal-sized one, a shared scalar) still decodes.
  EXPECT_GT(decoded, 0);
}

namespace {

namespace fz = kr::test::fuzz;

// Equal values, NaN equal to NaN.
bool sameValue(const QVariant& a, const QVariant& b) {
  if (a.typeId() != b.typeId()) return false;
  if (a.typeId() == QMetaType::Double) {
    const double x = a.toDouble(), y = b.toDouble();
    return (std::isnan(x) && std::isnan(y)) || x == y;
  }
  if (a.typeId() == QMetaType::QVariantList) {
    const QVariantList l = a.toList(), r = b.toList();
    if (l.size() != r.size()) return false;
    for (qsizetype i = 0; i < l.size(); ++i)
      if (!sameValue(l[i], r[i])) return false;
    return true;
  }
  if (a.typeId() == QMetaType::QVariantMap) {
    const QVariantMap l = a.toMap(), r = b.toMap();
    if (l.keys() != r.keys()) return false;
    for (auto it = l.begin(); it != l.end(); ++it)
      if (!sameValue(it.value(), r.value(it.key()))) return false;
    return true;
  }
  if (a.userType() == qMetaTypeId<KrArchivedObject>()) {
    const auto l = a.value<KrArchivedObject>(), r = b.value<KrArchivedObject>();
    return l.className == r.className && sameValue(l.fields, r.fields);
  }
  return a == b;
}

// Every decoding entry point under three class policies. A status is one of
// the decoder's; the output is replaced only on success; what decodes with
// every class allowed encodes again (unless a value has no archive form) and
// decodes to the same value.
bool archiveTarget(const fz::Bytes& in) {
  const QByteArray bytes(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size()));
  const QVariantMap sentinel{{"untouched", 1}};
  bool decoded = false;
  for (const QStringList& allowed : {QStringList{}, QStringList{"Box"}, QStringList{kAnyClass}}) {
    QVariantMap top = sentinel;
    const int rc = unarchive(bytes, &top, allowed);
    EXPECT_TRUE(rc >= kArchiveOk && rc <= kArchiveWrongType) << rc;
    if (rc != kArchiveOk) {
      EXPECT_EQ(top, sentinel);
      continue;
    }
    decoded = true;
    QByteArray again;
    if (allowed.value(0) != kAnyClass || archive(top, &again) != kArchiveOk) continue;
    QVariantMap back;
    EXPECT_EQ(unarchive(again, &back, allowed), kArchiveOk);
    EXPECT_TRUE(sameValue(back, top));
  }
  QVariant root(7);
  const int rc = unarchiveRoot(bytes, &root, {kAnyClass});
  EXPECT_TRUE(rc >= kArchiveOk && rc <= kArchiveWrongType) << rc;
  if (rc != kArchiveOk) {
    EXPECT_EQ(root, QVariant(7));
  }
  return decoded;
}

}  // namespace

TEST(KrKeyedArchiveFuzz, TimedMixedMutationsDecodeOrRefuseAndRoundTrip) {
  std::vector<fz::Bytes> corpus;
  for (const QByteArray& s : structureSeeds()) corpus.emplace_back(s.begin(), s.end());
  // A value nested close to the decoder's depth bound, and a root object.
  QVariant deep = QStringLiteral("leaf");
  for (int i = 0; i < kMaxArchiveDepth - 4; ++i) deep = QVariantList{deep};
  for (const QVariant& root : {deep, QVariant::fromValue(KrArchivedObject{"Box", {{"_r", -0.0}, {"_n", QVariant()}}})}) {
    QByteArray b;
    ASSERT_EQ(archiveRoot(root, &b), kArchiveOk);
    corpus.emplace_back(b.begin(), b.end());
  }
  for (const fz::Bytes& s : corpus) archiveTarget(s);  // seeds first: none may fail a check

  // Structure damage (the layout read from the trailer) or byte damage, by turns.
  fz::Mutator bytes;
  bytes.tokens = {"$null", "$class", "$classname", "$classes", "$objects", "$top", "KrArray", "KrDictionary",
                  "KrDate", "\x80", "\x81", "\xd1", "\xa2", "\x10", "\x23"};
  std::mt19937 rng(static_cast<uint32_t>(fz::fuzzSeed(99)));
  const fz::FuzzStats st = fz::runFuzz(corpus, bytes, [&](const fz::Bytes& in) {
    if (rng() % 2 || in.size() < 40) return archiveTarget(in);
    QByteArray b(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size()));
    mutateStructure(&b, rng);
    return archiveTarget(fz::Bytes(b.begin(), b.end()));
  });
  EXPECT_GT(st.accepted, 0u);
  EXPECT_LT(st.accepted, st.runs);
}
