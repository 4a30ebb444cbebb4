// The edition's USB controller's network-setup operations over the fake bus:
// the frames byte for byte (CDBs, parameter lists, allocation lengths), the
// reply poll while the scanner answers busy, the status and result codes per
// opcode, the setting records with their scrambled secrets, the security
// mapping of an access-point submission, the host identifiers, the
// configuration text, and what reaches the device command log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KRDevCtlGorsk.h"
#include "KRDevCtlHodaTestSupport.h"
#include "KRDevCtlLogTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KRDevValueMap.h"
#include "KRNetSetupFrames.h"
#include "KRScrambler.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::commandLogText;
using hodatest::statusBlock;

constexpr uint32_t kYumboLocation = 0x14600000;

// Writes the lowest byte first: 0x100A at offset 4 becomes 0A 10 00 00 in bytes 4 to 7. The buffer
// is not grown, so it must already reach at + 3.
void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened before the shift; otherwise a byte of 0x80 or more shifted by 24 would run
// into the sign bit of an int.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// A reply frame of `allocation` bytes: status, opcode, result, data size and data.
Bytes replyFrame(uint8_t status, uint32_t opcode, uint32_t result, const Bytes& data, size_t allocation) {
  // The allocation must be at least 20 plus the data size, because the data is copied in without a
  // check. Whatever is not set stays zero.
  Bytes b(allocation, 0);
  b[0] = status;
  putLe32(b, 4, opcode);
  putLe32(b, 8, result);
  putLe32(b, 16, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), b.begin() + 20);
  return b;
}

std::string scrambled(const std::string& secret) {
  // Each byte of the secret becomes three characters, so "pw" needs six. The extra character
  // leaves room for a terminator and is cut off again before returning.
  std::string out(secret.size() * 3 + 1, '\0');
  EXPECT_TRUE(svEncryption(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), out.data(),
                           secret.size() * 3, kr::scrambler::networkKey(), kr::scrambler::kShift));
  out.resize(secret.size() * 3);
  return out;
}
std::string unscrambled(const char* field, size_t width) {
  // strnlen keeps the search inside the field even if it is full and has no terminator. Three
  // characters give one byte back, so an empty field yields an empty text.
  const size_t n = strnlen(field, width);
  std::string out(n / 3, '\0');
  EXPECT_TRUE(svDecryption(field, n, reinterpret_cast<uint8_t*>(out.data()), out.size(), kr::scrambler::networkKey(),
                           kr::scrambler::kShift));
  return out;
}

// Text of a fixed field (up to its first NUL).
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// A test queues the scanner's answers first, then calls the operation, then compares what was
// sent. The answers are used up in order, so a test must queue exactly the transfers its operation
// makes.
class GorskNetSetup : public hodatest::Hoda {
 protected:
  void SetUp() override {
    Hoda::SetUp();
    plugIn(kKRProductIdYumboMV, kYumboLocation);
    // install takes ownership of the controller; gorsk_ is a plain pointer for calling it and must
    // not be deleted here.
    gorsk_ = install(std::make_unique<KRDevCtlGorsk>());
    gorsk_->SetDeviceType(kKRHardwareTypeEdition);
    KRDevCtlSetNetSetupPollIntervalMsForTest(1);
    open();
  }
  void TearDown() override {
    KRDevCtlSetNetSetupPollIntervalMsForTest(0);
    // Cleared before the base class tears down, so that no controller pointer is left in
    // controller_ at that point.
    controller_.m_DeviceCtl = nullptr;
    Hoda::TearDown();
  }

  // One "SETUP NET CMD   " exchange answered by `busy` busy replies and then `reply`.
  void answerCmd(const Bytes& reply, int busy = 0, uint8_t lastStatus = 0) {
    // One OUT answer is enough however often the reply is polled, because the request is sent once
    // and only the receive half is repeated.
    answerOut();
    Bytes busyReply(reply.size(), 0);
    // Byte 0 of a reply is its status, and 1 means busy. The reply must therefore have at least
    // one byte.
    busyReply[0] = 1;
    for (int i = 0; i < busy; ++i) answerIn(busyReply);
    // lastStatus goes into the status block that follows the final reply. It is separate from the
    // status in byte 0 of the reply frame.
    answerIn(reply, statusBlock(lastStatus));
  }
  // The frame's status is 0 here, so a nonzero result tests the result code alone.
  void answerDone(uint32_t opcode, size_t allocation, const Bytes& data = {}, uint32_t result = 0) {
    answerCmd(replyFrame(0, opcode, result, data, allocation));
  }

  // The parameter list of the last SEND DIAGNOSTIC sent since `from` OUT transfers.
  Bytes lastRequest(size_t from = 0) const {
    const auto all = sent();
    Bytes found;
    // A 31-byte transfer with 0x1D at index 19 is taken as the command block, and the transfer
    // after it as its parameter list. No request in these tests is 31 bytes long, so the two are
    // not confused. Without a match the result is empty.
    for (size_t i = from; i + 1 < all.size(); ++i)
      if (all[i].size() == 31 && all[i][19] == 0x1D) found = all[i + 1];
    return found;
  }
  // Every SEND DIAGNOSTIC parameter list sent since `from`.
  std::vector<Bytes> requests(size_t from = 0) const {
    const auto all = sent();
    std::vector<Bytes> out;
    for (size_t i = from; i + 1 < all.size(); ++i)
      if (all[i].size() == 31 && all[i][19] == 0x1D) out.push_back(all[i + 1]);
    return out;
  }
  // Counts from the start of the test, so a check on one exchange has to subtract an earlier
  // count.
  size_t count(uint8_t op) const {
    size_t n = 0;
    for (uint8_t o : opcodes()) n += o == op;
    return n;
  }

  KRDevCtlGorsk* gorsk_ = nullptr;
};

// ---------------------------------------------------------------------------
// Frames: each exchange is SEND DIAGNOSTIC with the parameter list, then
// RECEIVE DIAGNOSTIC RESULTS of the reply length, both in command blocks.

TEST_F(GorskNetSetup, ConfigurationSizeAndPortFramesByteForByte) {
  // The data is a little-endian number: 0x38 and 0x01 make 0x0138, which is 312. With the 20-byte
  // header the reply is 24 bytes long, the 0x18 in the second CDB.
  answerDone(1, 24, {0x38, 0x01, 0, 0});
  int size = 0, detail = -1;
  ASSERT_TRUE(gorsk_->GetConfigFileSize(&size, &detail));
  EXPECT_EQ(size, 312);
  EXPECT_EQ(detail, 0);
  // The length at bytes 16 and 17 is big-endian and counts what follows byte 19: 36 - 20 = 16. The
  // opcode at byte 20 and the data size at byte 32 are little-endian.
  Bytes request = {'S', 'E', 'T', 'U', 'P', ' ', 'N', 'E', 'T', ' ', 'C', 'M', 'D', ' ', ' ', ' ', 0x00, 0x10, 0, 0,
                   0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sent(), (std::vector<Bytes>{commandBlock({0x1D, 0, 0, 0x00, 0x24, 0}), request,
                                        commandBlock({0x1C, 0, 0, 0x00, 0x18, 0})}));
  // The IN transfers: status block, reply of the allocation, status block.
  std::vector<size_t> inLengths;
  for (const auto& t : transfers())
    if (t.endpoint & 0x80) inLengths.push_back(t.inLength);
  EXPECT_EQ(inLengths, (std::vector<size_t>{13, 24, 13}));

  // sent() keeps growing during a test, so the second exchange is checked from this index on.
  const size_t from = sent().size();
  answerDone(0x100A, 20);
  ASSERT_TRUE(gorsk_->SetPortNumber(54220, &detail));
  EXPECT_EQ(detail, 0);
  // The frame is the 36-byte header and a record of 516 bytes. Only the first two bytes of that
  // record carry the port: 0xD3CC is 54220.
  Bytes port(552, 0);
  std::memcpy(port.data(), "SETUP NET CMD   ", 16);
  port[16] = 0x02;  // request length 532 = 16 + 516
  port[17] = 0x14;
  port[20] = 0x0A;
  port[21] = 0x10;
  port[32] = 0x04;  // size 516
  port[33] = 0x02;
  port[36] = 0xCC;  // 54220
  port[37] = 0xD3;
  const auto all = sent();
  ASSERT_EQ(all.size(), from + 3);
  // The CDB holds the list length big-endian, 0x0228 = 552. The reply to a setting is the bare
  // 20-byte header, 0x14.
  EXPECT_EQ(all[from], commandBlock({0x1D, 0, 0, 0x02, 0x28, 0}));
  EXPECT_EQ(all[from + 1], port);
  EXPECT_EQ(all[from + 2], commandBlock({0x1C, 0, 0, 0x00, 0x14, 0}));
}

// These commands have no opcode or size fields. The parameter list is just the 16-character name,
// and the reply is a few raw bytes whose meaning depends on the command.
TEST_F(GorskNetSetup, NamedCommandFrames) {
  struct Case {
    const char* name;
    std::function<bool(int*)> run;
    // Its size is also the allocation length expected in the second CDB.
    Bytes reply;
    bool ok;
    int detail;
  };
  // The lambdas capture this by reference, so the length read by the last case can be checked
  // after the loop: 0x00 0x20 is big-endian 32.
  unsigned short len = 0;
  const Case cases[] = {
      {"SETUP NET START ", [&](int* d) { return gorsk_->LockScanner(d); }, {0}, true, 0},
      {"SETUP NET END   ", [&](int* d) { return gorsk_->UnlockScanner(d); }, {0}, true, 0},
      {"CLR HOSTID ADATA", [&](int* d) { return gorsk_->ClrHostIdAData(d); }, {128, 0}, true, 128},
      {"GET HOSTID LEN  ", [&](int* d) { return gorsk_->GetHostIDLen(&len, d); }, {0x00, 0x20, 0, 0}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = sent().size();
    answerOut();
    answerIn(c.reply);
    int detail = -1;
    EXPECT_EQ(c.run(&detail), c.ok);
    EXPECT_EQ(detail, c.detail);
    const auto all = sent();
    ASSERT_EQ(all.size(), from + 3);
    EXPECT_EQ(all[from], commandBlock({0x1D, 0, 0, 0, 0x10, 0}));
    // Takes exactly 16 characters, which is why the shorter names are padded with blanks; the
    // terminator is not part of the frame.
    EXPECT_EQ(all[from + 1], Bytes(c.name, c.name + 16));
    EXPECT_EQ(all[from + 2], commandBlock({0x1C, 0, 0, 0, static_cast<uint8_t>(c.reply.size()), 0}));
  }
  EXPECT_EQ(len, 32);
}

// ---------------------------------------------------------------------------
// The reply poll and the status of each phase.

TEST_F(GorskNetSetup, BusyForeverEndsAfter360PollsWithDetail1) {
  answerOut();
  Bytes busy = replyFrame(1, 1, 0, {}, 24);
  // Exactly as many replies are queued as the operation may poll.
  for (int i = 0; i < 360; ++i) answerIn(busy);
  int size = 7, detail = -1;
  EXPECT_FALSE(gorsk_->GetConfigFileSize(&size, &detail));
  EXPECT_EQ(detail, 1);
  // The 7 set before the call remains, so giving up on a busy scanner leaves the output alone.
  EXPECT_EQ(size, 7);
  EXPECT_EQ(count(0x1D), 1u);
  EXPECT_EQ(count(0x1C), 360u) << "360 polls, none after";

  // Busy twice, then finished: three polls and the answer.
  const size_t before = count(0x1C);
  // The two busy replies count towards the expected three polls. The size in the last one is 0x10,
  // so 16.
  answerCmd(replyFrame(0, 1, 0, {0x10, 0, 0, 0}, 24), 2);
  ASSERT_TRUE(gorsk_->GetConfigFileSize(&size, &detail));
  EXPECT_EQ(size, 16);
  EXPECT_EQ(count(0x1C) - before, 3u);
}

// 0x80 to 0x83 are passed on unchanged, and the other failing values tried here become 128. 0x7F
// and 0x84 check both edges of that range.
TEST_F(GorskNetSetup, ReplyStatusBecomesTheDetail) {
  struct Case {
    uint8_t status;
    int detail;
  } cases[] = {{0x80, 0x80}, {0x81, 0x81}, {0x82, 0x82}, {0x83, 0x83}, {0x02, 128}, {0x7F, 128}, {0x84, 128},
               {0xFF, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    const size_t polls = count(0x1C);
    // The result code is 0, so the failure can come from the status alone.
    answerCmd(replyFrame(c.status, 0x100A, 0, {}, 20));
    int detail = -1;
    EXPECT_FALSE(gorsk_->SetPortNumber(54220, &detail));
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(count(0x1C) - polls, 1u) << "only status 1 is polled again";
  }
}

TEST_F(GorskNetSetup, PhaseFailures) {
  char reply[24];
  Bytes request(36, 0);
  // A request without a record is the bare 36-byte header, which makes this the smallest frame
  // that goes through SetupNetCmd here.
  ASSERT_EQ(kr::netsetup::encodeRequest(1, 0, nullptr, request.data(), request.size()), 36u);
  // Calls SetupNetCmd directly, because the operations turn its error codes into details and the
  // failing phase could no longer be told apart. The cast lets the return value be compared with
  // the unsigned codes.
  auto cmd = [&] {
    return static_cast<uint32_t>(
        gorsk_->SetupNetCmd(reinterpret_cast<char*>(request.data()), 36, reply, sizeof reply));
  };
  // The first status is read, not judged; the last must be GOOD.
  answerOut(statusBlock(0x02));
  answerIn(replyFrame(0, 1, 0, {4, 0, 0, 0}, 24));
  // The first status block carried 0x02 and the exchange still succeeds.
  EXPECT_EQ(cmd(), 0u);
  answerCmd(replyFrame(0, 1, 0, {4, 0, 0, 0}, 24), 0, 0x02);
  EXPECT_EQ(cmd(), kKRDevErrNotGoodStatus);
  EXPECT_EQ(gorsk_->m_ucLastStatus, 0x02);
  EXPECT_TRUE(consoleHas("Status not good"));
  // ... and an operation then fails with 128.
  answerCmd(replyFrame(0, 1, 0, {4, 0, 0, 0}, 24), 0, 0x02);
  int size = 0, detail = -1;
  EXPECT_FALSE(gorsk_->GetConfigFileSize(&size, &detail));
  EXPECT_EQ(detail, 128);

  struct Case {
    const char* what;
    // One answer per USB transfer, in the order CDB, parameter list, status, CDB, reply data,
    // status. An empty answer lets its phase pass, and the last entry of each script is the one
    // that fails.
    std::vector<kr::test::FakeAnswer> script;
    uint32_t code;
    const char* console;
  };
  // The result used to fail a phase is a time-out.
  const KRUSBResult stall = KRUSBResult::of(KRUSBStatus::TimedOut);
  const Case cases[] = {
      {"first CDB", {{stall, {}}}, kKRDevErrSendCommand, "Sending 1st command to device failed"},
      {"parameter list", {{}, {stall, {}}}, kKRDevErrSendData, "Sending parameter list to device failed"},
      {"first status", {{}, {}, {stall, {}}}, kKRDevErrReceiveStatus, "Receiving status byte for 1st command failed"},
      {"second CDB", {{}, {}, {{}, statusBlock()}, {stall, {}}}, kKRDevErrSendCommand,
       "Sending 2nd command to device failed"},
      {"reply data", {{}, {}, {{}, statusBlock()}, {}, {stall, {}}}, kKRDevErrReceiveData, "Receiving data (in) failed"},
      {"last status", {{}, {}, {{}, statusBlock()}, {}, {{}, Bytes(24, 0)}, {stall, {}}}, kKRDevErrReceiveStatus,
       "RawReadStatus failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& a : c.script) bus_->script(a);
    EXPECT_EQ(cmd(), c.code);
    EXPECT_NE(gorsk_->GetLastUSBError(), 0u);
    EXPECT_TRUE(consoleHas(c.console));
  }

  // Nothing is sent while the device is not open.
  gorsk_->m_bDeviceOpened.store(false);
  // With the device closed no answers are queued, and the same cause gives a different detail per
  // operation: 128 for the session, 90 for the identifier length, 255 for the registration.
  const size_t before = sent().size();
  EXPECT_EQ(cmd(), kKRDevErrNotOpened);
  EXPECT_FALSE(gorsk_->LockScanner(&detail));
  EXPECT_EQ(detail, 128);
  unsigned short len = 0;
  EXPECT_FALSE(gorsk_->GetHostIDLen(&len, &detail));
  EXPECT_EQ(detail, 90);
  EXPECT_FALSE(gorsk_->RegHostIDData("001B638445E60000", "0000000000000000", &detail));
  EXPECT_EQ(detail, 255);
  EXPECT_EQ(sent().size(), before);
  EXPECT_TRUE(consoleHas("Device is not open"));
}

// Starting a session passes 129, 130 and 132 on as they are, while 131 and 1 become 128. Ending
// one gives 128 for both nonzero answers tried.
TEST_F(GorskNetSetup, SessionAnswers) {
  struct Case {
    bool start;
    uint8_t byte;
    bool ok;
    int detail;
  } cases[] = {{true, 0, true, 0},     {true, 128, false, 128}, {true, 129, false, 129}, {true, 130, false, 130},
               {true, 132, false, 132}, {true, 131, false, 128}, {true, 1, false, 128},  {false, 0, true, 0},
               {false, 128, false, 128}, {false, 5, false, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start ? "start " : "end ") + std::to_string(c.byte));
    answerOut();
    answerIn({c.byte});
    int detail = -1;
    // A start that succeeds is not ended before the next case, since the bus is scripted and the
    // answer byte alone decides.
    EXPECT_EQ(c.start ? gorsk_->LockScanner(&detail) : gorsk_->UnlockScanner(&detail), c.ok);
    EXPECT_EQ(detail, c.detail);
  }
}

// ---------------------------------------------------------------------------
// Result codes per opcode as the manager converts them.

TEST_F(GorskNetSetup, ResultCodesPerOpcode) {
  tag_sys_aplist_st list{};
  tag_scanner_wifiinfo_st info{};
  tag_scanner_connectinfo_st connect{};
  char version[17];
  int size = 0;
  // The allocation is the 20-byte header plus the record: 24 for a 4-byte size, 1948 for the
  // 1928-byte list, 36 for the 16-character version.
  struct Op {
    uint32_t opcode;
    size_t allocation;
    std::function<bool(int*)> run;
  };
  // 0x100A is a setting, yet its result codes are converted like those of the reads, so it belongs
  // in this table.
  const Op reads[] = {
      {1, 24, [&](int* d) { return gorsk_->GetConfigFileSize(&size, d); }},
      {2, 4100, [&](int* d) { return gorsk_->GetConfigFile(40, &connect, d); }},
      {3, 1948, [&](int* d) { return gorsk_->GetWlanAPList(&list, d); }},
      {4, 604, [&](int* d) { return gorsk_->GetScannerInfo(&info, d); }},
      {6, 1948, [&](int* d) { return gorsk_->GetWlanAPList_8021X(&list, d); }},
      {7, 580, [&](int* d) { return gorsk_->GetScannerInfo_8021X(&info, d); }},
      {10, 36, [&](int* d) { return gorsk_->GetFunctionalVersion(version, d); }},
      {0x100A, 20, [&](int* d) { return gorsk_->SetPortNumber(54220, d); }},
  };
  const Op settings[] = {
      {0x1006, 20, [&](int* d) { return gorsk_->SetWifiSetting("net", "WPA2", "AES", "key", d); }},
      {0x100D, 20,
       [&](int* d) {
         return gorsk_->SetWifiSetting_8021X("net", "WPA2-E", "AES", "PEAP", "MSCHAPV2", "u", "p", "a", "", 1, d);
       }},
  };
  // For reads 16 becomes 1 and the other failures become 91. The settings keep 16 and 0x1000 to
  // 0x1007 as far as tried here, and 0x1008 is the first value past that range to become 91.
  struct Result {
    uint32_t result;
    int read;     // the read opcodes and 0x100A
    int setting;  // 0x1006 and 0x100D
  } results[] = {{16, 1, 16}, {0x1000, 91, 0x1000}, {0x1003, 91, 0x1003}, {0x1007, 91, 0x1007},
                 {0x1008, 91, 91}, {5, 91, 91},       {0xFFFFFFFF, 91, 91}};
  for (const Result& r : results) {
    for (const Op& op : reads) {
      SCOPED_TRACE(std::to_string(op.opcode) + " result " + std::to_string(r.result));
      // The reply has no data but a failing result, so the operation must judge the result before
      // it uses the record.
      answerDone(op.opcode, op.allocation, {}, r.result);
      int detail = -1;
      EXPECT_FALSE(op.run(&detail));
      EXPECT_EQ(detail, r.read);
    }
    for (const Op& op : settings) {
      SCOPED_TRACE(std::to_string(op.opcode) + " result " + std::to_string(r.result));
      answerDone(op.opcode, op.allocation, {}, r.result);
      int detail = -1;
      EXPECT_FALSE(op.run(&detail));
      EXPECT_EQ(detail, r.setting);
    }
  }
  // The console shows opcode and code in hexadecimal and after conversion: 5b is 91, and the 1 for
  // opcode a was 16 in the reply.
  EXPECT_TRUE(consoleHas("checkResultCode:Error! OpeCode = 1006, ret = 1003"));
  EXPECT_TRUE(consoleHas("checkResultCode:Error! OpeCode = a, ret = 1"));
  EXPECT_TRUE(consoleHas("checkResultCode:Error! OpeCode = 100d, ret = 5b"));

  // The helper: the same rule, and every other opcode keeps its result.
  auto helper = [](uint32_t result, int opcode) {
    // checkResultCode takes the four raw bytes of the reply field, lowest first, so the number is
    // laid out that way before the call.
    uint8_t field[4];
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(result >> (8 * i));
    return KRDevCtlGorsk::checkResultCode(reinterpret_cast<const char*>(field), opcode);
  };
  EXPECT_EQ(helper(0, 4), 0);
  EXPECT_EQ(helper(16, 4), 1);
  EXPECT_EQ(helper(16, 0x100D), 16);
  EXPECT_EQ(helper(0x1008, 0x1006), 91);
  // 0x1002 and 0x1009 belong to neither group, so even 16 comes back unconverted.
  EXPECT_EQ(helper(16, 0x1002), 16);
  EXPECT_EQ(helper(0x1234, 0x1009), 0x1234);
}

// ---------------------------------------------------------------------------
// Reads: the fields taken from each reply record.

TEST_F(GorskNetSetup, ScannerInformationFields) {
  // Copies the characters without a terminator; the zero-filled record supplies it.
  auto put = [](Bytes& b, size_t at, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + at); };
  struct Case {
    uint32_t opcode;
    size_t size;
    // Byte offsets inside the record. The two opcodes place the same fields differently, so a
    // reader that used one layout for both would return the wrong texts.
    size_t ssid, auth, cipher, mac, addr, mask, gateway;
  } cases[] = {{4, 584, 76, 112, 120, 324, 444, 460, 476}, {7, 560, 184, 217, 224, 304, 424, 440, 456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    Bytes data(c.size, 0);
    put(data, 0, std::string(70, 'N'));  // longer than the name field: cut to 64
    put(data, c.ssid, "office-net");
    put(data, c.auth, "WPA2");
    put(data, c.cipher, "AES");
    put(data, c.mac, "00:1B:63:84:45:E6");
    put(data, c.addr, "192.168.1.20");
    put(data, c.mask, "255.255.255.0");
    put(data, c.gateway, "192.168.1.1");
    answerDone(c.opcode, 20 + c.size, data);
    tag_scanner_wifiinfo_st info;
    // Filled with x so that a text copied without its terminator would show up in the comparisons.
    std::memset(&info, 'x', sizeof info);
    int detail = -1;
    ASSERT_TRUE(c.opcode == 4 ? gorsk_->GetScannerInfo(&info, &detail) : gorsk_->GetScannerInfo_8021X(&info, &detail));
    EXPECT_EQ(detail, 0);
    // The 70 characters end before the next filled field, at 76 in the smaller layout, so this
    // checks the cut to 64 and not an overlap.
    EXPECT_EQ(std::string(info.scan_name_cz), std::string(64, 'N'));
    EXPECT_STREQ(info.ap_essid_cz, "office-net");
    EXPECT_STREQ(info.ap_auth_cz, "WPA2");
    EXPECT_STREQ(info.ap_ciphers_cz, "AES");
    EXPECT_STREQ(info.own_mac_addr_cz, "00:1B:63:84:45:E6");
    EXPECT_STREQ(info.addr_cz, "192.168.1.20");
    EXPECT_STREQ(info.netmask_cz, "255.255.255.0");
    EXPECT_STREQ(info.gateway_cz, "192.168.1.1");
    const Bytes request = lastRequest();
    // The request names the record size alone, while the CDB asks for 20 bytes more to hold the
    // header: 584 and 604, or 560 and 580.
    EXPECT_EQ(le32(request, 32), c.size);
    EXPECT_EQ(cdbs().back()[3] << 8 | cdbs().back()[4], static_cast<int>(20 + c.size));
  }

  // The functional version: at most 16 characters and a terminator.
  Bytes version(16, 0);
  put(version, 0, "01.03");
  answerDone(10, 36, version);
  char text[17];
  std::memset(text, 'x', sizeof text);
  int detail = -1;
  ASSERT_TRUE(gorsk_->GetFunctionalVersion(text, &detail));
  EXPECT_STREQ(text, "01.03");
  // The record is full and has no terminator of its own, so the seventeenth character must be
  // written by the operation.
  answerDone(10, 36, Bytes(16, 'V'));
  ASSERT_TRUE(gorsk_->GetFunctionalVersion(text, &detail));
  EXPECT_EQ(std::string(text), std::string(16, 'V'));

  // The access-point list, whole.
  Bytes list(1928, 0);
  list[0] = 2;
  put(list, 8, "first");
  // The entries start after 8 bytes and are 60 bytes apart, so the second name lies at 68.
  put(list, 68, "second");
  answerDone(3, 1948, list);
  tag_sys_aplist_st aps{};
  ASSERT_TRUE(gorsk_->GetWlanAPList(&aps, &detail));
  EXPECT_EQ(0, std::memcmp(&aps, list.data(), sizeof aps));
  EXPECT_STREQ(aps.ap[1].ssid, "second");
}

// ---------------------------------------------------------------------------
// Setting records: texts cut to their fields, secrets scrambled (or sent
// empty when too long), the 802.1X record's fields.

TEST_F(GorskNetSetup, SettingRecords) {
  int detail = -1;
  // Longer than the 33-byte name field, to force the cut.
  const std::string longSsid(40, 's');
  answerDone(0x1006, 20);
  ASSERT_TRUE(gorsk_->SetWifiSetting(longSsid, "WPA2-PSK", "AES-X", "pass phrase", &detail));
  Bytes request = lastRequest();
  // 284 is the 36-byte header plus the 248-byte record.
  ASSERT_EQ(request.size(), 284u);
  EXPECT_EQ(le32(request, 20), 0x1006u);
  EXPECT_EQ(le32(request, 32), 248u);
  tag_sys_wifi_base_st wifi;
  std::memcpy(&wifi, request.data() + 36, sizeof wifi);
  // Read by a fixed length because a name that fills the field has no terminator. The auth text is
  // cut from eight characters to seven in the same way.
  EXPECT_EQ(std::string(wifi.ssid, 33), std::string(33, 's'));
  EXPECT_EQ(std::string(wifi.sec.auth, 7), "WPA2-PS");
  EXPECT_EQ(std::string(wifi.sec.cipher, 5), "AES-X");
  // The same secret scrambles to the same text, so the field can be compared directly; the next
  // check also reverses it.
  EXPECT_EQ(fieldText(wifi.sec.key, 193), scrambled("pass phrase"));
  EXPECT_EQ(unscrambled(wifi.sec.key, 193), "pass phrase");

  // A 64-byte key fits (192 digits); a 65-byte one is sent empty.
  answerDone(0x1006, 20);
  ASSERT_TRUE(gorsk_->SetWifiSetting("n", "WPA2", "AES", std::string(64, 'k'), &detail));
  std::memcpy(&wifi, lastRequest().data() + 36, sizeof wifi);
  // 64 x 3 = 192 leaves one of the 193 bytes for the terminator. A 65-byte key would need 195.
  EXPECT_EQ(strnlen(wifi.sec.key, 193), 192u);
  answerDone(0x1006, 20);
  ASSERT_TRUE(gorsk_->SetWifiSetting("n", "WPA2", "AES", std::string(65, 'k'), &detail));
  request = lastRequest();
  std::memcpy(&wifi, request.data() + 36, sizeof wifi);
  // The whole field is compared, so a shortened key or leftover digits would be noticed, not just
  // a missing first character.
  EXPECT_EQ(Bytes(wifi.sec.key, wifi.sec.key + 193), Bytes(193, 0));
  // UTF-8 texts go in as their bytes.
  answerDone(0x1006, 20);
  ASSERT_TRUE(gorsk_->SetWifiSetting("Büro", "OPEN", "NONE", "", &detail));
  std::memcpy(&wifi, lastRequest().data() + 36, sizeof wifi);
  // The ü takes two bytes, so the field holds five bytes for four characters.
  EXPECT_EQ(fieldText(wifi.ssid, 33), "B\xC3\xBCro");
  EXPECT_EQ(Bytes(wifi.sec.key, wifi.sec.key + 193), Bytes(193, 0));

  answerDone(0x100D, 20);
  // The texts are, in order, name, auth, cipher, method, phase 2, user, password, anonymous
  // identity and key. They are distinct, so two swapped arguments would fail a check below.
  ASSERT_TRUE(gorsk_->SetWifiSetting_8021X("corp", "WPA2-E", "AES", "PEAP", "MSCHAPV2", "alice", "hunter22", "anon",
                                           "k3y", 1, &detail));
  request = lastRequest();
  ASSERT_EQ(request.size(), 916u);
  // The big-endian length is 896: the 16 header bytes after byte 19 and the 880-byte record.
  EXPECT_EQ(request[16] << 8 | request[17], 16 + 880);
  app_sfc_set_eap_st eap;
  std::memcpy(&eap, request.data() + 36, sizeof eap);
  EXPECT_EQ(fieldText(eap.ssid, 33), "corp");
  EXPECT_EQ(fieldText(eap.auth, 7), "WPA2-E");
  EXPECT_EQ(fieldText(eap.cipher, 5), "AES");
  EXPECT_EQ(fieldText(eap.eap, 5), "PEAP");
  EXPECT_EQ(fieldText(eap.phase2, 9), "MSCHAPV2");
  EXPECT_EQ(fieldText(eap.userId, 65), "alice");
  EXPECT_EQ(unscrambled(eap.password, 193), "hunter22");
  EXPECT_EQ(fieldText(eap.anonymous, 65), "anon");
  EXPECT_EQ(unscrambled(eap.key, 193), "k3y");
  EXPECT_EQ(eap.caCheck, 1);
  EXPECT_EQ(Bytes(eap.reserved3, eap.reserved3 + 255), Bytes(255, 0));
}

// ---------------------------------------------------------------------------
// The access-point submission: the security texts chosen from the list entry,
// the enterprise fallback only after the first method failed.

TEST_F(GorskNetSetup, SubmissionSecurityMapping) {
  // The request holds both the Wi-Fi password and the 802.1X credentials, so the list entry alone
  // decides which of them is sent.
  KRDevValueMap request;
  request.setString("Wi-Fi ssid", "office");
  request.setString("Wi-Fi Password", "wifi-pass");
  request.setString("Wi-Fi 8021X UserId", "bob");
  request.setString("Wi-Fi 8021X Password", "eap-pass");
  request.setString("Wi-Fi 8021X anonymous", "anonymous");
  request.setInt("Wi-Fi 8021X check s32", 1);

  struct Sent {
    uint32_t opcode;
    const char* auth;
    const char* eap;     // 802.1X only
    const char* phase2;  // 802.1X only
  };
  struct Case {
    const char* auth;
    const char* cipher;
    // One result per expected request. A second entry means that the fallback is expected to run.
    std::vector<uint32_t> results;  // the scanner's result per request
    std::vector<Sent> sent;
    bool ok;
    int detail;
  };
  // Cipher NONE overrides the auth text, even an enterprise one, and gives OPEN. WEP turns a plain
  // entry into SHARED and WPA-E into 802.1X. The remaining cases send the auth text unchanged.
  const Case cases[] = {
      {"OPEN", "NONE", {0}, {{0x1006, "OPEN", "", ""}}, true, 0},
      {"WPA2", "NONE", {0}, {{0x1006, "OPEN", "", ""}}, true, 0},
      {"OPEN", "WEP", {0}, {{0x1006, "SHARED", "", ""}}, true, 0},
      {"WPA2", "AES", {0x1003}, {{0x1006, "WPA2", "", ""}}, false, 0x1003},
      {"MIX", "AUTO", {0}, {{0x1006, "MIX", "", ""}}, true, 0},
      {"WPA2-E", "NONE", {0}, {{0x1006, "OPEN", "", ""}}, true, 0},
      {"WPA2-E", "AES", {0}, {{0x100D, "WPA2-E", "PEAP", "MSCHAPV2"}}, true, 0},
      {"WPA-E", "WEP", {0}, {{0x100D, "802.1X", "PEAP", "MSCHAPV2"}}, true, 0},
      {"MIX-E", "TKIP", {0x1001, 0},
       {{0x100D, "MIX-E", "PEAP", "MSCHAPV2"}, {0x100D, "MIX-E", "FAST", ""}}, true, 0},
      {"WPA2-E", "AES", {0x1001, 16},
       {{0x100D, "WPA2-E", "PEAP", "MSCHAPV2"}, {0x100D, "WPA2-E", "FAST", ""}}, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + "/" + c.cipher);
    tag_sys_apinfo_st ap{};
    std::strcpy(ap.ssid, "office");
    std::strcpy(ap.auth, c.auth);
    std::strcpy(ap.cipher, c.cipher);
    const size_t from = sent().size();
    // The first opcode serves for all answers of a case, because the fallback repeats the same
    // opcode with another method.
    for (uint32_t r : c.results) answerDone(c.sent.front().opcode, 20, {}, r);
    int detail = -1;
    EXPECT_EQ(gorsk_->com_WLAN_SSID_Submit(request, &ap, &detail), c.ok);
    EXPECT_EQ(detail, c.detail);
    const auto frames = requests(from);
    // The count shows whether the fallback ran. After 0x1001 a second request follows, and its
    // result, such as 16, is the one reported.
    ASSERT_EQ(frames.size(), c.sent.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      const Sent& s = c.sent[i];
      ASSERT_EQ(le32(frames[i], 20), s.opcode);
      if (s.opcode == 0x1006) {
        tag_sys_wifi_base_st wifi;
        std::memcpy(&wifi, frames[i].data() + 36, sizeof wifi);
        EXPECT_EQ(fieldText(wifi.ssid, 33), "office");
        EXPECT_EQ(fieldText(wifi.sec.auth, 7), s.auth);
        EXPECT_EQ(fieldText(wifi.sec.cipher, 5), c.cipher);
        // Checked for an open network too: the password of the request is sent along there as
        // well.
        EXPECT_EQ(unscrambled(wifi.sec.key, 193), "wifi-pass");
      } else {
        app_sfc_set_eap_st eap;
        std::memcpy(&eap, frames[i].data() + 36, sizeof eap);
        EXPECT_EQ(fieldText(eap.ssid, 33), "office");
        EXPECT_EQ(fieldText(eap.auth, 7), s.auth);
        EXPECT_EQ(fieldText(eap.cipher, 5), c.cipher);
        EXPECT_EQ(fieldText(eap.eap, 5), s.eap);
        EXPECT_EQ(fieldText(eap.phase2, 9), s.phase2);
        EXPECT_EQ(fieldText(eap.userId, 65), "bob");
        EXPECT_EQ(unscrambled(eap.password, 193), "eap-pass");
        EXPECT_EQ(fieldText(eap.anonymous, 65), "anonymous");
        EXPECT_EQ(Bytes(eap.key, eap.key + 193), Bytes(193, 0)) << "no key for an enterprise network";
        EXPECT_EQ(eap.caCheck, 1);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Host identifiers.

TEST_F(GorskNetSetup, RegisteringTheHostIdentifier) {
  // Each identifier is eight bytes. Twelve digits are padded with zeros, digits beyond sixteen are
  // dropped, and the odd ABC becomes AB C0.
  struct Case {
    std::string host, additional;
    Bytes hostBytes, additionalBytes;
  } cases[] = {
      {"001B638445E60000", "0000000000000000", {0x00, 0x1B, 0x63, 0x84, 0x45, 0xE6, 0, 0}, Bytes(8, 0)},
      {"001b638445e6", "", {0x00, 0x1B, 0x63, 0x84, 0x45, 0xE6, 0, 0}, Bytes(8, 0)},
      {"0123456789ABCDEF99", "ABC", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, {0xAB, 0xC0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const size_t from = sent().size();
    answerOut();
    answerIn({0, 0});
    int detail = -1;
    ASSERT_TRUE(gorsk_->RegHostIDData(c.host, c.additional, &detail));
    EXPECT_EQ(detail, 0);
    // The frame is the 16-character name and twice eight bytes, 32 in all, which is the 0x20 in
    // the CDB.
    Bytes expected(kr::netsetup::kRegHostIdData, kr::netsetup::kRegHostIdData + 16);
    expected.insert(expected.end(), c.hostBytes.begin(), c.hostBytes.end());
    expected.insert(expected.end(), c.additionalBytes.begin(), c.additionalBytes.end());
    const auto all = sent();
    ASSERT_EQ(all.size(), from + 3);
    EXPECT_EQ(all[from], commandBlock({0x1D, 0, 0, 0, 0x20, 0}));
    EXPECT_EQ(all[from + 1], expected);
    EXPECT_EQ(all[from + 2], commandBlock({0x1C, 0, 0, 0, 0x02, 0}));
  }
  // The scanner's answer.
  struct Answer {
    uint8_t byte;
    bool ok;
    int detail;
  } answers[] = {{0, true, 0}, {128, true, 128}, {255, false, 255}, {7, false, 255}};
  // 0 and 128 both count as success, but 128 is still reported as the detail. The other two
  // answers become 255.
  for (const Answer& a : answers) {
    SCOPED_TRACE(int(a.byte));
    // Registering and clearing follow the same rule, so each answer is tried on both.
    for (bool clear : {false, true}) {
      answerOut();
      answerIn({a.byte, 0});
      int detail = -1;
      EXPECT_EQ(clear ? gorsk_->ClrHostIdAData(&detail) : gorsk_->RegHostIDData("00", "00", &detail), a.ok);
      EXPECT_EQ(detail, a.detail);
    }
  }
}

TEST_F(GorskNetSetup, ReadingTheHostIdentifier) {
  // The length is in the first two bytes, big-endian: 0x01F8 is 504, the largest accepted, and
  // 0x01F9 is one too many. The 0xAA bytes after it must be ignored.
  struct Len {
    Bytes reply;
    bool ok;
    int detail;
    unsigned short len;
  } lens[] = {{{0x00, 0x01, 0, 0}, true, 0, 1},
              {{0x01, 0xF8, 0xAA, 0xAA}, true, 0, 504},
              {{0x00, 0x00, 0, 0}, false, 1, 9},
              {{0x01, 0xF9, 0, 0}, false, 1, 9}};
  for (const Len& l : lens) {
    SCOPED_TRACE(l.len);
    answerOut();
    answerIn(l.reply);
    // Different from the accepted lengths in the table, so a refused reply can be seen to leave it
    // unchanged.
    unsigned short len = 9;
    int detail = -1;
    EXPECT_EQ(gorsk_->GetHostIDLen(&len, &detail), l.ok);
    EXPECT_EQ(detail, l.detail);
    EXPECT_EQ(len, l.len);
  }
  answerOut();
  // The length of 24 would be valid, so the detail 90 comes from the bad last status.
  answerIn({0x00, 0x18, 0, 0}, statusBlock(0x02));
  unsigned short len = 0;
  int detail = -1;
  EXPECT_FALSE(gorsk_->GetHostIDLen(&len, &detail));
  EXPECT_EQ(detail, 90);

  // The first registered computer's address; a count of 0 leaves the text.
  Bytes data(24, 0);
  // Byte 0 is the number of entries, and the first identifier starts at offset 8. Its last two
  // bytes, the padding, do not appear in the text.
  data[0] = 1;
  const uint8_t id[8] = {0x00, 0x1B, 0x63, 0x84, 0x45, 0xE6, 0, 0};
  std::copy(id, id + 8, data.begin() + 8);
  answerOut();
  answerIn(data);
  char mac[18] = "unchanged";
  ASSERT_TRUE(gorsk_->GetHostIDInfo(24, mac, &detail));
  EXPECT_EQ(detail, 0);
  EXPECT_STREQ(mac, "00:1B:63:84:45:E6");
  EXPECT_EQ(sent().back(), commandBlock({0x1C, 0, 0, 0, 24, 0}));
  // The last OUT transfer is the second CDB, so the parameter list is the one before it.
  EXPECT_EQ(sent()[sent().size() - 2], Bytes(kr::netsetup::kGetHostIdData, kr::netsetup::kGetHostIdData + 16));

  data[0] = 0;
  answerOut();
  answerIn(data);
  std::strcpy(mac, "unchanged");
  EXPECT_TRUE(gorsk_->GetHostIDInfo(24, mac, &detail));
  EXPECT_STREQ(mac, "unchanged");
  data[0] = 0x80;  // the count is signed
  answerOut();
  answerIn(data);
  // Read as a signed byte 0x80 is -128, so there is no first entry and the text stays, as with a
  // count of 0.
  EXPECT_TRUE(gorsk_->GetHostIDInfo(24, mac, &detail));
  EXPECT_STREQ(mac, "unchanged");

  // A length outside 1 to 504 sends nothing.
  const size_t before = sent().size();
  EXPECT_FALSE(gorsk_->GetHostIDInfo(0, mac, &detail));
  EXPECT_EQ(detail, 1);
  EXPECT_FALSE(gorsk_->GetHostIDInfo(505, mac, &detail));
  EXPECT_EQ(sent().size(), before);
}

// Each pair of digits gives one byte. A last single digit counts as the high half, so C gives C0,
// but a pair ends at a character that is not hexadecimal, so 1g gives 01 and zz gives 00.
TEST(GorskNetSetupHelpers, HexTextToBytes) {
  struct Case {
    const char* text;
    int count;
    Bytes expected;  // from a buffer of 0xEE
  } cases[] = {
      {"001B63", 8, {0x00, 0x1B, 0x63, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"ABC", 8, {0xAB, 0xC0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"0102030405", 2, {0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"fFzz1g", 8, {0xFF, 0x00, 0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"", 8, Bytes(8, 0xEE)},
      {"12", 0, Bytes(8, 0xEE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The 0xEE filling shows which bytes were written: nothing beyond the text's end or the given
    // count may change.
    Bytes out(8, 0xEE);
    KRDevCtlGorsk::convertHexStringToCharArray(c.text, out.data(), c.count);
    EXPECT_EQ(out, c.expected);
  }
}

// ---------------------------------------------------------------------------
// The configuration text.

TEST(GorskNetSetupHelpers, ConfigString) {
  // A value counts only if a line feed ends it; otherwise the default is returned. An empty value
  // is not replaced by the default. The size includes the terminator, so 8 leaves seven
  // characters.
  struct Case {
    const char* text;
    const char* key;
    size_t size;
    const char* expected;
  } cases[] = {
      {"A=1\nReadyNotificationPort=53000\n", "ReadyNotificationPort=", 8, "53000"},
      {"A=1\n", "ReadyNotificationPort=", 8, "54220"},
      {"ReadyNotificationPort=53000", "ReadyNotificationPort=", 8, "54220"},
      {"ReadyNotificationPort=\n", "ReadyNotificationPort=", 8, ""},
      {"ReadyNotificationPort=123456789\n", "ReadyNotificationPort=", 8, "1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char value[16];
    // The filling makes a missing terminator visible.
    std::memset(value, 'x', sizeof value);
    KRDevCtlGorsk::getConfigString(c.text, value, c.size, c.key, "54220");
    EXPECT_STREQ(value, c.expected);
  }
  // The four-argument form holds at most 48 characters.
  const std::string text = "PwdCode=" + std::string(60, '1') + "\n";
  // Larger than the 49 bytes the result needs, so the cut to 48 comes from the function and not
  // from this buffer.
  char value[64];
  KRDevCtlGorsk::getConfigString(text.c_str(), value, "PwdCode=", "");
  EXPECT_EQ(std::string(value), std::string(48, '1'));
}

TEST_F(GorskNetSetup, ConfigurationFile) {
  const std::string code = scrambled("Sc4nner!");
  struct Case {
    const char* what;
    std::string text;
    int size;  // 0: the text's length
    int port;
    const char* password;
  };
  // The size limits how much of the reply counts. In the case where the port lies beyond it, 8 +
  // 24 + 1 = 33 bytes cover just the PwdCode line, so the port falls back to 54220. A code of five
  // characters is not a multiple of three and gives an empty password.
  const Case cases[] = {
      {"both", "PwdMode=1\nPwdCode=" + code + "\nPwdDisp=0\nReadyNotificationPort=54321\n", 0, 54321, "Sc4nner!"},
      {"no port", "PwdCode=" + code + "\n", 0, 54220, "Sc4nner!"},
      {"code without line feed", "ReadyNotificationPort=50000\nPwdCode=" + code, 0, 50000, ""},
      {"code not whole triples", "PwdCode=12345\nReadyNotificationPort=50000\n", 0, 50000, ""},
      {"port beyond the text size", "PwdCode=" + code + "\nReadyNotificationPort=50000\n",
       static_cast<int>(9 + code.size()), 54220, "Sc4nner!"},
      {"empty", "", 1, 54220, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int size = c.size ? c.size : static_cast<int>(c.text.size());
    // The reply is always requested at its full 4100 bytes; the size travels in the request's size
    // field.
    answerDone(2, 4100, Bytes(c.text.begin(), c.text.end()));
    tag_scanner_connectinfo_st info;
    std::memset(&info, 'x', sizeof info);
    int detail = -1;
    ASSERT_TRUE(gorsk_->GetConfigFile(size, &info, &detail));
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(info.nPort, c.port);
    EXPECT_STREQ(info.dec, c.password);
    const Bytes request = lastRequest();
    EXPECT_EQ(request.size(), 36u);
    EXPECT_EQ(le32(request, 32), static_cast<uint32_t>(size));
    EXPECT_EQ(cdbs().back()[3] << 8 | cdbs().back()[4], 4100);
  }
  // Sizes outside 1 to 4080 are refused (by the size read, and here before sending).
  const size_t before = sent().size();
  tag_scanner_connectinfo_st info{};
  int detail = -1;
  // 4080 is the most a 4100-byte reply can hold after its 20-byte header.
  EXPECT_FALSE(gorsk_->GetConfigFile(4081, &info, &detail));
  EXPECT_EQ(detail, 1);
  EXPECT_EQ(sent().size(), before);
  for (uint32_t size : {0u, 4081u}) {
    // Two bytes are enough for both sizes: 4081 is 0x0FF1, sent as F1 0F.
    answerDone(1, 24, {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0});
    int got = -1;
    EXPECT_FALSE(gorsk_->GetConfigFileSize(&got, &detail));
    EXPECT_EQ(detail, 1);
    EXPECT_EQ(got, -1);
  }
}

// ---------------------------------------------------------------------------
// The device command log: labels and records; secrets as their length only.

TEST_F(GorskNetSetup, DeviceLogRedactsSecrets) {
  LOG_MODE = 1;
  // The log grows through the test, so each part looks only at what was added after its own
  // starting length.
  const size_t start = commandLogText().size();
  answerDone(0x1006, 20);
  int detail = -1;
  ASSERT_TRUE(gorsk_->SetWifiSetting("office", "WPA2", "AES", "TopSecretKey", &detail));
  std::string log = commandLogText().substr(start);
  EXPECT_NE(log.find("[Command] :  setup net cmd"), std::string::npos) << log;
  // The length is still logged: 284 bytes, header and record together.
  EXPECT_NE(log.find("Data [Send]\n                  :  284 bytes <redacted>"), std::string::npos) << log;
  // These are the first five bytes of the request, so a dump of it would contain them.
  EXPECT_EQ(log.find("53 45 54 55 50"), std::string::npos) << "no dump of the request: " << log;
  EXPECT_NE(log.find("Data [Receive]"), std::string::npos) << "the reply of a setting has no secret";

  // The configuration text's reply holds the scanner password.
  const size_t second = commandLogText().size();
  const std::string text = "PwdCode=" + scrambled("pw") + "\n";
  answerDone(2, 4100, Bytes(text.begin(), text.end()));
  tag_scanner_connectinfo_st info{};
  ASSERT_TRUE(gorsk_->GetConfigFile(static_cast<int>(text.size()), &info, &detail));
  EXPECT_STREQ(info.dec, "pw");
  log = commandLogText().substr(second);
  EXPECT_NE(log.find("4100 bytes <redacted>"), std::string::npos) << log;
  EXPECT_EQ(log.find("50 77 64 43"), std::string::npos) << "no dump of \"PwdC\": " << log;

  // The scanner information's reply holds the current key; the 802.1X one does not.
  const size_t third = commandLogText().size();
  // The record is all zeros and is redacted nonetheless, so the decision depends on the kind of
  // request and not on what the reply contains.
  answerDone(4, 604);
  tag_scanner_wifiinfo_st wifi{};
  ASSERT_TRUE(gorsk_->GetScannerInfo(&wifi, &detail));
  answerDone(7, 580);
  ASSERT_TRUE(gorsk_->GetScannerInfo_8021X(&wifi, &detail));
  log = commandLogText().substr(third);
  EXPECT_NE(log.find("604 bytes <redacted>"), std::string::npos) << log;
  EXPECT_EQ(log.find("580 bytes <redacted>"), std::string::npos) << log;

  // A plain exchange in full: opening records, each CDB, the data and each status.
  const size_t fourth = commandLogText().size();
  answerOut();
  answerIn({0});
  ASSERT_TRUE(gorsk_->LockScanner(&detail));
  log = commandLogText().substr(fourth);
  const char* order[] = {"[Command] :  SETUP NET START", "TickTime1", "CDB       :  1D 00 00 00 10 00",
                         "Data [Send]\n                  :  53 45 54 55 50 20 4E 45 54 20 53 54 41 52 54 20",
                         "Status    :  0", "TickTime2", "CDB       :  1C 00 00 00 01 00",
                         "Data [Receive]\n                  :  00", "Status    :  0", "TickTime2"};
  size_t at = 0;
  for (const char* piece : order) {
    const size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " after " << at << " in\n" << log;
    // Continues behind the last match, so that the repeated pieces, the status and TickTime2, must
    // each be found a second time, after the received data.
    at = found + 1;
  }
  EXPECT_FALSE(consoleHas("TopSecretKey"));
  // The scrambled form must stay out as well, because svDecryption with the network key turns it
  // back into the password.
  EXPECT_FALSE(consoleHas(scrambled("TopSecretKey")));
}

}  // namespace
