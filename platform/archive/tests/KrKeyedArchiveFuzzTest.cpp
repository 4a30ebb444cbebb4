// Damaged archives: valid archives as seeds, mutated at the byte level and at the
// tree level, must decode to a status or a value, never crash or leak (run
// under AddressSanitizer).
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QDateTime>

#include <random>
#include <vector>

#include "KrArchiveTestSupport.h"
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
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    for (;;) {
      char* k = nullptr;
      plist_t v = nullptr;
      plist_dict_next_item(node, it, &k, &v);
      if (!k) break;
      children.push_back(v);
      free(k);
    }
    free(it);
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
