// krprobe devlog write against the device command log's own file for the same
// entries, and its refusal of malformed input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KRDevCtlCommandLog.h"
#include "KRLog.h"
#include "KrClock.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

using krprobetest::ProbeRun;

// Runs the probe below a root of its own, so its log and the one this process writes stay separate
// files that can be compared.
ProbeRun probe(const std::vector<std::string>& args, const fs::path& root) {
  return krprobetest::probe(krprobetest::joined({"devlog"}, args), root);
}

// The device log of this test process, written by the library itself.
fs::path libraryLog() { return fs::path(kr::log::logFolderPath()) / "DeviceLog.log"; }

// The same log below another root.
fs::path logBelow(const fs::path& root) {
  // Takes the log folder's path relative to the sandbox and hangs it below the other root: with
  // sandbox /s and log folder /s/a/b, the result is root/a/b/DeviceLog.log.
  return root / fs::path(kr::log::logFolderPath()).lexically_relative(kr::test::sandboxRoot()) / "DeviceLog.log";
}

// A file that does not exist reads as empty, so the first entry can be measured from length 0.
std::string fileText(const fs::path& p) { return fs::exists(p) ? kr::test::readFile(p) : std::string(); }

// One entry: the probe's arguments after "write" and the library call that
// must write the same bytes.
struct Entry {
  std::vector<std::string> args = {};
  unsigned long kind = 0;
  // The number of bytes for a dump (17 for the long receive entry), but the value itself for a
  // status or an error (-5).
  int32_t count = 0;
  // Unset reaches the library as a null pointer.
  std::optional<std::string> text = std::nullopt;
  std::vector<uint8_t> data = {};
  bool redact = false;
  // When set, the library's call runs under a fake clock with this tick count, to match the
  // probe's --ticks.
  std::optional<uint64_t> ticks = std::nullopt;
};

// Values wrap at 256: counting(17, 0xF0) gives F0 to FF and then 00, the bytes the receive entry
// spells out in hex.
std::vector<uint8_t> counting(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

void writeWithLibrary(const Entry& e) {
  kr::clock::KrFakeClock clock(0, e.ticks.value_or(0));
  if (e.ticks) kr::clock::install(&clock);
  const uint8_t none = 0;
  // Holds plain pointers into the entry and to the local zero byte, which both outlive the call.
  // An entry without data points at that byte instead of passing whatever data() gives for an
  // empty vector, which may be null.
  const LOG_VALUE v{e.count, e.text ? e.text->c_str() : nullptr, e.data.empty() ? &none : e.data.data()};
  if (e.redact)
    KRDevCtlCommandLog::WriteToDeviceLogRedacted(v, e.kind);
  else
    KRDevCtlCommandLog::WriteToDeviceLog(v, e.kind);
  // The clock is a local object, so it has to be taken out before the function returns, or the
  // installed pointer would dangle.
  if (e.ticks) kr::clock::install(nullptr);
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
  // Sorted by bare file name, so two folders compare equal whatever their path or the order in
  // which they are listed.
  std::map<std::string, std::string> out;
  for (const auto& f : fs::directory_iterator(dir)) out[f.path().filename().string()] = kr::test::readFile(f.path());
  return out;
}

}  // namespace

TEST(KrProbeDevLog, EveryKindIsWrittenAsTheLogWritesIt) {
  // Both logs must start empty, because the whole files are compared after the last entry.
  fs::remove(libraryLog());
  const fs::path root = kr::test::freshDir("probe-devlog");
  // Each row states one entry twice, as arguments and as the library's values. For the error row
  // 0xD0040050 becomes the count -805044144.
  const std::vector<Entry> entries = {
      {.args = {"command", "INQUIRY"}, .kind = kKRDevLogCommand, .text = "INQUIRY"},
      {.args = {"--ticks", "123456789", "tick1"}, .kind = kKRDevLogTickTime1, .ticks = 123456789},
      // Bytes in several arguments are one dump.
      {.args = {"cdb", "12", "0000", "006000"}, .kind = kKRDevLogCDB, .count = 6, .data = {0x12, 0, 0, 0, 0x60, 0}},
      // More than 16 bytes go on continuation lines.
      {.args = {"receive", "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF", "00"},
       .kind = kKRDevLogReceive,
       .count = 17,
       .data = counting(17, 0xF0)},
      {.args = {"status", "-5"}, .kind = kKRDevLogStatus, .count = -5},
      {.args = {"--ticks", "123459289", "tick2"}, .kind = kKRDevLogTickTime2, .ticks = 123459289},
      // A 32-bit code in hex is written as the signed number the log prints.
      {.args = {"error", "0xD0040050"}, .kind = kKRDevLogError, .count = static_cast<int32_t>(0xD0040050u)},
      {.args = {"send", ""}, .kind = kKRDevLogSend},
      {.args = {"--redact", "send", "01020304"}, .kind = kKRDevLogSend, .count = 4, .data = {1, 2, 3, 4}, .redact = true},
      // Only data phases are redacted.
      {.args = {"--redact", "cdb", "0102"}, .kind = kKRDevLogCDB, .count = 2, .data = {1, 2}, .redact = true},
      // A kind by its number.
      {.args = {"8", "EndScan \xE3\x81\x82"}, .kind = kKRDevLogText, .text = "EndScan \xE3\x81\x82"},
  };
  for (const Entry& e : entries) {
    std::vector<std::string> args = {"write"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    const std::string before = fileText(libraryLog());
    writeWithLibrary(e);
    // The log grows at its end, so the text beyond the old length is exactly this entry.
    const std::string added = fileText(libraryLog()).substr(before.size());
    // An entry that wrote nothing here would make the comparison with the probe meaningless.
    ASSERT_FALSE(added.empty()) << e.args.front();

    const ProbeRun r = probe(args, root);
    EXPECT_EQ(r.status, 0) << e.args.front() << r.err;
    EXPECT_EQ(r.out, "file " + logBelow(root).string() + "\nadded " + std::to_string(added.size()) + " bytes\n" + added)
        << e.args.front();
  }
  EXPECT_EQ(fileText(logBelow(root)), fileText(libraryLog()));
  // An exact match on all permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(fs::status(logBelow(root)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KrProbeDevLog, AnEntryTheLogRefusesAddsNothing) {
  // A text that is not UTF-8 is not written.
  const fs::path root = kr::test::freshDir("probe-devlog-refused");
  // The byte E9 opens a three-byte sequence in UTF-8, and here nothing follows it. Arguments are
  // well formed, so the status is 1 and not the 2 of a usage error.
  const ProbeRun r = probe({"write", "text", "caf\xE9"}, root);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "file " + logBelow(root).string() + "\nadded 0 bytes\n");
  EXPECT_EQ(fileText(logBelow(root)), "");
}

TEST(KrProbeDevLog, MalformedInputIsAUsageError) {
  // Among the limits tried: "1" is half a byte, 0x100000000 is one more than 32 bits hold, and
  // 3000000000 is above the signed maximum 2147483647, though hex codes with the top bit set are
  // accepted. Kind 9 is refused where 8 is taken, and 30 February is no date.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"read"},
      {"write"},
      {"write", "bogus", "00"},
      {"write", "9", "00"},
      {"write", "cdb"},
      {"write", "cdb", "1"},
      {"write", "send", "00", "zz"},
      {"write", "receive", "0x12"},
      {"write", "status", "12x"},
      {"write", "error", "0x100000000"},
      {"write", "status", "3000000000"},
      {"write", "status"},
      {"write", "command", "two", "words"},
      {"write", "tick1", "5"},
      {"write", "--ticks", "-1", "tick1"},
      {"write", "--ticks"},
      {"write", "--at", "2024-02-30T09:07:02", "tick1"},
      {"write", "--loud", "tick1"},
  };
  const fs::path root = kr::test::freshDir("probe-devlog-bad");
  for (const auto& args : cases) {
    const ProbeRun r = probe(args, root);
    std::string shown;
    // Brackets keep empty arguments and arguments with spaces readable in a failure message.
    for (const std::string& a : args) shown += " [" + a + "]";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("krprobe devlog: "), std::string::npos) << shown;
    EXPECT_NE(r.err.find("devlog write [--redact]"), std::string::npos) << shown;
  }
  // All cases share this root, so a single one that created the log before checking its arguments
  // would fail here.
  EXPECT_FALSE(fs::exists(logBelow(root)));
}

TEST(KrProbeDevLog, AnOversizedLogIsRenamedByTheGivenTime) {
  // One byte over the limit.
  const std::string big(static_cast<size_t>(kKRDevLogMaxSize) + 1, 'a');
  const fs::path root = kr::test::freshDir("probe-devlog-rename");
  fs::create_directories(logBelow(root).parent_path());
  kr::test::writeFile(logBelow(root), big);
  const ProbeRun r = probe({"write", "--at", krprobetest::kAt, "text", "after"}, root);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the new entry is counted, five letters and a line end, not the old content that was moved
  // away.
  EXPECT_EQ(r.out, "file " + logBelow(root).string() + "\nadded 6 bytes\nafter\n");

  // The library, the same file and the same local time.
  fs::remove_all(libraryLog().parent_path());
  fs::create_directories(libraryLog().parent_path());
  // The folder was emptied first, since files left by other tests would upset the count of two
  // below.
  kr::test::writeFile(libraryLog(), big);
  kr::clock::KrFakeClock clock(krprobetest::atTime(), 0);
  kr::clock::install(&clock);
  KRDevCtlCommandLog::WriteToDeviceLog(LOG_VALUE{0, "after", nullptr}, kKRDevLogText);
  kr::clock::install(nullptr);

  const auto expected = filesIn(libraryLog().parent_path());
  ASSERT_EQ(expected.size(), 2u);
  // Names are compared as well as bytes, so the renamed file must carry the same name on both
  // sides, next to a new DeviceLog.log.
  EXPECT_EQ(filesIn(logBelow(root).parent_path()), expected);
}
