/*
 * Drives WriteSysLog, SysLogOut and LogTrcFileOut and checks the places an event can reach: a line
 * in the system log, a copy in the ring, and a dump. Through WriteSysLog an event of level 0
 * leaves a line and a ring copy; levels 1 and 2 also dump the ring to a binary file, to the system
 * log or to both, as strTrcOutTo chooses, and a finished dump clears the older records. Small
 * bundles made by the tests steer texts, language and version. Dump names and times follow from
 * the fake clock.
 */
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "KRLogTestUtil.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

using namespace krlogtest;
namespace fs = std::filesystem;

namespace {

const int kEventCodes[] = {100,   200,   201,   202,   203,   204,   210,   300,   301,   302,
                           1000,  1001,  1100,  10000, 10001, 20000, 20001, 20100, 20101, 20102,
                           20200, 20201, 20300, 20400, 21000, 30000, 65001, 65002, 65003, 65535};

// Counts without overlap: the step of 2 goes past the two characters just found.
int countPlaceholders(const std::string& s) {
  int n = 0;
  for (size_t i = 0; (i = s.find("%@", i)) != std::string::npos; i += 2) ++n;
  return n;
}

std::vector<std::string> dumpFiles(const std::string& prefix = "tavom") {
  std::vector<std::string> out;
  // Iterating a missing folder would throw, and no folder simply means no dumps.
  if (!fs::exists(kr::log::logFolderPath())) return out;
  for (const auto& e : fs::directory_iterator(kr::log::logFolderPath())) {
    const std::string n = e.path().filename().string();
    // rfind from position 0 matches only at the start, so dumps of another prefix are left out;
    // the length test keeps the subtraction from wrapping.
    if (n.rfind(prefix + "_log", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".bin") out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the name a dump should have. Its last three digits are the microsecond count modulo 1000,
// not the milliseconds of the wall time: 5000123 gives 123.
std::string dumpName(time_t sec, uint64_t micros, const std::string& prefix = "tavom") {
  struct tm t {};
  localtime_r(&sec, &t);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s_log_%d%.2d%.2d_%.2d%.2d%.2d_%.3d.bin", prefix.c_str(), t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(static_cast<uint32_t>(micros) % 1000u));
  return buf;
}

// A bundle with its own string table (and Info.plist version).
std::string makeBundle(const std::string& stringsBody, bool withVersion = true) {
  const fs::path app = kr::test::freshDir("bundle") / "Fixture.app";
  // With withVersion false the version key is left out, which makes a bundle that
  // GetManagerVersion fails on.
  kr::test::writeFile(app / "Contents/Info.plist",
                      std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>") +
                          (withVersion ? "<key>CFBundleShortVersionString</key><string>2.31.4</string>" : "") +
                          "</dict></plist>\n");
  kr::test::writeFile(app / "Contents/Resources/en.lproj/Localizable.strings",
                      "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>" + stringsBody + "</dict></plist>\n");
  return app.string();
}

class KRSysLog : public KRLogFixture {
 protected:
  // Bytes 4 to 7 of the ring hold the offset of the newest record; 0 means that the ring is empty.
  uint32_t W() const { return le32(ring() + 4); }
};

}  // namespace

TEST_F(KRSysLog, EveryEventCodeHasATwoTextTemplate) {
  // Number 1 is not treated as an event: its template takes four texts where an event's takes two.
  auto line = GetEventInfo(1);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(countPlaceholders(*line), 4);
  for (int code : kEventCodes) {
    auto t = GetEventInfo(code);
    ASSERT_TRUE(t.has_value()) << code;
    EXPECT_EQ(countPlaceholders(*t), 2) << code;
  }
  // Numbers next to real codes, and a negative one, must give no template rather than a near
  // match.
  for (int code : {0, 2, 99, 205, 65534, -1}) EXPECT_FALSE(GetEventInfo(code).has_value()) << code;
}

TEST_F(KRSysLog, InfoEventWritesOneLineAndNoDump) {
  ASSERT_EQ(DeviceRegistInfo(2, "0x00140000"), 1);
  const uint8_t data[4] = {9, 8, 7, 6};
  // The numbers after the data pick stored texts and end at -1: text 0 is the scanner name, text 2
  // the one registered above. The first argument does not show up in the line.
  ASSERT_EQ(WriteSysLog("ignored", 100, 0, 0x11, 0x22, 4, data, 0, 2, -1), 0);
  const auto lines = sysLogLines();
  ASSERT_EQ(lines.size(), 1u);
  time_t t = clock_.wallNow().tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  char date[96];
  std::snprintf(date, sizeof date, "%d/%.2d/%.2d_%.2d:%.2d:%.2d(%s)", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, lt.tm_zone);
  EXPECT_EQ(lines[0], std::string(date) + " Korrivan Manager [TavoM] event 00100 (INFO): Scanner TavoM was "
                                          "connected (0x00140000).");
  EXPECT_TRUE(dumpFiles().empty());
  // The event record's copy in the ring.
  const uint8_t* r = ring() + W();
  EXPECT_EQ(le16(r + 2), 0x0701);
  // The record header has 24 bytes. The event behind it has 24 bytes plus 4 of data, and these 28
  // are rounded up to 32.
  EXPECT_EQ(le16(r), 24 + 32);
  const uint8_t* e = r + 24;
  EXPECT_EQ(e[4], 1);  // manager version 1.0.0
  EXPECT_EQ(e[5], 0);
  EXPECT_EQ(le16(e + 12), 0x11);
  EXPECT_EQ(le16(e + 14), 0x22);
  EXPECT_EQ(le32(e + 16), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(le32(e + 20), static_cast<uint32_t>(gettid()));
  EXPECT_EQ(std::memcmp(e + 24, data, 4), 0);
}

TEST_F(KRSysLog, WarnEventDumpsRingToFileAndEmptiesIt) {
  const uint8_t eeprom[256] = {0x5A};
  LogEvtSetEeprom(eeprom);
  const uint8_t common0[3] = {1, 2, 3}, common2[4] = {4, 5, 6, 7};
  SetLogEvtCommonInfo(0, common0);
  SetLogEvtCommonInfo(2, common2);
  WriteLog(0, "A", 0, 0, "first");
  WriteLog(0, "B", 0, 0, "second");
  // The header blocks the dump copies, and a dump time that differs from the log's opening time.
  const std::string openTime(reinterpret_cast<const char*>(ring() + 0x10), 20);
  const std::string sysBlock(reinterpret_cast<const char*>(ring() + 0x12C), 16);
  // 5000123 + 61000456 = 66000579 microseconds, so both the last time field and the file name end
  // in 579.
  clock_.advanceMicros(61000456);
  uint16_t dumpTime[8];
  kr::log::currentTimeFields(dumpTime);
  ASSERT_EQ(dumpTime[7], 579);
  ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 3, 4, 0, nullptr, 0, -1), 0);
  EXPECT_EQ(sysLogLines().size(), 1u);  // strTrcOutTo 1: the dump goes to a file only
  // A finished dump sets the write position back to 0, so the same records are not dumped again
  // with the next event.
  EXPECT_EQ(W(), 0u);
  EXPECT_EQ(le32(ring() + 8), 0u);
  EXPECT_EQ(kr::log::wrapSignalValue(), 0);

  const auto files = dumpFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], dumpName(clock_.wallNow().tv_sec, clock_.monotonicMicros()));
  const std::string f = kr::test::readFile(kr::log::logFolderPath() + "/" + files[0]);
  const auto* d = reinterpret_cast<const uint8_t*>(f.data());
  // The event starts at 0x14C in the dump, and its 24 bytes end where the trace block begins.
  ASSERT_GT(f.size(), 0x14Cu + 24u);
  EXPECT_EQ(std::string(f, 0, 3), "R7Q");
  EXPECT_EQ(d[3], 0x80);
  EXPECT_EQ(le32(d + 4), 1u);
  // The three part sizes lead to the trace block: 64 + 264 + 28 = 356, which is 0x14C + 24. The
  // parts therefore begin at 0, 0x40 and 0x148, the offsets used below.
  EXPECT_EQ(le32(d + 8), 64u);
  EXPECT_EQ(le32(d + 12), 264u);
  EXPECT_EQ(le32(d + 16), 24u + 4u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(le16(d + 0x20 + 2 * i), dumpTime[i]) << "dump time field " << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 0x30), 16), sysBlock);
  EXPECT_EQ(d[0x40], 0x5A);
  EXPECT_EQ(d[0x148], 1);
  EXPECT_EQ(d[0x149], 1);
  EXPECT_EQ(le16(d + 0x14A), 210);
  const uint8_t* ev = d + 0x14C;
  EXPECT_EQ(std::memcmp(ev, common0, 3), 0);
  EXPECT_EQ(std::memcmp(ev + 8, common2, 4), 0);
  EXPECT_EQ(le16(ev + 12), 3);
  const size_t B = 0x14C + 24;
  // The trace block opens with its own size, its 24-byte head included, so the file must end
  // exactly that far behind B.
  const uint32_t traceBlock = le32(d + B);
  EXPECT_EQ(f.size(), B + traceBlock);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + B + 4), 20), openTime);  // tick count and time
  // Records newest first: the event copy, then "second", then "first".
  const uint8_t* r = d + B + 24;
  EXPECT_EQ(le16(r + 2), 0x0701);
  // A record starts with its length, so adding it leads to the next older one.
  r += le16(r);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(r + 24)).find("\"second\""), std::string::npos);
  r += le16(r);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(r + 24)).find("\"first\""), std::string::npos);
  r += le16(r);
  // Landing exactly on the end shows that no record was cut and that nothing follows the oldest
  // one.
  EXPECT_EQ(r, d + f.size());
}

TEST_F(KRSysLog, TwelveWarnEventsLeaveTenDumpFiles) {
  std::set<std::string> names;
  for (int i = 0; i < 12; ++i) {
    // Taken before the clock moves, so it is the name the next call gives its dump.
    names.insert(dumpName(clock_.wallNow().tv_sec, clock_.monotonicMicros()));
    ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0);
    // One second and one microsecond more give each dump a name of its own. The date and time
    // fields are padded with zeros, so the sorted set runs from the oldest name to the newest.
    clock_.advanceMicros(1000001);
  }
  const auto files = dumpFiles();
  EXPECT_EQ(files.size(), 10u);
  auto it = names.begin();
  EXPECT_EQ(std::count(files.begin(), files.end(), *it++), 0);  // the two oldest went
  EXPECT_EQ(std::count(files.begin(), files.end(), *it++), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), *it), 1);
}

TEST_F(KRSysLog, EachDumpRemovesOneOldFileOrderedByNumber) {
  ASSERT_EQ(kr::folders::makeDirs(kr::log::logFolderPath()), 0);
  // Fifteen old dumps; "_9" sorts before "_10" by number.
  for (int i = 1; i <= 15; ++i)
    kr::test::writeFile(kr::log::logFolderPath() + "/tavom_log_" + std::to_string(i) + "_x.bin", "old");
  kr::test::writeFile(kr::log::logFolderPath() + "/norla_log_1_x.bin", "other prefix");
  ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0);
  auto files = dumpFiles();
  // One dump is added and one removed, so the count stays at 15 and is not brought down to 10 at
  // once.
  EXPECT_EQ(files.size(), 15u);
  // As plain text _10_ would sort before _1_, because a digit comes before an underscore. The
  // number decides instead, so 1 goes first and 2 with the next dump.
  EXPECT_EQ(std::count(files.begin(), files.end(), "tavom_log_1_x.bin"), 0);
  clock_.advanceMicros(2000000);
  ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0);
  files = dumpFiles();
  EXPECT_EQ(files.size(), 15u);
  EXPECT_EQ(std::count(files.begin(), files.end(), "tavom_log_2_x.bin"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "tavom_log_9_x.bin"), 1);
  EXPECT_TRUE(fs::exists(kr::log::logFolderPath() + "/norla_log_1_x.bin"));
  // No folder name gives 1; a folder that does not exist gives 4098.
  EXPECT_EQ(LogTrcMaintenanceFolder(nullptr), 1);
  EXPECT_EQ(LogTrcMaintenanceFolder((kr::log::logFolderPath() + "/missing").c_str()), 4098);
}

TEST_F(KRSysLog, ALineTooLongForItsBufferIsAConversionFailure) {
  // The line must fit 1023 bytes: one byte more fails whole, nothing is cut.
  for (size_t fill : {size_t{1022}, size_t{1023}, size_t{1024}}) {
    kr::bundle::setMainBundlePath(makeBundle("<key>SYS_LOG_INFO</key><string>|</string>"
                                             "<key>00300</key><string>%@</string>"));
    const std::string before = sysLogText();
    const uint32_t w = W();
    const std::string text(fill - 1, 'x');  // with the one-character line template: `fill` bytes
    const int rc = SysLogOut("TavoM", 300, 0, text.c_str(), nullptr, 0, nullptr);
    if (fill <= 1023) {
      EXPECT_EQ(rc, 0) << fill;
      // The extra byte is the newline that ends the line; it does not count towards the 1023.
      EXPECT_EQ(sysLogText().size(), before.size() + fill + 1) << fill;
    } else {
      EXPECT_EQ(rc, 0x10001);
      EXPECT_EQ(sysLogText(), before);
      EXPECT_EQ(W(), w);  // not even the record copy
    }
  }
}

TEST_F(KRSysLog, UnknownCodeWritesNothing) {
  // Level 2 would call for a dump, but a code without a template ends the call before line, record
  // or dump.
  EXPECT_EQ(WriteSysLog(nullptr, 99, 2, 0, 0, 0, nullptr, 0, -1), 0x10020);
  EXPECT_EQ(sysLogText(), "");
  EXPECT_EQ(W(), 0u);
  EXPECT_TRUE(dumpFiles().empty());
}

TEST_F(KRSysLog, SystemLogCopyIsLimitedWhileDumpFileIsWhole) {
  // 0 sends the dump both to the system log and to a file.
  strTrcOutTo = 0;
  const uint8_t data[40] = {};
  for (int i = 0; i < 100; ++i) WriteTraceLog(0x0201, 40, data, nullptr);  // 100 × 64 bytes
  ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0);
  const auto lines = sysLogLines();
  ASSERT_EQ(lines.size(), 2u);
  // The first line is event 210 itself; the second goes with the dump, which is logged as event
  // 65535.
  EXPECT_NE(lines[1].find("event 65535 (WARN)"), std::string::npos) << lines[1];
  // The ring now holds only the copy of event 65535: the dump's beginning.
  const size_t B = 0x14C + 24;
  // The limit of 2048 from uiEvtLogMax applies to the records, not to the 24-byte head: 48 + 31 *
  // 64 = 2032 fits, while one more record would make 2096.
  const uint32_t sysLogSize = 24 + 48 + 31 * 64;  // the event copy and the newest 31 records fit in 2048
  const uint8_t* r = ring() + W();
  EXPECT_EQ(le16(r + 2), 0x0701);
  // B + sysLogSize is 356 + 2056 = 2412, rounded up to 2416 because record lengths go in steps of
  // 8; with the header the record has 2440 bytes.
  EXPECT_EQ(le16(r), 24 + (B + sysLogSize + 7) / 8 * 8);
  EXPECT_EQ(le32(r + 24 + B), sysLogSize);
  uint16_t part;
  // Null shows that no older record follows the one passed in.
  EXPECT_EQ(TraceLogDataPop(const_cast<uint8_t*>(r), &part), nullptr);
  const auto files = dumpFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string f = kr::test::readFile(kr::log::logFolderPath() + "/" + files[0]);
  // The file has no such limit: 24 bytes of head, 48 of event copy and all 100 records of 64
  // bytes.
  EXPECT_EQ(le32(reinterpret_cast<const uint8_t*>(f.data()) + B), 24u + 48u + 100u * 64u);
  EXPECT_EQ(f.size(), B + 24 + 48 + 6400);
}

TEST_F(KRSysLog, SystemLogOnlyDumpWritesNoFile) {
  // 2 sends the dump to the system log only, so the second line below belongs to the dump.
  strTrcOutTo = 2;
  ASSERT_EQ(WriteSysLog(nullptr, 204, 2, 0, 0, 0, nullptr, 0, 2, -1), 0);
  EXPECT_EQ(sysLogLines().size(), 2u);
  EXPECT_TRUE(dumpFiles().empty());
  // Event 204 takes the second text first in English.
  EXPECT_NE(sysLogLines()[0].find("A command on USB to scanner TavoM was aborted."), std::string::npos)
      << sysLogLines()[0];
}

TEST_F(KRSysLog, DumpsInTheSameSecondAndRemainderAppend) {
  WriteLog(0, "f", 0, 0, "one");
  ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0);
  const auto first = dumpFiles();
  ASSERT_EQ(first.size(), 1u);
  const size_t firstSize = fs::file_size(kr::log::logFolderPath() + "/" + first[0]);
  // 5000123 and 5001123 both leave 123, and the wall time stays within the second, so the two
  // dumps get one name.
  clock_.advanceMicros(1000);  // same second, same remainder modulo 1000
  ASSERT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0);
  const auto files = dumpFiles();
  ASSERT_EQ(files, first);
  const std::string f = kr::test::readFile(kr::log::logFolderPath() + "/" + files[0]);
  ASSERT_GT(f.size(), firstSize);
  // The second dump starts with its own header right behind the first, so a reader must expect
  // several dumps in one file.
  EXPECT_EQ(std::string(f, firstSize, 3), "R7Q");
}

TEST_F(KRSysLog, RingBusyDumpsNothing) {
  WriteLog(0, "f", 0, 0, "kept");
  // Held across the call to stand for another user of the ring. The call gives up with 0x10000 and
  // leaves the records in place, so a later event can still dump them.
  ASSERT_TRUE(kr::log::lockRing());
  EXPECT_EQ(WriteSysLog(nullptr, 210, 1, 0, 0, 0, nullptr, -1), 0x10000);
  kr::log::unlockRing();
  EXPECT_TRUE(dumpFiles().empty());
  EXPECT_NE(W(), 0u);
}

TEST_F(KRSysLog, TextOrderDependsOnLanguage) {
  struct Case {
    const char* appLanguage;  // nullptr: no "AppLanguage" string
    int code;
    const char* expect;
    int langAfter;
  };
  // The template [%@|%@] with the texts A and B shows which text is put first. In language 11
  // codes 200 and 201 swap the two and 202 does not; in language 0 code 202 swaps them and 200
  // does not. Without an AppLanguage string the language stays as it was.
  const Case cases[] = {{"11", 200, "[B|A]", 11}, {"11", 202, "[A|B]", 11}, {"11", 201, "[B|A]", 11},
                        {"0", 200, "[A|B]", 0},   {"0", 202, "[B|A]", 0},   {"0", 20001, "[B|A]", 0},
                        {nullptr, 200, "[B|A]", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.appLanguage ? c.appLanguage : "none") << " " << c.code);
    std::string body = "<key>SYS_LOG_INFO</key><string></string>";
    if (c.appLanguage) body += std::string("<key>AppLanguage</key><string>") + c.appLanguage + "</string>";
    char key[8];
    // String keys are the code padded to five digits: 200 becomes 00200.
    std::snprintf(key, sizeof key, "%.5d", c.code);
    body += std::string("<key>") + key + "</key><string>[%@|%@]</string>";
    kr::bundle::setMainBundlePath(makeBundle(body));
    // Set back for each case, since a case with language 0 leaves 0 behind and the last one relies
    // on starting from 11.
    LANG_ID = 11;
    const std::string before = sysLogText();
    ASSERT_EQ(SysLogOut("TavoM", c.code, 2, "A", "B", 0, nullptr), 0);
    EXPECT_EQ(LANG_ID, c.langAfter);
    EXPECT_EQ(sysLogText(), before + c.expect + "\n");
  }
}

TEST_F(KRSysLog, LineBytesAreUtf8InJapaneseElseMacRoman) {
  for (const char* lang : {"11", "0"}) {
    kr::bundle::setMainBundlePath(makeBundle(std::string("<key>AppLanguage</key><string>") + lang +
                                             "</string><key>SYS_LOG_INFO</key><string>%@|</string>"
                                             "<key>00300</key><string>%@ %@</string>"));
    const std::string before = sysLogText();
    const int rc = SysLogOut("TavoM", 300, 2, "\xE6\x97\xA5", "caf\xC3\xA9", 0, nullptr);
    if (std::string(lang) == "11") {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(sysLogText().find("\xE6\x97\xA5 caf\xC3\xA9"), std::string::npos);
    } else {
      EXPECT_EQ(rc, 0x10001);  // the Japanese character has no Mac Roman form
      // The line is refused whole; the second text, which could be converted, is not written on
      // its own.
      EXPECT_EQ(sysLogText(), before);
      EXPECT_EQ(SysLogOut("TavoM", 300, 2, "x", "caf\xC3\xA9", 0, nullptr), 0);
      EXPECT_NE(sysLogText().find("x caf\x8E"), std::string::npos);
    }
  }
}

TEST_F(KRSysLog, ManagerVersionComesFromMainBundle) {
  uint8_t v[4];
  ASSERT_TRUE(GetManagerVersion(v));
  EXPECT_EQ(v[0], 1);
  kr::bundle::setMainBundlePath(makeBundle("", true));
  // The version string 2.31.4 splits into the bytes 2, 31 and 4.
  ASSERT_TRUE(GetManagerVersion(v));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 31);
  EXPECT_EQ(v[2], 4);
  kr::bundle::setMainBundlePath(makeBundle("<key>SYS_LOG_INFO</key><string>x</string>", false));
  EXPECT_FALSE(GetManagerVersion(v));
  // With no version to put in the record, the event fails before even its line is written.
  EXPECT_EQ(WriteSysLog(nullptr, 100, 0, 0, 0, 0, nullptr, -1), 0x10010);
  EXPECT_EQ(sysLogText(), "");
}

TEST_F(KRSysLog, EventStateSetters) {
  uint8_t c[12];
  const uint8_t in[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  EXPECT_EQ(SetLogEvtCommonInfo(0, in), 0);
  // Block 1 is the single byte at offset 3, so one readable byte at in + 3 is enough. Block 0
  // fills offsets 0 to 2 and block 2 offsets 8 to 11; bytes 4 to 7 stay 0.
  EXPECT_EQ(SetLogEvtCommonInfo(1, in + 3), 0);
  EXPECT_EQ(SetLogEvtCommonInfo(2, in), 0);
  EXPECT_EQ(SetLogEvtCommonInfo(3, in), 1);
  EXPECT_EQ(SetLogEvtCommonInfo(0, nullptr), 1);
  kr::log::commonBlock(c);
  const uint8_t expect[12] = {0xA1, 0xA2, 0xA3, 0xA4, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4};
  EXPECT_EQ(std::memcmp(c, expect, 12), 0);

  // This is the text of a slot before anything is registered in it.
  EXPECT_EQ(kr::log::eventText(1), "filename");
  EXPECT_EQ(DeviceRegistInfo(1, "scan0001.pdf"), 1);
  EXPECT_EQ(kr::log::eventText(1), "scan0001.pdf");
  // Here 0 means refused and 1 stored, the reverse of SetLogEvtCommonInfo above, where 0 is
  // success.
  EXPECT_EQ(DeviceRegistInfo(3, "x"), 0);
  EXPECT_EQ(DeviceRegistInfo(0, nullptr), 0);
  // 259 bytes are the most a text may have, 260 with its terminator; a longer one is refused, not
  // cut.
  EXPECT_EQ(DeviceRegistInfo(0, std::string(260, 'n').c_str()), 0);
  EXPECT_EQ(DeviceRegistInfo(0, std::string(259, 'n').c_str()), 1);
  // These two bytes never occur in UTF-8, so the text is refused.
  EXPECT_EQ(DeviceRegistInfo(0, "\xFF\xFE"), 0);

  struct Id {
    uint16_t id;
    const char* name;
    const char* prefix;
  };
  const Id ids[] = {{kKRProductIdTavoM, "TavoM", "tavom"},  {kKRProductIdTavoM2, "TavoM", "tavom"},
                    {kKRProductIdNorla, "Norla", "norla"},  {kKRProductIdKiber, "Kiber", "kiber"},
                    {kKRProductIdNorlai, "Norlai", "norlai"}, {kKRProductIdLenk, "lenk", "lenk"},
                    {0x0001, "lenk", "tavom"}};
  // In the row of 0x0001 name and prefix do not pair up as in the other rows: lenk goes with
  // tavom, and the id is stored all the same.
  for (const Id& i : ids) {
    SetDeviceNameWithID(i.id);
    EXPECT_EQ(uiDeviceID, i.id);
    EXPECT_EQ(kr::log::logDeviceName(), i.name) << i.id;
    EXPECT_EQ(kr::log::dumpFilePrefix(), i.prefix) << i.id;
  }
}

TEST_F(KRSysLog, DumpFileFailuresAreReportedAsEvent20102) {
  const uint16_t when[8] = {2026, 12, 1, 21, 18, 55, 14, 7};
  const uint8_t dump[8] = {1};
  // A null dump and a size of 0 both give 1, and both are still reported as an event.
  EXPECT_EQ(LogTrcFileOut(8, nullptr, when, "/x"), 1);
  EXPECT_EQ(LogTrcFileOut(0, dump, when, "/x"), 1);
  const fs::path blocker = kr::test::freshDir("blocked") / "file";
  kr::test::writeFile(blocker, "x");
  // A folder below a plain file cannot be made, which gives 4100.
  EXPECT_EQ(LogTrcFileOut(8, dump, when, (blocker / "sub").c_str()), 4100);
  const auto lines = sysLogLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) EXPECT_NE(l.find("event 20102 (ERR)"), std::string::npos) << l;
  // The event record carries the result code; the ring got its copy.
  const uint8_t* r = ring() + W();
  EXPECT_EQ(le16(r + 2), 0x0701);
  EXPECT_EQ(le16(r + 24 + 14), 1);  // step 1
  // The data follows the 24-byte record header and the 24-byte event; it holds the result of the
  // last of the three failures.
  EXPECT_EQ(le32(r + 24 + 24), 4100u);
}

TEST_F(KRSysLog, ShortWriteKeepsTheEarlierDumpOfTheSameName) {
  const uint16_t when[8] = {2026, 12, 1, 21, 18, 55, 14, 7};
  const std::string folder = kr::log::logFolderPath();
  ASSERT_EQ(kr::folders::makeDirs(folder), 0);
  // The name follows from the fields of when: year, month, day, hour, minute, second and the last
  // field. The third field, the weekday, is left out.
  const std::string path = folder + "/tavom_log_20261221_185514_007.bin";
  std::vector<uint8_t> first(1000, 0x11), second(100000, 0x22);
  ASSERT_EQ(LogTrcFileOut(1000, first.data(), when, folder.c_str()), 0);
  ASSERT_EQ(fs::file_size(path), 1000u);
  auto shortWrite = [&] {
    // The file size limit lets only part of the second dump through.
    std::signal(SIGXFSZ, SIG_IGN);
    // The file already has 1000 bytes, so at most 4000 of the 100000 get in; the call must then
    // take the file back to 1000.
    rlimit lim{5000, 5000};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int rc = LogTrcFileOut(static_cast<int>(second.size()), second.data(), when, folder.c_str());
    // Ends the child at once with the verdict as its exit code, since a failed expectation in the
    // child would not reach the parent.
    std::_Exit(rc == 4097 && fs::file_size(path) == 1000u ? 0 : 1);
  };
  // The limit and the signal setting hold for a whole process, and a lowered hard limit cannot be
  // raised again without privilege, so they are set in the child that EXPECT_EXIT starts.
  EXPECT_EXIT(shortWrite(),
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::file_size(path), 1000u);
}

TEST_F(KRSysLog, ADumpIsNeverAppendedToAnEntryThatIsNotAFileOfThisUser) {
  const uint16_t when[8] = {2026, 12, 1, 21, 18, 55, 14, 7};
  const std::string folder = kr::log::logFolderPath();
  const std::string path = folder + "/tavom_log_20261221_185514_007.bin";
  const uint8_t dump[8] = {0x52, 0x37, 0x51};
  expectRefusedEntriesKept(path, "LogTrcFileOut", "Trace dump", [&] {
    // 4099 is the result for a refused entry, and the refusal is reported as an event like the
    // other failures.
    EXPECT_EQ(LogTrcFileOut(8, dump, when, folder.c_str()), 4099);
    EXPECT_NE(sysLogText().find("event 20102 (ERR)"), std::string::npos);
  });
}
