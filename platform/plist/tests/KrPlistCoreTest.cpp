/*
 * Tests KrPlistCore through real files in a fresh folder and through byte strings built in memory.
 * Most tests send a tree or a byte string through parse or serialize and compare status, values
 * and nesting depth with what is expected. The bounds tests work at kMaxPlistDepth and one level
 * past it, so that a limit shifted by one shows up. depthOf measures the parsed trees for them.
 */
#include "KrPlistCore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "KrPlistTestLists.h"
#include "KrTestSandbox.h"

using namespace kr::plist;
using kr::plist::test::kXmlHead;
using kr::plist::test::nestedBinary;
using kr::plist::test::nestedXml;
using kr::plist::test::RawBinaryList;
namespace fs = std::filesystem;

namespace {
// One item for each scalar getter that ReadsXmlAndBinaryAlike calls: integer, string, real and
// boolean.
const char* kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>"
    "<key>KRLogLevel</key><integer>32768</integer>"
    "<key>Name</key><string>Korrivan</string>"
    "<key>Ratio</key><real>2.5</real>"
    "<key>On</key><true/>"
    "</dict></plist>\n";
}  // namespace

TEST(KrPlistCore, ReadsXmlAndBinaryAlike) {
  fs::path dir = kr::test::freshDir("plist");
  kr::test::writeFile(dir / "a.plist", kXml);
  KrPlistDoc xml;
  ASSERT_EQ(xml.readFile((dir / "a.plist").string()), PlistStatus::Ok);
  ASSERT_TRUE(xml.isDict());

  // The binary file is made from the parsed XML tree, so the loop below can expect the same values
  // from both documents.
  ASSERT_EQ(writeFileAtomic(xml.root(), (dir / "b.plist").string(), PlistFormat::Binary), PlistStatus::Ok);
  EXPECT_EQ(kr::test::readFile(dir / "b.plist").substr(0, 6), "bplist");
  KrPlistDoc bin;
  ASSERT_EQ(bin.readFile((dir / "b.plist").string()), PlistStatus::Ok);
  for (const KrPlistDoc* d : {&xml, &bin}) {
    // Comparing an optional with a plain value also fails when the optional is empty, so a missing
    // key cannot pass.
    EXPECT_EQ(dictInteger(d->root(), "KRLogLevel"), 32768);
    EXPECT_EQ(dictString(d->root(), "Name"), "Korrivan");
    EXPECT_EQ(realValue(dictItem(d->root(), "Ratio")), 2.5);
    EXPECT_EQ(boolValue(dictItem(d->root(), "On")), true);
    EXPECT_EQ(dictInteger(d->root(), "Name"), std::nullopt);  // wrong type
    EXPECT_EQ(dictString(d->root(), "Missing"), std::nullopt);
  }
}

TEST(KrPlistCore, TellsMissingFromDamaged) {
  fs::path dir = kr::test::freshDir("plist");
  KrPlistDoc d;
  EXPECT_EQ(d.readFile((dir / "none.plist").string()), PlistStatus::NotFound);
  // Cut off after a key, with its value and the closing tags absent.
  kr::test::writeFile(dir / "bad.plist", "<?xml version=\"1.0\"?><plist><dict><key>x</key>");
  EXPECT_EQ(d.readFile((dir / "bad.plist").string()), PlistStatus::Damaged);
  // Starts like a binary list, so parse takes the binary branch, but no valid trailer follows.
  kr::test::writeFile(dir / "bad2.plist", "bplist00garbagegarbagegarbage");
  EXPECT_EQ(d.readFile((dir / "bad2.plist").string()), PlistStatus::Damaged);
  // open() succeeds on a folder and read() then fails, which must be told apart from NotFound.
  EXPECT_EQ(d.readFile(dir.string()), PlistStatus::Unreadable);  // a folder
  // The same document went through all four failures and must still hold no tree.
  EXPECT_EQ(d.root(), nullptr);
}

TEST(KrPlistCore, NegativeIntegersSurviveARoundTrip) {
  KrPlistDoc d(plist_new_dict());
  // libplist's integer constructor takes unsigned values, so -50 goes in as its 64-bit pattern and
  // integerValue must turn it back in both formats.
  plist_dict_set_item(d.root(), "n", plist_new_uint(static_cast<uint64_t>(int64_t{-50})));
  for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
    std::vector<char> bytes = serialize(d.root(), f);
    KrPlistDoc back;
    ASSERT_EQ(back.parse(bytes.data(), bytes.size()), PlistStatus::Ok);
    EXPECT_EQ(dictInteger(back.root(), "n"), -50);
  }
}

TEST(KrPlistCore, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  fs::path dir = kr::test::freshDir("plist");
  std::string path = (dir / "domain.plist").string();
  // The old content is no property list, so the later read succeeds only if the file was really
  // replaced.
  kr::test::writeFile(path, "old content");
  KrPlistDoc d(plist_new_dict());
  plist_dict_set_item(d.root(), "k", plist_new_string("v"));
  ASSERT_EQ(writeFileAtomic(d.root(), path, PlistFormat::Xml, 0600), PlistStatus::Ok);
  KrPlistDoc back;
  ASSERT_EQ(back.readFile(path), PlistStatus::Ok);
  EXPECT_EQ(dictString(back.root(), "k"), "v");
  // The mask drops the set-id and sticky bits and leaves the nine permission bits, which must
  // equal 0600.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  // Only domain.plist may remain; a temporary left behind would make this 2.
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: failure, and nothing is created.
  EXPECT_EQ(writeFileAtomic(d.root(), (dir / "no" / "x.plist").string(), PlistFormat::Xml),
            PlistStatus::WriteFailed);
}

namespace {
// Containers of a parsed tree along its first children.
int depthOf(plist_t node) {
  // Goes down in a loop, through item 0 of an array and key "k" of a dictionary. A null node gives
  // 0, an empty array 1 and [[1]] gives 2.
  int d = 0;
  while (node) {
    const plist_type t = plist_get_node_type(node);
    if (t == PLIST_ARRAY) {
      node = plist_array_get_size(node) ? plist_array_get_item(node, 0) : nullptr;
    } else if (t == PLIST_DICT) {
      node = plist_dict_get_item(node, "k");
    } else {
      break;
    }
    ++d;
  }
  return d;
}
}  // namespace

TEST(KrPlistCore, NestingIsBoundedBeforeLibplistParses) {
  // Three opening tags that are never closed: if the scan counted them, a list at the bound of 256
  // would reach 259 and be refused.
  const std::string comment = "<!-- <array><array><array> -->";
  const std::string cdata = "<string><![CDATA[<array><array>]]></string>";
  // `depth` gives both the expected status and the expected depthOf result. The case with a NUL
  // byte passes the length 42 to std::string, since the text would otherwise end at the NUL.
  struct Case {
    const char* what;
    std::string bytes;
    int depth;  // 0: damaged
  } cases[] = {
      {"xml arrays at the bound", nestedXml(kMaxPlistDepth), kMaxPlistDepth},
      {"xml arrays past the bound", nestedXml(kMaxPlistDepth + 1), 0},
      {"xml dictionaries at the bound", nestedXml(kMaxPlistDepth, true), kMaxPlistDepth},
      {"xml dictionaries past the bound", nestedXml(kMaxPlistDepth + 1, true), 0},
      {"an empty array one level past the bound", nestedXml(kMaxPlistDepth, false, "<array/>"), 0},
      {"tags in comments and CDATA do not count", nestedXml(kMaxPlistDepth, false, comment + cdata), kMaxPlistDepth},
      {"xml 100,000 deep", nestedXml(100000, true), 0},
      {"a NUL byte in a key", std::string(kXmlHead) + std::string("<dict><key>a\0b</key><true/></dict></plist>", 42), 0},
      {"an internal DTD subset", "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY a \"b\"> ]><plist><true/></plist>", 0},
      {"binary at the bound", nestedBinary(kMaxPlistDepth), kMaxPlistDepth},
      {"binary past the bound", nestedBinary(kMaxPlistDepth + 1), 0},
      {"binary 1,000,000 deep", nestedBinary(1000000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrPlistDoc d;
    ASSERT_EQ(d.parse(c.bytes.data(), c.bytes.size()), c.depth ? PlistStatus::Ok : PlistStatus::Damaged);
    // A damaged list leaves a null root, for which depthOf returns 0, so this check fits the
    // refused cases as well.
    EXPECT_EQ(depthOf(d.root()), c.depth);
  }

  // A file of 1,000,000 nested arrays (7 MB) through the file reader.
  fs::path dir = kr::test::freshDir("plist");
  // Larger than readFile's 64 KiB buffer, so the bytes are gathered over many reads before the
  // scan refuses them.
  kr::test::writeFile(dir / "deep.plist", nestedXml(1000000));
  KrPlistDoc deep;
  EXPECT_EQ(deep.readFile((dir / "deep.plist").string()), PlistStatus::Damaged);
  EXPECT_EQ(deep.root(), nullptr);
}

TEST(KrPlistCore, BinaryListsThatShareOrLoopContainersOrHoldNulKeysAreDamaged) {
  RawBinaryList shared;  // [a, a] with a = [1]
  // The numbers are positions in `objects`, with the top object at 0. Object 0 names object 1
  // twice, and the scan refuses a container reached a second time.
  shared.objects = {shared.array({1, 1}), shared.array({2}), RawBinaryList::integer(1)};
  RawBinaryList loop;    // a = [a]
  // Object 0 names itself, so expanding it would never end.
  loop.objects = {loop.array({0})};
  RawBinaryList keyed;   // {1: "v"}: a key that is no string
  // dict(1, 2) takes its key from object 1, an integer, and its value from object 2.
  keyed.objects = {keyed.dict(1, 2), RawBinaryList::integer(1), RawBinaryList::ascii("v")};
  RawBinaryList scalars; // ["s", "s"]: a shared string, as every writer makes them
  // The same shape as `shared`, but the object named twice is a scalar, which the scan allows.
  scalars.objects = {scalars.array({1, 1}), RawBinaryList::ascii("s")};
  // Keys holding a NUL character, which libplist 2.2 asserts on when it walks
  // the dictionary (found by the fuzz test).
  RawBinaryList nulKey;  // {"a\0b": 1}
  nulKey.objects = {nulKey.dict(1, 2), RawBinaryList::ascii(std::string("a\0b", 3)), RawBinaryList::integer(1)};
  RawBinaryList nulWideKey;  // {u"\u00e9\0": 1}
  // Written by hand as one marker byte and two 16-bit characters, the second of them NUL. The
  // length 5 is needed because the literal holds zero bytes.
  nulWideKey.objects = {nulWideKey.dict(1, 2), std::string("\x62\x00\xe9\x00\x00", 5), RawBinaryList::integer(1)};
  for (const RawBinaryList* l : {&shared, &loop, &keyed, &nulKey, &nulWideKey}) {
    const std::string b = l->bytes();
    KrPlistDoc d;
    EXPECT_EQ(d.parse(b.data(), b.size()), PlistStatus::Damaged);
  }
  const std::string b = scalars.bytes();
  KrPlistDoc d;
  ASSERT_EQ(d.parse(b.data(), b.size()), PlistStatus::Ok);
  // The second reference must yield its own readable node, not just the first.
  EXPECT_EQ(stringValue(plist_array_get_item(d.root(), 1)), "s");
}

TEST(KrPlistCore, TreesDeeperThanTheBoundAreNotWritten) {
  for (int depth : {kMaxPlistDepth, kMaxPlistDepth + 1}) {
    SCOPED_TRACE(depth);
    // The tree grows from the inside out: the integer is wrapped `depth` times, and each new array
    // takes over the one before it, so in the end `d` owns everything through the outermost array.
    plist_t inner = plist_new_uint(1);
    for (int i = 0; i < depth; ++i) {
      plist_t a = plist_new_array();
      plist_array_append_item(a, inner);
      inner = a;
    }
    KrPlistDoc d(inner);
    EXPECT_EQ(treeDepthWithin(d.root()), depth <= kMaxPlistDepth);
    for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
      std::vector<char> bytes = serialize(d.root(), f);
      // 256 levels must give bytes and 257 none, in both formats.
      ASSERT_EQ(bytes.empty(), depth > kMaxPlistDepth);
      // An empty result is right for the deeper tree, and parse would report it as Damaged, so the
      // round trip is skipped.
      if (bytes.empty()) continue;
      KrPlistDoc back;
      ASSERT_EQ(back.parse(bytes.data(), bytes.size()), PlistStatus::Ok);
      // What serialize accepts, parse must accept too, with no level lost on the way.
      EXPECT_EQ(depthOf(back.root()), depth);
    }
  }
}
