#include "KrPlistCore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "KrTestSandbox.h"

using namespace kr::plist;
namespace fs = std::filesystem;

namespace {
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

  ASSERT_EQ(writeFileAtomic(xml.root(), (dir / "b.plist").string(), PlistFormat::Binary), PlistStatus::Ok);
  EXPECT_EQ(kr::test::readFile(dir / "b.plist").substr(0, 6), "bplist");
  KrPlistDoc bin;
  ASSERT_EQ(bin.readFile((dir / "b.plist").string()), PlistStatus::Ok);
  for (const KrPlistDoc* d : {&xml, &bin}) {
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
  kr::test::writeFile(dir / "bad.plist", "<?xml version=\"1.0\"?><plist><dict><key>x</key>");
  EXPECT_EQ(d.readFile((dir / "bad.plist").string()), PlistStatus::Damaged);
  kr::test::writeFile(dir / "bad2.plist", "bplist00garbagegarbagegarbage");
  EXPECT_EQ(d.readFile((dir / "bad2.plist").string()), PlistStatus::Damaged);
  EXPECT_EQ(d.readFile(dir.string()), PlistStatus::Unreadable);  // a folder
  EXPECT_EQ(d.root(), nullptr);
}

TEST(KrPlistCore, NegativeIntegersSurviveARoundTrip) {
  KrPlistDoc d(plist_new_dict());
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
  kr::test::writeFile(path, "old content");
  KrPlistDoc d(plist_new_dict());
  plist_dict_set_item(d.root(), "k", plist_new_string("v"));
  ASSERT_EQ(writeFileAtomic(d.root(), path, PlistFormat::Xml, 0600), PlistStatus::Ok);
  KrPlistDoc back;
  ASSERT_EQ(back.readFile(path), PlistStatus::Ok);
  EXPECT_EQ(dictString(back.root(), "k"), "v");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: failure, and nothing is created.
  EXPECT_EQ(writeFileAtomic(d.root(), (dir / "no" / "x.plist").string(), PlistFormat::Xml),
            PlistStatus::WriteFailed);
}
