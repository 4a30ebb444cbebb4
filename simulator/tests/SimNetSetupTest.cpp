// The scanner's network-setup side: setup session, host identifiers, the
// "SETUP NET CMD   " request and reply frames, the state the opcodes change,
// busy polls and the scrambled secrets. Frames and records are built and
// read here from the wire format (README "Network setup"); the scrambling is
// the test's own, with the build's network key string.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "SimTestSupport.h"

using namespace simtest;

namespace {

// The two SCSI status bytes used here; after a check condition the reason is fetched with REQUEST
// SENSE.
constexpr uint8_t kGood = 0x00, kCheckCondition = 0x02;
// Character i of a secret is combined with character i of the key, without starting over, so a
// secret must not be longer than the key.
const std::string kKey = KR_SIM_TEST_NETWORK_KEY;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Writes no terminator and does not grow the buffer: the record must be large enough and zeroed
// beforehand, and the zero after the text ends it.
void put(Bytes& b, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + long(at)); }
// Low byte first, as in the operation head and the records; the length at the very start of a
// request is high byte first instead.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Ends at a zero byte, at the field's width or at the end of the buffer, so a reply that is too
// short gives an empty text and a failed comparison, not a read past the end.
std::string textAt(const Bytes& b, size_t at, size_t width) {
  std::string s;
  for (size_t i = 0; i < width && at + i < b.size() && b[at + i]; ++i) s += char(b[at + i]);
  return s;
}

// Three digits per byte: signed byte + 11 + signed key byte, "%03d".
std::string scramble(const std::string& secret) {
  std::string out;
  for (size_t i = 0; i < secret.size(); ++i) {
    char t[8];
    // With a key byte of 50, 'a' (97) gives 158, while 0x80 counts as -128 and gives "-67". Both
    // conversions to signed bytes are needed for that. Three characters per byte hold for sums
    // from -99 to 999.
    std::snprintf(t, sizeof t, "%03d", int(int8_t(secret[i])) + 11 + int(int8_t(kKey[i])));
    out += t;
  }
  return out;
}
std::optional<std::string> unscramble(const std::string& digits) {
  // A length that is no multiple of three cannot have come from scramble; the empty result then
  // differs from every password compared with it.
  if (digits.size() % 3) return std::nullopt;
  std::string out;
  // Undoes the sum for each triple, a minus sign included. With a key byte of 50, "158" gives 158
  // - 50 - 11 = 97, which is 'a'; the mask brings negative results back into one byte.
  for (size_t k = 0; k < digits.size() / 3; ++k)
    out += char(uint8_t((std::stoi(digits.substr(3 * k, 3)) - int(int8_t(kKey[k])) - 11) & 0xff));
  return out;
}

struct Reply {
  // 0xff stays in place when a frame is too short to parse, and no test expects it as a status.
  uint8_t status = 0xff;
  uint32_t opcode = 0, result = 0, size = 0;
  Bytes data;
};

// Runs each named command in two steps, SEND DIAGNOSTIC with the name and its parameters and then
// RECEIVE DIAGNOSTIC for the reply. The steps are also usable singly, which the busy and malformed
// cases need.
class NetScanner : public ScannerLink {
 public:
  using ScannerLink::ScannerLink;

  // SEND DIAGNOSTIC of a named command: the SCSI status.
  int send(const std::string& name, const Bytes& params = {}) {
    // Names are 16 characters, filled up with blanks, and the parameters follow directly. The list
    // length is high byte first: for setPort it is 16 + 20 + 516 = 552, or 02 28.
    const Bytes list = cat(text(name), params);
    return run({0x1d, 0, 0, uint8_t(list.size() >> 8), uint8_t(list.size()), 0}, list);
  }
  Bytes receive(uint16_t allocation) {
    // The allocation length goes into the command block and also tells the link how many bytes to
    // expect.
    Bytes d;
    EXPECT_EQ(run({0x1c, 0, 0, uint8_t(allocation >> 8), uint8_t(allocation), 0}, {}, allocation, &d), kGood);
    return d;
  }
  Bytes named(const std::string& name, uint16_t replyLength, const Bytes& params = {}) {
    EXPECT_EQ(send(name, params), kGood) << name;
    return receive(replyLength);
  }
  // The one-byte reply is 0 when the session is granted and a refusal code otherwise. at() throws
  // on an empty reply where an index would read past the end.
  int start() { return named("SETUP NET START ", 1).at(0); }
  int end() { return named("SETUP NET END   ", 1).at(0); }

  // The request frame after the name: request length, operation head, payload.
  static Bytes request(uint32_t opcode, uint32_t size, const Bytes& payload, uint32_t requestLength) {
    // The request length counts what follows these four bytes, the 16-byte head and the payload.
    // It is a parameter of its own so that a test can build a frame whose length is wrong.
    Bytes r = {uint8_t(requestLength >> 8), uint8_t(requestLength), 0, 0};
    r = cat(r, le32(opcode));
    r = cat(r, le32(0));
    // This word, at byte 12 of the frame, is the offset; the scanner refuses a request in which it
    // is not 0.
    r = cat(r, le32(0));
    r = cat(r, le32(size));
    return cat(r, payload);
  }
  static Reply parse(const Bytes& f) {
    Reply r;
    // A frame without the full 20-byte head leaves the defaults in place.
    if (f.size() < 20) return r;
    r.status = f[0];
    r.opcode = le32At(f, 4);
    r.result = le32At(f, 8);
    r.size = le32At(f, 16);
    // The size field may name more than was transferred, when the allocation was smaller, so the
    // copy is cut to the bytes that arrived.
    r.data.assign(f.begin() + 20, f.begin() + 20 + long(std::min<size_t>(r.size, f.size() - 20)));
    return r;
  }
  Reply poll(uint16_t allocation) { return parse(receive(allocation)); }
  // One exchange: the request and one poll of 20 + replyData bytes.
  Reply cmd(uint32_t opcode, uint32_t size, const Bytes& payload = {}, size_t replyData = 0) {
    // An unexpected SCSI status is recorded and the poll still follows. The request length is
    // right by construction here: 16 for an empty payload, 532 for the port record.
    EXPECT_EQ(send("SETUP NET CMD   ", request(opcode, size, payload, 16 + uint32_t(payload.size()))), kGood);
    return poll(uint16_t(20 + replyData));
  }
  std::string configText() {
    // Opcode 1 tells how long the text is, and opcode 2 wants exactly that as its size, so the
    // length is fetched anew for each read; it changes with the settings.
    const Reply size = cmd(1, 0, {}, 4);
    EXPECT_EQ(size.result, 0u);
    const Reply text = cmd(2, le32At(size.data, 0), {}, 4080);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.size, le32At(size.data, 0));
    return std::string(text.data.begin(), text.data.end());
  }
  // The port opcode's payload (app_sfc_sys_ext_inf_st).
  Reply setPort(uint32_t port) {
    Bytes p(516, 0);
    // The port fills the first four bytes and the rest of the 516-byte record stays zero.
    put32(p, 0, port);
    return cmd(0x100A, 516, p);
  }
  // tag_sys_wifi_base_st
  Reply setWifi(const std::string& ssid, const std::string& auth, const std::string& cipher, const std::string& key) {
    Bytes p(248, 0);
    put(p, 0, ssid);
    put(p, 36, auth);
    put(p, 44, cipher);
    // The key travels scrambled, at three digits a character: "secret key 1" takes 36 bytes from
    // offset 52.
    put(p, 52, scramble(key));
    return cmd(0x1006, 248, p);
  }
};

std::string configValue(const std::string& textIn, const std::string& key) {
  // Finds the first occurrence, so the key is passed with its "=". The two bracketed texts make a
  // missing entry or an unended line visible in the failure message, apart from an empty value.
  const size_t at = textIn.find(key);
  if (at == std::string::npos) return "<missing>";
  const size_t nl = textIn.find('\n', at);
  return nl == std::string::npos ? "<no line feed>" : textIn.substr(at + key.size(), nl - at - key.size());
}

}  // namespace

TEST(SimNetSetup, SessionIsGrantedOnceAndRefusalsAreSettable) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.end(), 128);  // none held
  EXPECT_EQ(s.start(), 0);
  EXPECT_EQ(s.control("get netsetup session"), "ok held");
  EXPECT_EQ(s.start(), 128);  // one session at a time
  EXPECT_EQ(s.end(), 0);
  EXPECT_EQ(s.end(), 128);
  // A settable refusal is returned as the reply byte and takes no session, so the scanner is still
  // free after each of the three.
  for (int code : {129, 130, 132}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(s.control("set netsetup start refuse " + std::to_string(code)), "ok");
    EXPECT_EQ(s.start(), code);
    EXPECT_EQ(s.control("get netsetup session"), "ok free");
  }
  EXPECT_EQ(s.control("set netsetup start grant"), "ok");
  EXPECT_EQ(s.start(), 0);
  // The history holds refused calls as well as granted ones, in order: the five before the loop,
  // the three refusals and the last grant.
  EXPECT_EQ(s.control("get netsetup history"), "ok END START START END END START START START START");
}

TEST(SimNetSetup, RequestOutsideASessionGetsNoSessionStatus) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  // The refusal still names the opcode it answers, but its size is 0 and no data counts.
  Reply r = s.cmd(10, 16, {}, 16);
  EXPECT_EQ(r.status, 0x83);
  EXPECT_EQ(r.opcode, 10u);
  EXPECT_EQ(r.size, 0u);
  // Nothing a setting opcode carries is taken outside the session.
  EXPECT_EQ(s.setPort(50001).status, 0x83);
  // 54220 is the port the scanner starts with, so the refused setting has left no trace.
  EXPECT_EQ(s.control("get netsetup port"), "ok 54220");

  ASSERT_EQ(s.start(), 0);
  r = s.cmd(10, 16, {}, 16);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.size, 16u);
  EXPECT_EQ(textAt(r.data, 0, 16), "01.03");
  EXPECT_EQ(s.end(), 0);
  EXPECT_EQ(s.cmd(4, 584, {}, 584).status, 0x83);  // and again after the end
}

TEST(SimNetSetup, RegisteredHostIdentifierIsWhatTheNextReadReturns) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  // The two length bytes are high byte first: 01 f8 is 504, room for an 8-byte head and 31 entries
  // of 16 bytes.
  auto length = [&] {
    const Bytes d = s.named("GET HOSTID LEN  ", 4);
    return (d.at(0) << 8) | d.at(1);
  };
  EXPECT_EQ(length(), 504);
  Bytes data = s.named("GET HOSTID DATA ", 504);
  EXPECT_EQ(data, Bytes(504, 0));

  // An entry is an 8-byte identifier followed by 8 additional bytes. The first computer has zeros
  // there and the second does not, so a mix-up of the halves would show.
  const Bytes first = hexBytes("a1b2c3d4e5f60000"), add = hexBytes("0000000000000000");
  const Bytes second = hexBytes("0011223344550000"), extra = hexBytes("0102030405060708");
  EXPECT_EQ(s.named("REG HOSTID DATA ", 2, cat(first, add)), (Bytes{0, 0}));
  EXPECT_EQ(s.named("REG HOSTID DATA ", 2, cat(second, extra)), (Bytes{0, 0}));
  data = s.named("GET HOSTID DATA ", 504);
  Bytes expected(504, 0);
  // The count is the first byte of the 8-byte head; entries begin at 8, and the second one at 24.
  expected[0] = 2;
  // The computer registered last comes first.
  std::copy(second.begin(), second.end(), expected.begin() + 8);
  std::copy(extra.begin(), extra.end(), expected.begin() + 16);
  std::copy(first.begin(), first.end(), expected.begin() + 24);
  EXPECT_EQ(data, expected);

  // Registering again: 128 and first again; CLR clears every additional identifier.
  EXPECT_EQ(s.named("REG HOSTID DATA ", 2, cat(first, extra)), (Bytes{128, 0}));
  EXPECT_EQ(s.named("CLR HOSTID ADATA", 2), (Bytes{0, 0}));
  // The first computer has moved ahead of the second, and the additional bytes are zero for both,
  // including the ones just registered.
  EXPECT_EQ(s.control("get netsetup hostids"), "ok a1b2c3d4e5f60000:0000000000000000,0011223344550000:0000000000000000");
  // An allocation of 24 bytes cuts the table after the head and the first entry, while the count
  // still says 2.
  EXPECT_EQ(s.named("GET HOSTID DATA ", 24), cat(cat(Bytes{2, 0, 0, 0, 0, 0, 0, 0}, first), add));

  EXPECT_EQ(s.control("set netsetup reg refuse 255"), "ok");
  EXPECT_EQ(s.named("REG HOSTID DATA ", 2, cat(hexBytes("9999999999990000"), add)), (Bytes{255, 0}));
  EXPECT_EQ(s.control("set netsetup hostidlen 505"), "ok");
  // The reported length is settable on its own, here to one byte more than the table.
  EXPECT_EQ(length(), 505);
  // A parameter list of the wrong size is refused.
  EXPECT_EQ(s.send("REG HOSTID DATA ", first), kCheckCondition);
}

TEST(SimNetSetup, SetPortChangesTheConfigurationText) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.start(), 0);
  // The configuration text is read once before the change, so the new port below is known to come
  // from setPort.
  std::string config = s.configText();
  EXPECT_EQ(configValue(config, "ReadyNotificationPort="), "54220");
  EXPECT_EQ(configValue(config, "PwdMode="), "1");
  EXPECT_EQ(configValue(config, "PwdDisp="), "1");

  const Reply r = s.setPort(53999);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.opcode, 0x100Au);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.size, 0u);
  config = s.configText();
  EXPECT_EQ(configValue(config, "ReadyNotificationPort="), "53999");
  EXPECT_EQ(s.control("get netsetup port"), "ok 53999");
  // Refused through the result field; the port set before stays in force, as the next read shows.
  EXPECT_EQ(s.setPort(0).result, 16u);  // no port 0
  EXPECT_EQ(configValue(s.configText(), "ReadyNotificationPort="), "53999");
}

TEST(SimNetSetup, PwdCodeUnscramblesToTheScannerPassword) {
  // The build's default, one given on the command line, and ones set later:
  // blanks, bytes from 0x80 up (their sums can be negative: "-dd"), none.
  {
    NetScanner s;
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.start(), 0);
    const std::string config = s.configText();
    EXPECT_EQ(unscramble(configValue(config, "PwdCode=")), std::string(KR_SIM_TEST_SCANNER_PASSWORD));
    EXPECT_EQ(s.control("get scanner-password"), std::string("ok ") + KR_SIM_TEST_SCANNER_PASSWORD);

    // Sixteen characters is the longest password taken; the 17 given further down are refused.
    for (const std::string& pw : {std::string("two words"), std::string("\x80\x81\xff\x7f"), std::string(16, 'Z')}) {
      SCOPED_TRACE(pw);
      ASSERT_EQ(s.control("set scanner-password " + pw), "ok");
      const std::string code = configValue(s.configText(), "PwdCode=");
      // Holds for negative sums too, since the minus sign takes the place of a digit.
      EXPECT_EQ(code.size(), 3 * pw.size());
      EXPECT_EQ(unscramble(code), pw);
    }
    // Bytes chosen so that each sum is one of "205", "015" and "-05": the
    // triples of three digits, a leading zero and a minus sign.
    std::string pw, expected;
    // A password character is worked out backwards from the triple it should produce, so the
    // outcome does not depend on which key the build uses.
    const std::pair<int, const char*> sums[] = {{205, "205"}, {15, "015"}, {-5, "-05"}};
    // The first choice moves on with the position, 205, then 015, then -05, so the triples take
    // turns; a position whose first choice does not fit takes the next.
    for (size_t at = 0; at < 6; ++at) {
      for (size_t k = 0; k < 3; ++k) {
        const auto& [sum, triple] = sums[(at + k) % 3];
        // The scrambling solved for the character: with a key byte of 50, the sum 15 needs 15 - 11
        // - 50 = -46, while 205 would need 144 and does not fit a signed byte.
        const int byte = sum - 11 - int(int8_t(kKey[at]));
        // Left out are values beyond a signed byte, zero, which would end the text, and white
        // space, which could be taken as part of the control line.
        if (byte < -128 || byte > 127 || byte == 0 || std::isspace(uint8_t(byte))) continue;
        pw += char(byte);
        expected += triple;
        break;
      }
      // Stops the test if none of the three sums suits this key byte; the expected digits would
      // otherwise fall out of step.
      ASSERT_EQ(pw.size(), at + 1);
    }
    ASSERT_EQ(s.control("set scanner-password " + pw), "ok");
    EXPECT_EQ(configValue(s.configText(), "PwdCode="), expected);

    // The command without an argument removes the password: the code becomes empty and the mode
    // turns to 0.
    ASSERT_EQ(s.control("set scanner-password"), "ok");
    EXPECT_EQ(configValue(s.configText(), "PwdCode="), "");
    EXPECT_EQ(configValue(s.configText(), "PwdMode="), "0");
    EXPECT_EQ(s.control("set scanner-password 12345678901234567"),
              "error set scanner-password takes at most 16 characters");
  }
  // Another simulator in the same sandbox once the first has gone.

  NetScanner given({"--scanner-password", "Given-Pw"});
  ASSERT_TRUE(given.ok());
  ASSERT_EQ(given.start(), 0);
  EXPECT_EQ(unscramble(configValue(given.configText(), "PwdCode=")), std::string("Given-Pw"));
}

TEST(SimNetSetup, SubmittedAccessPointIsWhatTheStatusOpcodesReport) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.start(), 0);
  Reply info = s.cmd(4, 584, {}, 584);
  ASSERT_EQ(info.size, 584u);
  EXPECT_EQ(textAt(info.data, 0, 65), "KorrivanYumboMV");
  EXPECT_EQ(textAt(info.data, 76, 33), "");
  // Before any submission there is no network name, no address, and the word at 580 is 0.
  EXPECT_EQ(textAt(info.data, 324, 18), "02:4B:52:53:49:4D");
  EXPECT_EQ(textAt(info.data, 444, 16), "0.0.0.0");
  EXPECT_EQ(le32At(info.data, 580), 0u);

  // The access-point list the submission picks from.
  const Reply list = s.cmd(3, 1928, {}, 1928);
  ASSERT_EQ(list.size, 1928u);
  // The count is at 0 and entries start at 8. Within an entry the name, authentication and cipher
  // lie at 0, 36 and 44, as in the record setWifi sends.
  ASSERT_GE(le32At(list.data, 0), 1u);
  EXPECT_EQ(textAt(list.data, 8, 33), "KR-Office");
  EXPECT_EQ(textAt(list.data, 8 + 36, 7), "WPA2");
  EXPECT_EQ(textAt(list.data, 8 + 44, 5), "AES");

  const Reply set = s.setWifi("KR-Office", "WPA2", "AES", "secret key 1");
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(set.result, 0u);
  EXPECT_EQ(s.control("get netsetup wifi"), "ok ssid=KR-Office auth=WPA2 cipher=AES key=secret key 1");
  // The next two status reads still report no address and the third has it, the way a host sees it
  // while the scanner is joining.
  ASSERT_EQ(s.control("set netsetup unaddressed 2"), "ok");
  for (const char* address : {"0.0.0.0", "0.0.0.0", "192.168.77.20"}) {
    info = s.cmd(4, 584, {}, 584);
    EXPECT_EQ(textAt(info.data, 76, 33), "KR-Office");
    EXPECT_EQ(textAt(info.data, 112, 7), "WPA2");
    EXPECT_EQ(textAt(info.data, 120, 5), "AES");
    // The key comes back in scrambled form, so it is compared after unscrambling.
    EXPECT_EQ(unscramble(textAt(info.data, 128, 193)), std::string("secret key 1"));
    EXPECT_EQ(textAt(info.data, 444, 16), address);
    EXPECT_EQ(le32At(info.data, 580), 1u);
  }
  EXPECT_EQ(textAt(info.data, 460, 16), "255.255.255.0");
  EXPECT_EQ(textAt(info.data, 476, 16), "192.168.77.1");

  // The 802.1X form: app_sfc_set_eap_st, reported by opcode 7 without a key.
  Bytes eap(880, 0);
  put(eap, 0, "KR-Corp");
  put(eap, 33, "WPA2-E");
  put(eap, 40, "AES");
  put(eap, 45, "PEAP");
  // The number at 52 is what the control line shows as cacheck=1.
  put32(eap, 52, 1);
  put(eap, 98, "MSCHAPV2");
  put(eap, 107, "alice");
  put(eap, 172, scramble("inner pw"));
  EXPECT_EQ(s.cmd(0x100D, 880, eap).result, 0u);
  info = s.cmd(7, 560, {}, 560);
  ASSERT_EQ(info.size, 560u);
  // The reply has a layout of its own: the name sits at 184 here and at 0 in the submitted record.
  EXPECT_EQ(textAt(info.data, 184, 33), "KR-Corp");
  EXPECT_EQ(textAt(info.data, 217, 7), "WPA2-E");
  EXPECT_EQ(textAt(info.data, 224, 5), "AES");
  EXPECT_EQ(textAt(info.data, 229, 5), "PEAP");
  EXPECT_EQ(textAt(info.data, 234, 9), "MSCHAPV2");
  EXPECT_EQ(textAt(info.data, 424, 16), "192.168.77.20");
  // The plain key is empty in this form, as the earlier network's key is not carried over; the
  // inner password is stored unscrambled.
  EXPECT_EQ(s.control("get netsetup wifi"),
            "ok ssid=KR-Corp auth=WPA2-E cipher=AES key= eap=PEAP phase2=MSCHAPV2 user=alice password=inner pw "
            "anonymous= cacheck=1");

  // Not in the list: stored, but no address.
  EXPECT_EQ(s.setWifi("kr-office", "WPA2", "AES", "").result, 0u);
  // Names are compared with their case: "kr-office" is not the listed "KR-Office", so the
  // submission is accepted but no address follows.
  EXPECT_EQ(textAt(s.cmd(4, 584, {}, 584).data, 444, 16), "0.0.0.0");
  // A key that does not unscramble, or a word outside the vocabulary: 16, nothing stored.
  Bytes bad(248, 0);
  put(bad, 0, "KR-Office");
  put(bad, 36, "WPA2");
  put(bad, 44, "AES");
  // Two digits are not a whole triple, so this key cannot be unscrambled.
  put(bad, 52, "12");
  EXPECT_EQ(s.cmd(0x1006, 248, bad).result, 16u);
  EXPECT_EQ(s.setWifi("KR-Office", "WPA3", "AES", "k").result, 16u);
  // The name from before the two refusals is still there, so neither stored a part of its record.
  EXPECT_EQ(textAt(s.cmd(4, 584, {}, 584).data, 76, 33), "kr-office");
}

TEST(SimNetSetup, BusyScannerAnswersWorkingUntilTheOperationEnds) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.start(), 0);
  ASSERT_EQ(s.control("set netsetup busy 3"), "ok");
  // Sent without cmd, which would use up one of the busy polls. The request length is 16 for the
  // head plus 516 for the record.
  ASSERT_EQ(s.send("SETUP NET CMD   ", NetScanner::request(0x100A, 516, cat(le32(50123), Bytes(512, 0)), 532)), kGood);
  for (int i = 0; i < 3; ++i) {
    const Reply r = s.poll(20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.opcode, 0x100Au);
  }
  // The setting takes effect when the operation ends and not when the request is accepted.
  EXPECT_EQ(s.control("get netsetup port"), "ok 54220");  // not done yet
  Reply r = s.poll(20);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(s.poll(20).status, 0);  // the finished reply stays readable
  EXPECT_EQ(s.control("get netsetup port"), "ok 50123");
  // Three busy polls, the one that finished the operation and the repeated read of its reply.
  EXPECT_EQ(s.control("get netsetup polls"), "ok 5");

  ASSERT_EQ(s.control("set netsetup busy always"), "ok");
  ASSERT_EQ(s.send("SETUP NET CMD   ", NetScanner::request(10, 16, {}, 16)), kGood);
  // 36 bytes are the 20-byte head and the 16 bytes of data a finished reply would have.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(s.poll(36).status, 1) << "poll " << i;
  ASSERT_EQ(s.control("set netsetup busy off"), "ok");
  // The request left unfinished above does not block a new one once busy is off.
  EXPECT_EQ(s.cmd(10, 16, {}, 16).status, 0);
}

TEST(SimNetSetup, SettableResultsStatusesAndVersion) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.start(), 0);
  // A result for the next request of the opcode only: the setting is not taken.
  ASSERT_EQ(s.control("set netsetup result 0x1006 0x1003 1"), "ok");
  EXPECT_EQ(s.setWifi("KR-Guest", "OPEN", "NONE", "").result, 0x1003u);
  // The forced result stopped the submission from being stored; the same request then succeeds,
  // because the result was used up.
  EXPECT_EQ(s.control("get netsetup wifi"), "ok none");
  EXPECT_EQ(s.setWifi("KR-Guest", "OPEN", "NONE", "").result, 0u);
  ASSERT_EQ(s.control("set netsetup status 4 0x81"), "ok");
  // Unlike a settable result, a settable status stays until it is set to none.
  EXPECT_EQ(s.cmd(4, 584, {}, 584).status, 0x81);
  EXPECT_EQ(s.cmd(4, 584, {}, 584).status, 0x81);  // every one until cleared
  ASSERT_EQ(s.control("set netsetup status none"), "ok");
  EXPECT_EQ(s.cmd(4, 584, {}, 584).status, 0);

  // Without a functional version the 802.1X opcodes are unknown too.
  ASSERT_EQ(s.control("set netsetup version fail"), "ok");
  EXPECT_EQ(s.cmd(10, 16, {}, 16).result, 16u);
  EXPECT_EQ(s.cmd(7, 560, {}, 560).result, 16u);
  EXPECT_EQ(s.cmd(6, 1928, {}, 1928).result, 16u);
  // The plain access-point list does not depend on the version and still answers, while opcodes
  // 10, 7 and 6 give 16.
  EXPECT_EQ(s.cmd(3, 1928, {}, 1928).result, 0u);
  ASSERT_EQ(s.control("set netsetup version 01.02"), "ok");
  EXPECT_EQ(textAt(s.cmd(10, 16, {}, 16).data, 0, 16), "01.02");
  EXPECT_EQ(s.cmd(0xF001, 0).result, 16u);  // an opcode the scanner does not know

  // The list is emptied first so that the one entry added next is the whole of it.
  ASSERT_EQ(s.control("set netsetup ap clear"), "ok");
  ASSERT_EQ(s.control("set netsetup ap add Only-One WPA TKIP -40 4"), "ok");
  const Reply list = s.cmd(6, 1928, {}, 1928);
  EXPECT_EQ(le32At(list.data, 0), 1u);
  EXPECT_EQ(textAt(list.data, 8, 33), "Only-One");
  EXPECT_EQ(textAt(list.data, 8 + 36, 7), "WPA");
  EXPECT_EQ(textAt(list.data, 8 + 44, 5), "TKIP");
  // Sent as an unsigned word in little-endian order; the cast brings back the negative number
  // given as -40.
  EXPECT_EQ(int32_t(le32At(list.data, 8 + 52)), -40);
  EXPECT_EQ(le32At(list.data, 8 + 56), 4u);
}

TEST(SimNetSetup, CertificatesWpsAndResetOfTheSetupTool) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.start(), 0);
  // app_sfc_fsend_st chunks: name, total, offset, chunk size, data at 80.
  auto chunk = [&](uint32_t total, uint32_t offset, uint32_t size) {
    // 80 bytes of head leave room for 4000 bytes of data, so a 6000-byte file needs two chunks,
    // 4000 and then 2000. The data itself stays zero.
    Bytes p(4080, 0);
    put(p, 0, "client.p12");
    put32(p, 36, total);
    put32(p, 40, offset);
    put32(p, 44, size);
    return s.cmd(0x100B, 4080, p).result;
  };
  Bytes install(296, 0);
  put(install, 8, "client.p12");
  put(install, 41, scramble("file pw"));
  EXPECT_EQ(chunk(6000, 0, 4000), 0u);
  // Installing is refused with 32 while 4000 of the 6000 bytes are there.
  EXPECT_EQ(s.cmd(0x100C, 296, install).result, 32u);  // not wholly uploaded
  // The next offset has to be 4000. The refused chunk changes nothing, as the right one is
  // accepted straight after it.
  EXPECT_EQ(chunk(6000, 3000, 2000), 16u);             // not where the last chunk ended
  EXPECT_EQ(chunk(6000, 4000, 2000), 0u);
  install[0] = 1;  // a client certificate
  EXPECT_EQ(s.cmd(0x100C, 296, install).result, 0u);
  EXPECT_EQ(s.control("get netsetup certificates"), "ok client.p12:1:6000/6000:registered");
  Bytes kind(16, 0);
  // The request's first byte picks the kind to list, the same 1 the certificate was installed
  // with.
  kind[0] = 1;
  const Reply list = s.cmd(9, 16, kind, 3456);
  EXPECT_EQ(le32At(list.data, 0), 1u);
  EXPECT_EQ(textAt(list.data, 16, 33), "client.p12");
  // Masked because the check is about the low 16 bits of the word at 120.
  EXPECT_EQ(le32At(s.cmd(7, 560, {}, 560).data, 120) & 0xffff, 1u);  // client certificate installed

  // WPS: the outcome is read without a new request; "working" twice, then joined.
  ASSERT_EQ(s.send("SETUP NET CMD   ", NetScanner::request(0x1004, 0, {}, 16)), kGood);
  // The polls are made one by one, since the first two must say "working" and the outcome comes
  // with the third.
  EXPECT_EQ(s.poll(20).status, 1);
  EXPECT_EQ(s.poll(20).status, 1);
  const Reply wps = s.poll(20);
  EXPECT_EQ(wps.status, 0);
  EXPECT_EQ(wps.opcode, 0x1004u);
  EXPECT_EQ(wps.result, 0u);
  EXPECT_EQ(s.cmd(0x1009, 0).result, 0u);  // diagnosis: joined
  // Joining this way stores the name, authentication and cipher, but no key.
  EXPECT_EQ(s.control("get netsetup wifi"), "ok ssid=KR-Office auth=WPA2 cipher=AES key=");

  // 0x1008 puts the network settings back.
  ASSERT_EQ(s.setPort(50100).result, 0u);
  EXPECT_EQ(s.cmd(0x1008, 0).result, 0u);
  // The reset takes back everything this test changed: the network, the port 50100 and the
  // certificate.
  EXPECT_EQ(s.control("get netsetup wifi"), "ok none");
  EXPECT_EQ(s.control("get netsetup port"), "ok 54220");
  EXPECT_EQ(s.control("get netsetup certificates"), "ok none");
  // The diagnosis that gave 0 while joined now gives 1.
  EXPECT_EQ(s.cmd(0x1009, 0).result, 1u);
}

TEST(SimNetSetup, MalformedRequestFramesAreRefused) {
  NetScanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.start(), 0);
  Bytes withOffset = NetScanner::request(3, 1928, {}, 16);
  // Byte 12 of the frame is the low byte of the offset; the request is valid apart from it.
  withOffset[12] = 1;
  // Each frame breaks one rule and is otherwise built like a good one, such as 247 bytes of
  // payload for a size of 248. The 12 zero bytes at the end are too short to hold the head at all.
  const std::pair<const char*, Bytes> cases[] = {
      {"request length counts the payload", NetScanner::request(0x100A, 516, Bytes(516, 0), 16)},
      {"size of a read opcode", NetScanner::request(4, 560, {}, 16)},
      {"payload shorter than its size", NetScanner::request(0x1006, 248, Bytes(247, 0), 16 + 247)},
      {"payload on a read opcode", NetScanner::request(10, 16, Bytes(16, 0), 32)},
      {"offset not 0", withOffset},
      {"shorter than the operation head", Bytes(12, 0)},
  };
  for (const auto& [why, frame] : cases) {
    SCOPED_TRACE(why);
    EXPECT_EQ(s.send("SETUP NET CMD   ", frame), kCheckCondition);
    Bytes sense;
    ASSERT_EQ(s.run({0x03, 0, 0, 0, 18, 0}, {}, 18, &sense), kGood);
    // Sense key 5 is an illegal request, and code 0x26 places the error in the parameter list
    // rather than in the command block.
    EXPECT_EQ(sense.at(2) & 0x0f, 5);
    EXPECT_EQ(sense.at(12), 0x26);
    // Nothing to read afterwards.
    EXPECT_EQ(s.run({0x1c, 0, 0, 0, 20, 0}), kCheckCondition);
  }
  // The refused frames have not ended the session, which was opened once at the top.
  EXPECT_EQ(s.cmd(3, 1928, {}, 1928).status, 0);  // a good frame still works
}

TEST(SimNetSetup, FamilyPersonalityKnowsNoNetworkSetup) {
  // Another model is chosen on the command line; it refuses the command by name, before there is
  // any session.
  NetScanner s({"--model", "dweftm"});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.send("SETUP NET START "), kCheckCondition);
}
