// The edition's scanner over the fake bus: the power-off time and first-read
// date commands, the EEPROM read and write commands, the serial number and
// the parameter table, and the EEPROM parameter repair. Frames are compared
// byte for byte; the repair's reports are read from the system log.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRDevCtlGorsk.h"
#include "KRDevCtlHodaTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KRSysLog.h"
#include "KrClock.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::statusBlock;

// One byte per character and no terminating zero, so "SET POWOFF TIME " gives exactly 16 bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Collects system log messages in arrival order. The mutex covers both write() and lines(), and it
// is mutable because lines() is const. lines() returns a copy, so a test can hold a result while
// more messages come in.
class SysLogRecorder final : public kr::log::KRSysLogSink {
 public:
  void write(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A 512-byte EEPROM image with the serial-number characters and sequence
// number set and both marker bytes as given.
Bytes eepromImage(const char* chars4, uint32_t sequence, uint8_t marker85, uint8_t marker221) {
  Bytes image(kKRGorskEEPROMSize, 0);
  image[92] = static_cast<uint8_t>(chars4[0]);
  image[93] = static_cast<uint8_t>(chars4[1]);
  image[94] = static_cast<uint8_t>(chars4[2]);
  // The fourth serial character lies apart from the first three, at 120, behind the sequence
  // number.
  image[120] = static_cast<uint8_t>(chars4[3]);
  // The sequence is stored as 24 bits, high byte first: 12960 is 0x0032A0 and becomes 00 32 A0.
  // Bits above the 24th are dropped.
  image[100] = static_cast<uint8_t>(sequence >> 16);
  image[101] = static_cast<uint8_t>(sequence >> 8);
  image[102] = static_cast<uint8_t>(sequence);
  image[85] = marker85;
  image[221] = marker221;
  return image;
}

// The image is taken by value, so the caller's copy stays as it was and can serve again as the
// "before" state. params[i] belongs to kKRGorskParamOffsets[i]; the two orders must agree.
Bytes withParams(Bytes image, const uint8_t params[9]) {
  for (int i = 0; i < 9; ++i) image[static_cast<size_t>(kKRGorskParamOffsets[i])] = params[i];
  return image;
}

// The staging list of one EEPROM byte write.
Bytes stageList(int offset, uint8_t value) {
  // The offset goes high byte first, so 0x10A becomes 01 0A. The 16 characters plus five bytes
  // make the 21 that the command block announces and that stageLists() filters on.
  return concat({text("DEBUG,E2T,WRT  W"),
                 {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 0x00, 0x01, value}});
}
// Commit and staging texts differ in E2P against E2T, and the commit carries no offset or value:
// it is 16 bytes of text alone.
const Bytes kCommitList = text("DEBUG,E2P,WRT   ");
const Bytes kReadList = text("DEBUG,E2T,RED  W");

class GorskRom : public hodatest::Hoda {
 protected:
  void SetUp() override {
    // The base set-up runs first because the lines after it use what the base class provides:
    // install(), ctl_ and controller_.
    Hoda::SetUp();
    gorsk_ = install(std::make_unique<KRDevCtlGorsk>());
    ctl_->SetDeviceType(16);
    controller_.m_ucHardWareType = 16;
    // The log keeps a bare pointer to a member of this fixture, so TearDown has to take it out
    // again before the fixture is destroyed.
    kr::log::setSysLogSink(&syslog_);
  }
  void TearDown() override {
    kr::log::setSysLogSink(nullptr);
    // The first-read date test installs a clock that lives on its own stack. Clearing the pointer
    // here keeps later code from reaching the dead object.
    kr::clock::install(nullptr);
    controller_.m_strCSVFile.reset();
    Hoda::TearDown();
  }

  // An EEPROM read: the SEND DIAGNOSTIC, then `image` as the reply.
  void answerRead(const Bytes& image) { answerQuery(image); }
  // One EEPROM byte write: staging and commit, the commit with `commitStatus`.
  void answerWrite(uint8_t commitStatus = 0) {
    answerOut();
    answerOut(statusBlock(commitStatus));
  }

  // The parameter lists sent (the OUT transfers that are no command blocks).
  std::vector<Bytes> lists() const {
    std::vector<Bytes> out;
    // The size test comes first, so b[0] is not read from an empty transfer. Neither condition is
    // enough alone: a list may have any length and any first byte, but none used here has both 31
    // bytes and a leading 0x43.
    for (const Bytes& b : sent())
      if (!(b.size() == 31 && b[0] == 0x43)) out.push_back(b);
    return out;
  }
  // The staging lists in sending order, since the start of the test. Nothing resets them between
  // cases, so a test with several cases has to remember the earlier count. The length is checked
  // before memcmp, which reads 16 bytes.
  std::vector<Bytes> stageLists() const {
    std::vector<Bytes> out;
    for (const Bytes& l : lists())
      if (l.size() == 21 && std::memcmp(l.data(), "DEBUG,E2T,WRT  W", 16) == 0) out.push_back(l);
    return out;
  }

  // Not an owner: install() was given the unique_ptr.
  KRDevCtlGorsk* gorsk_ = nullptr;
  SysLogRecorder syslog_;
};

// ----- power-off time -----------------------------------------------------------------------------------

TEST_F(GorskRom, PowerOffTimeFramesByteForByte) {
  open();
  answerOut();
  EXPECT_EQ(gorsk_->DoSetDevicePowerOffTime(0x84, 30), 0);
  const std::vector<Bytes> set = sent();
  ASSERT_EQ(set.size(), 2u);
  // 0x1D is SCSI SEND DIAGNOSTIC, with the list length in bytes 3 and 4: 16 characters and two
  // values make 18.
  EXPECT_EQ(set[0], commandBlock({0x1D, 0, 0, 0, 18, 0}));
  EXPECT_EQ(set[1], concat({text("SET POWOFF TIME "), {0x84, 0x1E}}));

  // The first exchange's status is not judged; the reply is kept even when
  // the second status is not GOOD.
  struct Case {
    uint8_t firstStatus, secondStatus;
    int rc;
  };
  for (const Case& c : {Case{0x02, 0x00, 0}, Case{0x00, 0x02, static_cast<int>(kKRDevErrNotGoodStatus)}}) {
    SCOPED_TRACE(c.rc);
    const size_t before = sent().size();
    // answerQuery takes the second status before the first, the reverse of the order in Case.
    answerQuery({0x7F, 0x06}, c.secondStatus, c.firstStatus);
    unsigned char value = 0, second = 0;
    EXPECT_EQ(gorsk_->DoGetDevicePowerOffTime(&value, &second), c.rc);
    EXPECT_EQ(value, 0x7F);
    EXPECT_EQ(second, 0x06);
    const std::vector<Bytes> all = sent();
    // sent() grows over the whole test, so the frames of this call are cut out from the count
    // taken before it.
    const std::vector<Bytes> get(all.begin() + static_cast<long>(before), all.end());
    ASSERT_EQ(get.size(), 3u);
    EXPECT_EQ(get[0], commandBlock({0x1D, 0, 0, 0, 16, 0}));
    EXPECT_EQ(get[1], text("GET POWOFF TIME "));
    // 0x1C is RECEIVE DIAGNOSTIC RESULTS, here asking for a two-byte reply.
    EXPECT_EQ(get[2], commandBlock({0x1C, 0, 0, 0, 2, 0}));
  }
  // sent() shows just the OUT side. To see that two bytes were really requested on the bus, the
  // transfers are searched for one whose endpoint has the IN direction bit 0x80 and whose length
  // is 2.
  bool replyAsked = false;
  for (const auto& t : transfers()) replyAsked = replyAsked || ((t.endpoint & 0x80) && t.inLength == 2);
  EXPECT_TRUE(replyAsked);
}

TEST_F(GorskRom, PowerOffArgumentsAndDeviceStateRefusedBeforeAnythingIsSent) {
  unsigned char value = 0, second = 0;
  open();
  // Either output pointer being null is refused even though the device is open, and the empty
  // transfer list shows that the check comes before the first command.
  EXPECT_EQ(gorsk_->DoGetDevicePowerOffTime(nullptr, &second), static_cast<int>(kKRDevErrBadParameter));
  EXPECT_EQ(gorsk_->DoGetDevicePowerOffTime(&value, nullptr), static_cast<int>(kKRDevErrBadParameter));
  EXPECT_TRUE(consoleHas("KRDevCtlGorsk::DoGetDevicePowerOffTime failed"));
  EXPECT_TRUE(transfers().empty());

  // The flag is cleared by hand, so the arguments below are valid and the refusals can come from
  // the device state alone.
  gorsk_->m_bDeviceOpened.store(false);
  EXPECT_EQ(gorsk_->DoGetDevicePowerOffTime(&value, &second), static_cast<int>(kKRDevErrNotOpened));
  EXPECT_EQ(gorsk_->DoSetDevicePowerOffTime(1, 30), static_cast<int>(kKRDevErrNotOpened));
  EXPECT_EQ(gorsk_->SetSelfTestDate(13, 12, 31, 23, 59, 58), static_cast<int>(kKRDevErrNotOpened));
  EXPECT_TRUE(consoleHas("Device not created"));
  char image[kKRGorskEEPROMSize] = {};
  unsigned long received = 0;
  EXPECT_EQ(gorsk_->GetEEPROMInfo(image, sizeof image, &received), static_cast<int>(kKRDevErrNotOpened));
  EXPECT_EQ(gorsk_->WriteEEPROMInfo(image, 1, 85), static_cast<int>(kKRDevErrNotOpened));
  EXPECT_TRUE(consoleHas("device not created"));
  EXPECT_TRUE(transfers().empty());
}

TEST_F(GorskRom, SetPowerOffEncodesTheMinutes) {
  struct Case {
    bool flag;
    unsigned long minutes;
    uint8_t current;
    uint8_t value, second;
  };
  // Multiples of 15 become a count of quarter hours: 15 gives 1, 120 gives 8, and 1890 gives 126,
  // 0x7E. 1905 would give 127 and 20 is no multiple, so both keep the low seven bits of the
  // current value, as 0x84 gives 0x04. Three minutes gives 0x7F. The flag sets bit 0x80; without
  // it that bit is cleared, even if the current value had it. The second byte is 6 for 0x7F and 30
  // otherwise, including 0xFF.
  const Case cases[] = {
      {false, 15, 0x10, 0x01, 30},   {false, 1890, 0x10, 0x7E, 30}, {false, 1905, 0x84, 0x04, 30},
      {false, 20, 0x84, 0x04, 30},   {false, 0, 0xFF, 0x7F, 6},     {false, 3, 0x10, 0x7F, 6},
      {true, 3, 0x10, 0xFF, 30},     {true, 15, 0x10, 0x81, 30},    {true, 1905, 0x02, 0x82, 30},
      {false, 120, 0x81, 0x08, 30},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flag << " " << c.minutes);
    // DoSetPowerOff reads the current value before it writes, so the query's answer has to be
    // scripted ahead of the write's.
    answerQuery({c.current, 0x1E});
    answerOut();
    EXPECT_EQ(gorsk_->DoSetPowerOff(c.flag, c.minutes, 0), 0);
    // The GET list was sent before it, so the SET list is the last one.
    EXPECT_EQ(lists().back(), concat({text("SET POWOFF TIME "), {c.value, c.second}}));
  }
}

TEST_F(GorskRom, SetPowerOffWithAFailedReadSendsNoWrite) {
  open();
  answerOut();
  bus_->script({});                                          // RECEIVE DIAGNOSTIC command
  bus_->script({KRUSBResult::of(KRUSBStatus::TimedOut), {}});  // its data phase fails
  EXPECT_EQ(gorsk_->DoSetPowerOff(false, 15, 0), static_cast<int>(kKRDevErrReceiveData));
  // A SET list is 16 + 2 = 18 bytes long, so the absence of that length means no write went out.
  // The three frames counted next are the first command, the GET list and the second command.
  for (const Bytes& l : lists()) EXPECT_NE(l.size(), 18u);
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_TRUE(consoleHas("Receiving data (in) failed"));
}

// Each step of each command fails with its own code and console text.
TEST_F(GorskRom, FailingStepsGiveTheirCodesAndTexts) {
  // The first six values double as transfer indexes in a two-command exchange, and the first three
  // also fit a one-command exchange. The loop below compares them with its counter, so their order
  // must not change. NotGood is no transfer: everything arrives, but the status byte is bad.
  enum Step { Command1, List1, Status1, Command2, Data2, Status2, NotGood };
  struct Case {
    const char* command;
    Step step;
    uint32_t code;
    const char* text;
  };
  // The texts are matched literally, including the double space in "Sending  command". A Status1
  // failure on "get" is a failed transfer, which is reported although the value of that first
  // status byte is not judged.
  const Case cases[] = {
      {"set", Command1, kKRDevErrSendCommand, "Sending  command to device failed"},
      {"set", List1, kKRDevErrSendData, "Sending parameter list to device (out) failed"},
      {"set", Status1, kKRDevErrReceiveStatus, "Receive status byte for  command failed"},
      {"set", NotGood, kKRDevErrNotGoodStatus, "Status not good"},
      {"get", Command1, kKRDevErrSendCommand, "Sending 1st command to device failed"},
      {"get", List1, kKRDevErrSendData, "Sending parameter list to device failed"},
      {"get", Status1, kKRDevErrReceiveStatus, "Receiving status byte for 1st command failed"},
      {"get", Command2, kKRDevErrSendCommand, "Sending 2nd command to device failed"},
      {"get", Data2, kKRDevErrReceiveData, "Receiving data (in) failed"},
      {"get", Status2, kKRDevErrReceiveStatus, "Receiving status byte for 2nd command failed"},
      {"date", List1, kKRDevErrSendData, "Sending parameter list to device (out) failed"},
      {"date", Status1, kKRDevErrReceiveStatus, "Receive status byte for 1st command failed"},
      {"read", Status1, kKRDevErrReceiveStatus, "Receive status byte for 1st command failed"},
      {"read", Status2, kKRDevErrReceiveStatus, "Receiving status byte for 2nd command failed"},
      {"read", NotGood, kKRDevErrNotGoodStatus, "Status not good"},
      {"write", Command2, kKRDevErrSendCommand, "Sending 2nd command to device failed"},
      {"write", Data2, kKRDevErrSendData, "Sending parameter list to device (out) failed"},
      {"write", Status2, kKRDevErrReceiveStatus, "Receive status byte for 2nd command failed"},
  };
  open();
  // The console lines of one case only.
  std::vector<std::string> console;
  // The lambda captures nothing; it reaches the vector through the void pointer handed over as the
  // second argument.
  kr::log::setConsoleSink([](const std::string& line, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(line);
  }, &console);
  const KRUSBResult failed = KRUSBResult::of(KRUSBStatus::SystemError, EIO);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " " << c.text);
    // Several cases share a text, such as "Status not good", so a line left from an earlier case
    // could satisfy the search.
    console.clear();
    const std::string cmd = c.command;
    const bool two = cmd == "get" || cmd == "read" || cmd == "write";
    // "write" also has six transfers, but its fifth sends a list. It therefore gets a plain
    // success, where "get" and "read" need reply data of 2 or 512 bytes.
    const bool receives = cmd == "get" || cmd == "read";
    // Good answers up to the failing step, then the failure.
    const int steps = two ? 6 : 3;
    // -1 matches no step, so a NotGood case scripts the full exchange.
    const int failAt = c.step == NotGood ? -1 : static_cast<int>(c.step);
    for (int s = 0; s < steps; ++s) {
      if (s == failAt) {
        bus_->script({failed, {}});
        // Nothing is scripted past the failure. The command is expected to stop there, and an
        // unused answer would shift the script of the next case.
        break;
      }
      const bool status = s == 2 || s == 5;
      // The bad status goes into the final status transfer, index 2 or 5, because "get" would pass
      // over one in the first exchange.
      const bool lastStatus = s == steps - 1;
      if (status)
        bus_->script({KRUSBResult::success(), statusBlock(c.step == NotGood && lastStatus ? 0x02 : 0)});
      else if (s == 4 && receives)
        bus_->script({KRUSBResult::success(), Bytes(cmd == "read" ? kKRGorskEEPROMSize : 2, 0)});
      else
        bus_->script({});
    }
    unsigned char v = 0, sec = 0;
    char image[kKRGorskEEPROMSize] = {};
    unsigned long received = 0;
    int rc = 0;
    if (cmd == "set") rc = gorsk_->DoSetDevicePowerOffTime(1, 30);
    if (cmd == "get") rc = gorsk_->DoGetDevicePowerOffTime(&v, &sec);
    if (cmd == "date") rc = gorsk_->SetSelfTestDate(13, 12, 31, 23, 59, 58);
    if (cmd == "read") rc = gorsk_->GetEEPROMInfo(image, sizeof image, &received);
    if (cmd == "write") rc = gorsk_->WriteEEPROMInfo(image, 1, 85);
    EXPECT_EQ(rc, static_cast<int>(c.code));
    bool found = false;
    for (const std::string& line : console) found = found || line.find(c.text) != std::string::npos;
    EXPECT_TRUE(found);
  }
}

// ----- first-read date ------------------------------------------------------------------------------------

TEST_F(GorskRom, FirstReadDateSendsTheLocalDateAndTime) {
  // tm counts years from 1900 and months from 0, so 113 and 11 mean December 2013, sent as 13 and
  // 12.
  tm local = {};
  local.tm_year = 113;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 58;
  // -1 leaves it to mktime to work out daylight saving time. As mktime reads the fields as local
  // time, the expected bytes hold in any time zone.
  local.tm_isdst = -1;
  kr::clock::KrFakeClock clock(mktime(&local));
  kr::clock::install(&clock);
  open();
  answerOut();
  EXPECT_EQ(gorsk_->SetFirstReadDate(), 0);
  const std::vector<Bytes> frames = sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], commandBlock({0x1D, 0, 0, 0, 23, 0}));
  // Seven bytes follow the text, a zero and then the six date and time values, which gives the
  // announced length of 23.
  EXPECT_EQ(frames[1], concat({text("FIRST READ DATE "), {0, 13, 12, 31, 23, 59, 58}}));

  answerOut(statusBlock(0x02));
  EXPECT_EQ(gorsk_->SetFirstReadDate(), static_cast<int>(kKRDevErrNotGoodStatus));
  EXPECT_TRUE(consoleHas("Setting test date failed"));
}

// ----- EEPROM commands ---------------------------------------------------------------------------------------

TEST_F(GorskRom, EEPROMReadAndWriteFrames) {
  open();
  const Bytes image = eepromImage("K16A", 217, 0x1F, 0x19);
  answerRead(image);
  char buffer[kKRGorskEEPROMSize] = {};
  unsigned long received = 0;
  EXPECT_EQ(gorsk_->GetEEPROMInfo(buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(received, kKRGorskEEPROMSize);
  EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), image);
  std::vector<Bytes> frames = sent();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], commandBlock({0x1D, 0, 0, 0, 16, 0}));
  EXPECT_EQ(frames[1], kReadList);
  // The reply length is high byte first: 02 00 is 512, the whole EEPROM.
  EXPECT_EQ(frames[2], commandBlock({0x1C, 0, 0, 0x02, 0x00, 0}));

  // An offset above 255 makes both offset bytes matter. WriteEEPROMInfo gets the whole buffer and
  // picks the byte at the offset itself, so the value is placed at buffer[0x10A] and not at the
  // start.
  buffer[0x10A] = 0x5A;
  answerWrite();
  EXPECT_EQ(gorsk_->WriteEEPROMInfo(buffer, 1, 0x10A), 0);
  frames = sent();
  // The three frames of the read plus two commands and two lists for the write.
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[3], commandBlock({0x1D, 0, 0, 0, 21, 0}));
  EXPECT_EQ(frames[4], stageList(0x10A, 0x5A));
  EXPECT_EQ(frames[5], commandBlock({0x1D, 0, 0, 0, 16, 0}));
  EXPECT_EQ(frames[6], kCommitList);
}

TEST_F(GorskRom, ReadROMInfoKeepsAWholeImageOnly) {
  open();
  const Bytes image = eepromImage("K16A", 217, 0, 0);
  answerRead(image);
  EXPECT_EQ(gorsk_->DoReadROMInfo(), 0);
  // Stops the test on null, since the next line reads 512 bytes through the pointer.
  ASSERT_NE(gorsk_->m_pEEPROMData, nullptr);
  EXPECT_EQ(Bytes(gorsk_->m_pEEPROMData, gorsk_->m_pEEPROMData + kKRGorskEEPROMSize), image);

  // 300 bytes arrive with a good status, yet the read counts as failed. The image from the earlier
  // good read is dropped too, so DoWriteROMInfo has nothing to work on and refuses with
  // kKRDevErrBadParameter.
  answerRead(Bytes(image.begin(), image.begin() + 300));
  EXPECT_EQ(gorsk_->DoReadROMInfo(), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(gorsk_->m_pEEPROMData, nullptr);
  EXPECT_TRUE(consoleHas("can't get EEPROM value"));
  EXPECT_EQ(gorsk_->DoWriteROMInfo(85, 0x1F), static_cast<int>(kKRDevErrBadParameter));

  // The first exchange succeeds and the fourth transfer, the second command, times out, hence
  // kKRDevErrSendCommand.
  answerOut();
  bus_->script({KRUSBResult::of(KRUSBStatus::TimedOut), {}});
  EXPECT_EQ(gorsk_->DoReadROMInfo(), static_cast<int>(kKRDevErrSendCommand));
  EXPECT_TRUE(consoleHas("read EEPROM failed"));
}

// ----- serial number and table ---------------------------------------------------------------------------

TEST_F(GorskRom, SerialNumberOfTheImage) {
  struct Case {
    uint32_t sequence;
    const char* serial;  // null: refused
  };
  // Below 1000000 the sequence is six decimal digits. From there a letter replaces the first
  // digit, one for each 100000, followed by five digits. 1999999 is step 9 with remainder 99999
  // and gives K, not J, so the letters are not consecutive. Step 19 gives Y, and 3000000 is the
  // first value refused. 0xFFFFFF is the largest the three bytes can hold.
  const Case cases[] = {{0, "K16A000000"},       {217, "K16A000217"},     {99999, "K16A099999"},
                        {100000, "K16A100000"},  {1000000, "K16AA00000"}, {1999999, "K16AK99999"},
                        {2999999, "K16AY99999"}, {3000000, nullptr},      {0xFFFFFF, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    const Bytes image = eepromImage("K16A", c.sequence, 0, 0);
    // Ten serial characters and the terminator need 11 bytes.
    char serial[11] = "untouched";
    EXPECT_EQ(KRDevCtlGorsk::SerialNumberOf(image.data(), serial), c.serial != nullptr);
    if (c.serial) {
      EXPECT_STREQ(serial, c.serial);
    }
  }
}

TEST_F(GorskRom, TableRowsAndWhatIsSkipped) {
  // These two lengths sit on either side of the limit: a row with a 99-character serial is found,
  // one with 100 is skipped.
  const std::string longSerial99(99, 'S');
  const std::string longSerial100(100, 'S');
  // Rows that must be skipped have eight or ten values, a value that is not hexadecimal, or an
  // empty one. Blanks, tabs and the carriage return around a row are trimmed, but the space before
  // the comma in "K16A000008 " stays part of the serial. Serials are case-sensitive and the first
  // of two equal ones wins. The last row has no newline and must still be read.
  const std::string table = "; comment line\n"
                            ";K16A000001,1,2,3,4,5,6,7,8,9\n"
                            "K16A000002,1,2,3,4,5,6,7,8\n"
                            "K16A000003,1,2,3,4,5,6,7,8,9,A\n"
                            "K16A000004,1,2,3,4,5,6,7,8,X9\n"
                            "  \tK16A000005,86,4,9,8,88,C,8,1F,19 \t\r\n"
                            "K16A000006,186,0x4,9,8,88,c,8,1f,FF19\n"
                            "k16a000007,1,1,1,1,1,1,1,1,1\n"
                            "K16A000007,2,2,2,2,2,2,2,2,2\n"
                            "K16A000007,3,3,3,3,3,3,3,3,3\n"
                            "K16A000008 ,1,2,3,4,5,6,7,8,9\n" +
                            longSerial99 + ",9,9,9,9,9,9,9,9,9\n" + longSerial100 + ",8,8,8,8,8,8,8,8,8\n" +
                            "K16A000009,, 2,3,4,5,6,7,8,9\n"
                            "K16A000010,A,B,C,D,E,F,10,11,12";
  struct Case {
    std::string serial;
    int rc;
    std::vector<uint8_t> params;
  };
  // A result of 1 means no usable row. Values are hexadecimal and keep their low byte: 186 gives
  // 0x86 and FF19 gives 0x19. The final case is one digit short, which shows that similar serials
  // do not match.
  const Case cases[] = {
      {"K16A000001", 1, {}},
      {"K16A000002", 1, {}},
      {"K16A000003", 1, {}},
      {"K16A000004", 1, {}},
      {"K16A000005", 0, {0x86, 0x04, 0x09, 0x08, 0x88, 0x0C, 0x08, 0x1F, 0x19}},
      {"K16A000006", 0, {0x86, 0x04, 0x09, 0x08, 0x88, 0x0C, 0x08, 0x1F, 0x19}},  // low bytes, 0x prefix
      {"K16A000007", 0, {2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {"k16a000007", 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"K16A000008", 1, {}},
      {longSerial99, 0, {9, 9, 9, 9, 9, 9, 9, 9, 9}},
      {longSerial100, 1, {}},
      {"K16A000009", 1, {}},
      {"K16A000010", 0, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12}},
      {"K16A00001", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    // Filled with a value that no row contains, so a parameter left unwritten shows up in the
    // comparison.
    uint8_t params[9] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(KRDevCtlGorsk::LookUpParameters(table, c.serial.c_str(), params), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(std::vector<uint8_t>(params, params + 9), c.params);
    }
  }
}

TEST_F(GorskRom, ValueFromTheScanControllersTable) {
  CSVDeviceInfo info;
  std::strcpy(info.szSerialNo, "K16A000217");
  // -1 stands for no table or no argument, as against 1 for a table without the serial.
  EXPECT_EQ(gorsk_->GetValueFromCSV(&info), -1);  // no table text
  controller_.m_strCSVFile = "K16A000217,1,2,3,4,5,6,7,8,9\n";
  EXPECT_EQ(gorsk_->GetValueFromCSV(nullptr), -1);
  EXPECT_EQ(gorsk_->GetValueFromCSV(&info), 0);
  EXPECT_EQ(info.ucParam[8], 9);
  std::strcpy(info.szSerialNo, "K16A000218");
  EXPECT_EQ(gorsk_->GetValueFromCSV(&info), 1);
  // Without a scan controller the result is -1, although controller_ still holds the table text.
  // The controller is installed again right after the check.
  g_pScanControllerDevice = nullptr;
  EXPECT_EQ(gorsk_->GetValueFromCSV(&info), -1);
  controller_.install();
}

// Every data row of the shipped table is found under its serial number.
TEST_F(GorskRom, TheShippedTableParses) {
  const std::string table = kr::test::readFile(kr::test::managerApp() / "Contents" / "Resources" / "KrCropUpdate");
  ASSERT_FALSE(table.empty());
  size_t rows = 0;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    // A last line without a newline ends at the end of the text; start then passes table.size()
    // and the loop stops.
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    SCOPED_TRACE(line);
    const std::string serial = line.substr(0, line.find(','));
    EXPECT_EQ(serial.size(), 10u);
    uint8_t params[9] = {};
    EXPECT_EQ(KRDevCtlGorsk::LookUpParameters(table, serial.c_str(), params), 0);
    // Parameters 7 and 8 are written to the marker bytes at 85 and 221. A zero there would make
    // the scanner be repaired again at the next opening.
    EXPECT_NE(params[7], 0);
    EXPECT_NE(params[8], 0);
    ++rows;
  }
  // Without this, a file holding nothing but comments would pass with no row checked.
  EXPECT_GT(rows, 0u);
}

// ----- the repair ---------------------------------------------------------------------------------------------

TEST_F(GorskRom, RepairSkipsAScannerWithBothMarkersSet) {
  open();
  answerRead(eepromImage("K16A", 217, 0x1F, 0x19));
  EXPECT_EQ(gorsk_->DoEEPRomUpdate(), 0);
  // Three frames are a single EEPROM read, so neither a write nor a read back followed.
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_TRUE(stageLists().empty());
  EXPECT_TRUE(syslog_.lines().empty());
}

TEST_F(GorskRom, RepairWritesTheDefaultsOrTheTableRowInOrderAndVerifies) {
  const uint8_t row[9] = {0x85, 0x04, 0x09, 0x08, 0x88, 0x0B, 0x08, 0x1F, 0x1A};
  struct Case {
    const char* what;
    std::optional<std::string> table;
    const uint8_t* expected;
  };
  // Sequence 12960 makes the serial K16A012960, which the last table lists and the second does
  // not. A missing table and a missing row both fall back to the defaults.
  const Case cases[] = {
      {"no table", std::nullopt, kKRGorskDefaultParams},
      {"no row", std::string("K16A000999,1,2,3,4,5,6,7,8,9\n"), kKRGorskDefaultParams},
      {"a row", std::string("; rows\nK16A012960,85,4,9,8,88,B,8,1F,1A\n"), row},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller_.m_strCSVFile = c.table;
    // One zero marker is enough to start the repair; byte 221 is already set here.
    const Bytes image = eepromImage("K16A", 12960, 0, 0x19);
    answerRead(image);
    for (int i = 0; i < 9; ++i) answerWrite();
    answerRead(withParams(image, c.expected));
    // The counters run on over the three cases, so each case looks only at what was added after
    // these values.
    const size_t listsBefore = lists().size();
    const size_t stagesBefore = stageLists().size();
    const size_t linesBefore = syslog_.lines().size();

    EXPECT_EQ(gorsk_->DoEEPRomUpdate(), 0);
    const std::vector<Bytes> allStages = stageLists();
    const std::vector<Bytes> stages(allStages.begin() + static_cast<long>(stagesBefore), allStages.end());
    ASSERT_EQ(stages.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(stages[i], stageList(kKRGorskParamOffsets[i], c.expected[i]));
    // The two markers are written last. A repair that stops earlier therefore leaves a zero marker
    // at zero, and the next opening starts it again.
    if (c.expected == kKRGorskDefaultParams) {
      EXPECT_EQ(stages[7], stageList(85, 0x1F));
      EXPECT_EQ(stages[8], stageList(221, 0x19));
    }
    // The read, nine staged bytes each with its commit, the read back.
    const std::vector<Bytes> allLists = lists();
    const std::vector<Bytes> these(allLists.begin() + static_cast<long>(listsBefore), allLists.end());
    // One read, nine times staging and commit, and one read back: 1 + 18 + 1 = 20. The commit of
    // byte i is at index 2 + 2 * i, from 2 up to 18.
    ASSERT_EQ(these.size(), 20u);
    EXPECT_EQ(these.front(), kReadList);
    EXPECT_EQ(these.back(), kReadList);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(these[2 + 2 * i], kCommitList);
    const std::vector<std::string> lines = syslog_.lines();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(lines.back(), "Update completed");
  }
}

TEST_F(GorskRom, ARowThatLeavesAMarkerZeroIsRepairedAtEveryOpening) {
  open();
  controller_.m_strCSVFile = "K16A000217,86,4,9,8,88,C,8,1F,0\n";
  const uint8_t row[9] = {0x86, 0x04, 0x09, 0x08, 0x88, 0x0C, 0x08, 0x1F, 0x00};
  const Bytes image = eepromImage("K16A", 217, 0, 0);
  for (int opening = 0; opening < 2; ++opening) {
    // The second opening reads the image as the first repair left it. Byte 221 is still zero
    // because the row says so, and all nine bytes are written once more. The read back matches the
    // row, so both runs report success.
    answerRead(opening == 0 ? image : withParams(image, row));
    for (int i = 0; i < 9; ++i) answerWrite();
    answerRead(withParams(image, row));
    EXPECT_EQ(gorsk_->DoEEPRomUpdate(), 0);
  }
  const std::vector<Bytes> stages = stageLists();
  ASSERT_EQ(stages.size(), 18u);
  EXPECT_EQ(stages[17], stageList(221, 0x00));
  EXPECT_EQ(syslog_.lines(), (std::vector<std::string>{"Update completed", "Update completed"}));
}

TEST_F(GorskRom, RepairStopsWithItsSystemLogLine) {
  enum Fault { ShortRead, SequenceTooHigh, ThirdWriteFails, ReReadFails, Mismatch };
  struct Case {
    Fault fault;
    const char* line;
    size_t stages;
  };
  // The third column counts staging lists sent. It is 3 when the third write fails, because that
  // byte was staged before its commit broke off, and the other six are not tried. A sequence with
  // no serial number gets the same log line as a failed read.
  const Case cases[] = {
      {ShortRead, "EEPROM read operation failed", 0},
      {SequenceTooHigh, "EEPROM read operation failed", 0},
      {ThirdWriteFails, "EEPROM write operation failed", 3},
      {ReReadFails, "EEPROM read operation failed", 9},
      {Mismatch, "EEPROM check operation failed", 9},
  };
  open();
  size_t stagesBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Here byte 85 is set and byte 221 is zero, the other way round from the successful repairs,
    // and the repair must start just the same.
    const Bytes image = eepromImage("K16A", c.fault == SequenceTooHigh ? 3000000 : 217, 0x1F, 0);
    if (c.fault == ShortRead) {
      answerRead(Bytes(image.begin(), image.begin() + 511));
    } else {
      answerRead(image);
    }
    if (c.fault == ThirdWriteFails) {
      answerWrite();
      answerWrite();
      // For the third byte the staging and the commit command succeed, then the commit list times
      // out.
      answerOut();
      bus_->script({});
      bus_->script({KRUSBResult::of(KRUSBStatus::TimedOut), {}});
    } else if (c.fault == ReReadFails || c.fault == Mismatch) {
      for (int i = 0; i < 9; ++i) answerWrite();
      if (c.fault == ReReadFails) {
        answerRead(Bytes(image.begin(), image.begin() + 100));
      } else {
        Bytes wrong = withParams(image, kKRGorskDefaultParams);
        // The base image is zero at byte 7, so this makes a difference only because withParams()
        // put a nonzero default there.
        wrong[7] = 0x00;
        answerRead(wrong);
      }
    }
    const size_t linesBefore = syslog_.lines().size();
    // The repair returns 0 on failure as well. The system log line is the only sign of how it
    // ended, and there must be exactly one.
    EXPECT_EQ(gorsk_->DoEEPRomUpdate(), 0);
    const std::vector<std::string> lines = syslog_.lines();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(stageLists().size() - stagesBefore, c.stages);
    stagesBefore = stageLists().size();
    if (c.fault == ShortRead) {
      // A short read must not leave a partial or older image behind.
      EXPECT_EQ(gorsk_->m_pEEPROMData, nullptr);
    }
  }
}

}  // namespace
