// The network-setup frames byte for byte: requests with and without a
// record, the long request of the firmware-version opcode, refusals, the
// reply head, the diagnostic CDBs and the host-identifier frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KRNetSetupFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace kr::netsetup;

Bytes head(uint16_t requestLength, uint32_t opcode, uint32_t size) {
  Bytes b(36, 0);
  std::memcpy(b.data(), "SETUP NET CMD   ", 16);
  b[16] = static_cast<uint8_t>(requestLength >> 8);
  b[17] = static_cast<uint8_t>(requestLength);
  for (int i = 0; i < 4; ++i) {
    b[20 + i] = static_cast<uint8_t>(opcode >> (8 * i));
    b[32 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return b;
}

Bytes encode(uint32_t opcode, uint32_t size, const void* payload, size_t capacity = 8192) {
  Bytes out(capacity, 0xEE);
  const size_t n = encodeRequest(opcode, size, payload, out.data(), out.size());
  out.resize(n);
  return out;
}

}  // namespace

TEST(KRNetSetupFrames, RequestsWithoutRecord) {
  struct Case {
    uint32_t opcode;
    uint32_t size;
  } cases[] = {{kOpGetConfigfileSize, 0}, {kOpGetConfigfile, 312}, {kOpGetAPList, 1928},
               {kOpGetScannerInfo_8021X, 560}, {kOpGetFunctionalVersion, 16}, {kOpStartWPSPush, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    const Bytes frame = encode(c.opcode, c.size, nullptr);
    EXPECT_EQ(frame, head(16, c.opcode, c.size));
    EXPECT_EQ(requestLength(frame.data()), 16);
    EXPECT_EQ(requestOpcode(frame.data(), frame.size()), c.opcode);
  }
  // The configuration-size request in full.
  const Bytes expected = {'S', 'E', 'T', 'U', 'P', ' ', 'N', 'E', 'T', ' ', 'C', 'M', 'D', ' ', ' ', ' ',
                          0x00, 0x10, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(encode(kOpGetConfigfileSize, 0, nullptr), expected);
}

TEST(KRNetSetupFrames, RequestsWithRecord) {
  app_sfc_sys_ext_inf_st port{};
  port.port = 54220;
  Bytes expected = head(16 + 516, kOpSetEHInfo, 516);
  expected.resize(36 + 516, 0);
  expected[36] = 0xCC;  // 54220 = 0xD3CC, little-endian
  expected[37] = 0xD3;
  EXPECT_EQ(expected[16], 0x02);
  EXPECT_EQ(expected[17], 0x14);
  EXPECT_EQ(encode(kOpSetEHInfo, sizeof port, &port), expected);

  tag_sys_wifi_base_st wifi{};
  std::memcpy(wifi.ssid, "net", 3);
  const Bytes frame = encode(kOpSetWifiSetting, sizeof wifi, &wifi);
  ASSERT_EQ(frame.size(), 284u);
  EXPECT_EQ(requestLength(frame.data()), 16 + 248);
  EXPECT_EQ(0, std::memcmp(frame.data() + 36, &wifi, sizeof wifi));

  const uint8_t pin[8] = {'1', '2', '3', '4', '5', '6', '7', '0'};
  EXPECT_EQ(encode(kOpStartWPSPin, 8, pin).size(), 44u);
}

TEST(KRNetSetupFrames, FirmwareVersionRequestIsAlwaysLong) {
  const std::string path = std::string(kFirmVersionFolder) + kFirmVersionFile;
  const uint32_t size = static_cast<uint32_t>(path.size() + 1);
  const Bytes frame = encode(kOpGetFirmVersion, size, path.c_str());
  ASSERT_EQ(frame.size(), kFirmVersionRequestSize);
  Bytes expected = head(static_cast<uint16_t>(16 + size), kOpGetFirmVersion, size);
  expected.resize(kFirmVersionRequestSize, 0);
  std::memcpy(expected.data() + 36, path.c_str(), size);
  EXPECT_EQ(frame, expected);
}

TEST(KRNetSetupFrames, RefusesWhatItCannotFrame) {
  tag_sys_wifi_base_st wifi{};
  uint8_t small[100];
  std::memset(small, 0xEE, sizeof small);
  // Unknown opcode, a missing or mis-sized record, a buffer too small: nothing written.
  EXPECT_EQ(encodeRequest(0x1001, 0, nullptr, small, sizeof small), 0u);
  EXPECT_EQ(encodeRequest(kOpSetWifiSetting, 248, nullptr, small, sizeof small), 0u);
  EXPECT_EQ(encodeRequest(kOpSetWifiSetting, 247, &wifi, small, sizeof small), 0u);
  EXPECT_EQ(encodeRequest(kOpSetWifiSetting, 248, &wifi, small, sizeof small), 0u);
  EXPECT_EQ(encodeRequest(kOpGetAPList, 1928, nullptr, small, 35), 0u);
  EXPECT_EQ(encodeRequest(kOpGetFirmVersion, kMaxConfigSize + 1, small, small, sizeof small), 0u);
  for (uint8_t b : small) ASSERT_EQ(b, 0xEE);
}

TEST(KRNetSetupFrames, OpcodeTable) {
  struct Case {
    uint32_t opcode;
    uint32_t allocation;
    bool requestSecret, replySecret;
  } cases[] = {
      {kOpGetConfigfileSize, 24, false, false}, {kOpGetConfigfile, 4100, false, true},
      {kOpGetAPList, 1948, false, false},       {kOpGetScannerInfo, 604, false, true},
      {kOpGetFirmVersion, 4100, false, false},  {kOpGetAPList_8021X, 1948, false, false},
      {kOpGetScannerInfo_8021X, 580, false, false}, {kOpGetCertificationInfo, 2306, false, false},
      {kOpGetCertificateList, 3476, false, false},  {kOpGetFunctionalVersion, 36, false, false},
      {kOpSetSystemSetting, 20, true, false},   {kOpSetWifiSetting, 20, true, false},
      {kOpSetEHInfo, 20, false, false},         {kOpRegisterCertificateFile, 20, true, false},
      {kOpSetWifiSetting_8021X, 20, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    const OpcodeInfo* row = opcodeInfo(c.opcode);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(replyAllocation(c.opcode), c.allocation);
    EXPECT_EQ(row->requestSecret, c.requestSecret);
    EXPECT_EQ(row->replySecret, c.replySecret);
  }
  EXPECT_EQ(opcodeInfo(11), nullptr);
  EXPECT_EQ(replyAllocation(0x1001), 0u);
}

TEST(KRNetSetupFrames, ReplyHead) {
  Bytes reply(24, 0);
  reply[0] = 0x01;
  reply[4] = 0x0A;
  reply[5] = 0x10;  // opcode 0x100A
  reply[8] = 0x03;
  reply[9] = 0x10;  // result 0x1003
  reply[16] = 4;
  reply[20] = 0x2A;
  Reply r;
  ASSERT_TRUE(decodeReply(reply.data(), reply.size(), &r));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.opcode, 0x100Au);
  EXPECT_EQ(r.result, 0x1003u);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(r.size, 4u);
  EXPECT_EQ(r.data, reply.data() + 20);
  EXPECT_EQ(r.dataLength, 4u);
  EXPECT_FALSE(decodeReply(reply.data(), 19, &r));
  EXPECT_FALSE(decodeReply(nullptr, 24, &r));
}

TEST(KRNetSetupFrames, CdbsAndHostIdentifiers) {
  uint8_t cdb[6];
  sendDiagnosticCdb(cdb, 0x0228);
  EXPECT_EQ(Bytes(cdb, cdb + 6), (Bytes{0x1D, 0, 0, 0x02, 0x28, 0}));
  receiveDiagnosticCdb(cdb, 4100);
  EXPECT_EQ(Bytes(cdb, cdb + 6), (Bytes{0x1C, 0, 0, 0x10, 0x04, 0}));

  const uint8_t host[8] = {0x00, 0x1B, 0x63, 0x84, 0x45, 0xE6, 0, 0};
  const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t list[kRegHostIdParamSize];
  encodeRegHostId(list, host, extra);
  Bytes expected(kRegHostIdData, kRegHostIdData + 16);
  expected.insert(expected.end(), host, host + 8);
  expected.insert(expected.end(), extra, extra + 8);
  EXPECT_EQ(Bytes(list, list + sizeof list), expected);

  const uint8_t len[4] = {0x01, 0xF8, 0xFF, 0xFF};
  EXPECT_EQ(hostIdLength(len), 504);
  EXPECT_TRUE(hostIdLengthValid(1));
  EXPECT_TRUE(hostIdLengthValid(504));
  EXPECT_FALSE(hostIdLengthValid(0));
  EXPECT_FALSE(hostIdLengthValid(505));
}
