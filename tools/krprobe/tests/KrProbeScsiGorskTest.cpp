// krprobe scsi hwstatus|poweroff|firstread|eeprom against the simulated
// scanner of the edition's model: what the probe prints is what the scanner
// holds, read back through the simulator's control socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KRDevCtlGorsk.h"
#include "KRUSBSimSupport.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

// Runs the krprobe program as a child process against a simulated scanner and checks both sides of
// the exchange: the text the probe prints, and what the simulator afterwards reports as its own
// state or received frames. A test first writes a script that puts the simulator into a known
// state, then starts it, then runs the probe, because the probe reads whatever the scanner holds
// at that moment. The exit status tells the outcomes apart: 0 for a finished command, 1 when no
// scanner could be opened, 2 for arguments the probe refuses. The last two tests start no
// simulator.
fs::path probe() { return kr::test::binaryDir() / "bin" / "krprobe"; }

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7f can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Starts the simulator (its default model is the edition's) with these script lines.
bool startScanner(kr::test::KRUSBSim& sim, const std::string& name, const std::vector<std::string>& lines) {
  const fs::path script = kr::test::freshDir("gorsk-probe") / "scanner.script";
  std::string text;
  // Each script line gets its own newline; an empty list gives an empty script, so the simulator
  // keeps its defaults.
  for (const std::string& l : lines) text += l + "\n";
  // The script has to be on disk before the start, since the simulator is only handed its path.
  kr::test::writeFile(script, text);
  return sim.start(name, {"--script", script.string()});
}

std::string run(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(probe(), args, status, {}, std::chrono::seconds(60));
}

std::string hexOf(const std::string& text) {
  std::string out;
  char b[4];
  // Reading as unsigned char keeps a byte to two digits. A negative char would be widened with its
  // sign, so 0x80 would print as ffffff80 and be cut by the four-byte buffer.
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// The newline makes the match end where the printed line ends, so "bSleep=1" is not found in
// "bSleep=10". The start is not tied to a line start.
bool has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST(ScsiGorskProbe, HardwareStatusPrintsEveryField) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> lines;  // every field, name=value
  };
  // In the last case hwstatus is five bytes, 00 00 00 80 80: counted from zero, bytes 3 and 4 have
  // bit 7 set, which gives bByte3Bit7=1 and bByte4Bit7=1. The paper setting made before it must
  // still show as bPaperEnd=1. Fields a case leaves out of its list are not checked.
  const Case cases[] = {
      {"idle",
       {},
       {"bByte3Bit7=0", "bADFOpen=0", "bByte4Bit7=0", "bLongPageRequest=0", "bScanButton=0", "bPaperEnd=0",
        "bDoubleFeed=0", "lDoubleFeedCode=0", "bOccupied=0", "bOccupiedByPC=0", "bSleep=0", "occupied=0 occupiedByPC=0"}},
      {"held by a computer, asleep, long page asked",
       {"set occupied on", "set occupiedbypc on", "set sleep on", "set longpage on"},
       {"bByte3Bit7=0", "bADFOpen=0", "bByte4Bit7=0", "bLongPageRequest=1", "bScanButton=0", "bPaperEnd=0",
        "bDoubleFeed=0", "lDoubleFeedCode=0", "bOccupied=1", "bOccupiedByPC=1", "bSleep=1", "occupied=1 occupiedByPC=1"}},
      {"empty hopper, the two undocumented bits",
       {"set paper off", "set hwstatus 0000008080"},
       {"bByte3Bit7=1", "bADFOpen=0", "bByte4Bit7=1", "bScanButton=0", "bPaperEnd=1", "bOccupied=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A simulator per case, destroyed at the end of the pass, so that no state set by one script
    // reaches the next.
    kr::test::KRUSBSim sim;
    ASSERT_TRUE(startScanner(sim, "gorsk-hwstatus", c.script));
    int status = -1;
    const std::string out = run({"scsi", "hwstatus"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "open: rc=0x00000000")) << out;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    EXPECT_TRUE(has(out, "result: rc=0x00000000")) << out;
  }
}

TEST(ScsiGorskProbe, FamilyHardwareStatusStaysForOtherModels) {
  kr::test::KRUSBSim sim;
  // The product id goes to the simulator and to the probe alike. The output must then have the
  // family's button and adfOpen text and none of the named fields the test above expects.
  ASSERT_TRUE(sim.start("gorsk-family", {"--product", "0x1502"}));
  int status = -1;
  const std::string out = run({"scsi", "hwstatus", "--product", "0x1502"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("button=0 adfOpen=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("bOccupied="), std::string::npos) << out;
}

TEST(ScsiGorskProbe, PowerOffTimeIsReadAndWrittenAsTheScannerKeepsIt) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(startScanner(sim, "gorsk-poweroff", {"set poweroff 0x04 0x1e"}));
  int status = -1;
  std::string out = run({"scsi", "poweroff", "get"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "poweroff value=0x04 second=0x1e minutes=60 flag=0")) << out;

  // In order: each write starts from what the one before left.
  struct Case {
    std::vector<std::string> args;
    const char* printed;  // the read-back line
    const char* held;     // the simulator's two bytes
  };
  // The rows show the coding of the first byte: bit 7 is the flag and the low seven bits count
  // quarter hours, so 0x04 is 60 minutes, 0x01 is 15 and 0x7e is 126 * 15 = 1890; with the flag
  // 0x7e becomes 0xfe. The value 0x7f leaves the time to the second byte, where 0x06 stands for 3
  // minutes.
  const Case cases[] = {
      {{"3"}, "poweroff value=0x7f second=0x06 minutes=3 flag=0", "ok 7f 06"},
      {{"1890", "--flag"}, "poweroff value=0xfe second=0x1e minutes=1890 flag=1", "ok fe 1e"},
      {{"20"}, "poweroff value=0x7e second=0x1e minutes=1890 flag=0", "ok 7e 1e"},  // not a setting: the time stays
      {{"15"}, "poweroff value=0x01 second=0x1e minutes=15 flag=0", "ok 01 1e"},
  };
  // One simulator serves the whole list, so the rows cannot be reordered: 20 keeps the 0x7e left
  // by 1890 and still clears the flag, because that run has no --flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"scsi", "poweroff", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    out = run(args, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, c.printed)) << out;
    // Asks the simulator itself, so a probe that merely echoed its arguments would not pass. Lower
    // case makes the comparison independent of how the simulator writes hex digits.
    EXPECT_EQ(lower(sim.ask("get poweroff")), c.held);
  }
}

TEST(ScsiGorskProbe, FirstReadDateOfTheGivenLocalTimeReachesTheScanner) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(startScanner(sim, "gorsk-firstread", {}));
  int status = -1;
  const std::string out = run({"scsi", "firstread", "--at", "2013-12-31T23:59:58"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "date: 13 12 31 23 59 58")) << out;
  // The last date frame the scanner received: the name, the zero byte, then
  // 13, 12, 31, 23, 59, 58 (the scanner keeps only the date of the opening,
  // its first).
  std::string last;
  // The name is searched in hex because the frame log shows payloads that way. The 5 added to the
  // position below skips "data=" and leaves the payload.
  const std::string head = "data=" + hexOf("FIRST READ DATE ");
  for (const std::string& line : sim.frameLog())
    if (line.rfind("rx ", 0) == 0 && line.find(head) != std::string::npos) last = line.substr(line.find(head) + 5);
  // Cuts at the first space, where the payload ends. If no date frame was logged, last is empty
  // and the comparison fails. The year is sent as two digits, 2013 as 13 or 0d.
  EXPECT_EQ(last.substr(0, last.find(' ')), hexOf("FIRST READ DATE ") + "000d0c1f173b3a");
}

// The nine bytes the repair writes for `serial`: the bundle table's row, or the defaults.
std::vector<uint8_t> expectedParams(const char* serial) {
  uint8_t params[9];
  const std::string table = kr::test::readFile(kr::test::managerApp() / "Contents" / "Resources" / "KrCropUpdate");
  // Uses the same lookup function as the device code, so the test shows that the chosen values
  // arrive in the scanner, not that the lookup picks the right row. A result other than 0 selects
  // the defaults.
  if (KRDevCtlGorsk::LookUpParameters(table, serial, params) != 0)
    std::copy(std::begin(kKRGorskDefaultParams), std::end(kKRGorskDefaultParams), params);
  return std::vector<uint8_t>(params, params + 9);
}

TEST(ScsiGorskProbe, EepromReadShowsTheImageAfterTheOpeningsRepair) {
  struct Case {
    const char* name;
    bool occupied;
  };
  for (const Case& c : {Case{"free: repaired", false}, Case{"held by another user: untouched", true}}) {
    SCOPED_TRACE(c.name);
    kr::test::KRUSBSim sim;
    // Bytes 85 and 221 are zeroed beforehand so that the held scanner can be shown to keep them at
    // zero.
    std::vector<std::string> script = {"set eeprom serial ABCD 1000000", "set eeprom byte 85 0",
                                       "set eeprom byte 221 0"};
    if (c.occupied) script.push_back("set occupied on");
    ASSERT_TRUE(startScanner(sim, "gorsk-eeprom", script));
    int status = -1;
    const std::string out = run({"scsi", "eeprom", "read"}, &status);
    EXPECT_EQ(status, 0) << out;

    // Fetched after the probe has ended, so the image includes whatever the opening wrote.
    const std::vector<uint8_t> image = sim.eeprom();
    ASSERT_EQ(image.size(), kKRGorskEEPROMSize);
    // The dump is the scanner's image, 16 bytes a line.
    for (size_t line = 0; line < image.size(); line += 16) {
      char head[24];
      // The offset is three hex digits: byte 85, which is 0x55, stands in the line "050:" as its
      // sixth value.
      std::snprintf(head, sizeof head, "%03zx:", line);
      std::string expected = head;
      // Reads 16 bytes for each line without a check of its own, so the image size must be a
      // multiple of 16; the assertion on the size above guards this.
      for (size_t i = line; i < line + 16; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, " %02x", image[i]);
        expected += b;
      }
      EXPECT_TRUE(has(out, expected)) << expected << "\n" << out;
    }
    // The number 1000000 has seven digits but six places: the leading 10 is written as A, followed
    // by 00000.
    EXPECT_TRUE(has(out, "serial=ABCDA00000")) << out;

    std::string params = "params=";
    for (size_t i = 0; i < 9; ++i) {
      char b[12];
      // Offset in decimal, value in hex, with a space before each pair but the first. The values
      // are taken from the image, so this line is checked for the repaired and the untouched
      // scanner alike.
      std::snprintf(b, sizeof b, "%s%d:%02x", i ? " " : "", kKRGorskParamOffsets[i], image[kKRGorskParamOffsets[i]]);
      params += b;
    }
    EXPECT_TRUE(has(out, params)) << out;
    if (c.occupied) {
      EXPECT_EQ(image[85], 0);
      EXPECT_EQ(image[221], 0);
    } else {
      const std::vector<uint8_t> want = expectedParams("ABCDA00000");
      for (size_t i = 0; i < 9; ++i) EXPECT_EQ(image[kKRGorskParamOffsets[i]], want[i]) << kKRGorskParamOffsets[i];
    }
  }
}

TEST(ScsiGorskProbe, WithoutTheScannerNothingRunsAndTheStatusIsOne) {
  int status = -1;
  // With no simulator running, the opening fails. Status 1 rather than 2 shows that the arguments
  // were accepted, and the missing serial line that no read was reported.
  const std::string out = run({"scsi", "eeprom", "read"}, &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.find("open: rc=0x00000000"), std::string::npos) << out;
  EXPECT_EQ(out.find("serial="), std::string::npos) << out;
}

TEST(ScsiGorskProbe, BadArgumentsAreAUsageError) {
  // The first element names its type so that the braced list has one to deduce; the others convert
  // to it. Status 2 without a scanner shows that the arguments are refused before a failed opening
  // could give 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scsi", "poweroff"}, {"scsi", "poweroff", "set"}, {"scsi", "poweroff", "set", "x"},
        {"scsi", "poweroff", "get", "--flag"}, {"scsi", "poweroff", "sleep"}, {"scsi", "eeprom"},
        {"scsi", "eeprom", "write"}, {"scsi", "firstread", "--at", "yesterday"}, {"scsi", "firstread", "now"},
        {"scsi", "hwstatus", "--flag"}, {"scsi", "eeprom", "read", "--product"}}) {
    int status = -1;
    run(args, &status);
    EXPECT_EQ(status, 2) << args.back();
  }
}

}  // namespace
