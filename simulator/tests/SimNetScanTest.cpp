// The network personality's commands on the scanner's device state, driven
// with raw sockets: a sheet fed by START_PAPER and its faces read whole (a
// JPEG file byte for byte, a generated JPEG of the window's size), the paper
// path's conditions with the USB model's sense data, the state both sides
// share, events on the session connection, and what the logs keep.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <fstream>

#include "KrTestSandbox.h"
#include "SimNetTestClient.h"

using namespace simnet;

namespace {

// The fixture reserves with this password without setting it first, so the simulator has to start
// up with the same one.
const std::string kPassword = KR_SIM_TEST_SCANNER_PASSWORD;

// SET_PARAMS: size 80, a parameter record, a window descriptor with the
// resolution at 2 and 4, colour (5) at 6, width and length in 1/1200 inch at
// 10 and 14, little-endian.
Bytes setParams(uint16_t dpi, uint32_t width, uint32_t length) {
  // The leading big-endian 80 counts what follows it, the 32-byte record and the 48-byte
  // descriptor, and not itself; the whole payload is 84 bytes.
  Bytes p = be32(80);
  Bytes record(32, 0);
  record[1] = 3, record[6] = 0xc1, record[31] = 0x30;
  p.insert(p.end(), record.begin(), record.end());
  Bytes d(48, 0);
  d[1] = 0x10;
  // Both axes get the same resolution, low byte first: 300 dpi is 0x012c and goes out as 2c 01.
  d[2] = d[4] = uint8_t(dpi), d[3] = d[5] = uint8_t(dpi >> 8);
  d[6] = 5, d[7] = 0x81, d[18] = 4;
  // Four bytes per value, low byte first: a width of 1200 (0x04b0), one inch, becomes b0 04 00 00
  // at 10 to 13.
  for (int i = 0; i < 4; ++i) d[10 + i] = uint8_t(width >> (8 * i)), d[14 + i] = uint8_t(length >> (8 * i));
  p.insert(p.end(), d.begin(), d.end());
  return p;
}

// A small JPEG file of the test's own, and its bytes.
Bytes writeJpeg(const std::string& name, int width, int height, uint8_t shade) {
  // The cast comes before the first multiplication so that the size is computed in size_t and not
  // in int.
  std::vector<uint8_t> px(size_t(width) * height * 3);
  // The samples run through seven neighbouring values, so the picture is not one flat colour, and
  // the shade keeps the files of one test apart.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(shade + i % 7);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and no flags the library allocates the output itself. It belongs to this
  // function, which is why it is copied into bytes and then given back with tjFree.
  EXPECT_EQ(tjCompress2(tj, px.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_444, 80, 0), 0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before a test hands its path to the simulator.
  std::ofstream(kr::test::sandboxRoot() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                         std::streamsize(bytes.size()));
  return bytes;
}
std::string pathOf(const std::string& name) { return (kr::test::sandboxRoot() / name).string(); }

// The defaults stand for a picture that did not decode: comparing value_or(Frame{}).width with a
// real width fails because 0 is never expected.
struct Frame {
  int width = 0, height = 0, subsampling = -1;
};
// Gives the frame's size only if the header and then the whole picture decode without an error
// return; otherwise the result is empty, and callers check it before using the fields.
std::optional<Frame> jpegFrame(const Bytes& jpeg) {
  tjhandle tj = tjInitDecompress();
  Frame f;
  int colorspace = 0;
  const bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &f.width, &f.height, &f.subsampling, &colorspace) == 0;
  // A whole decode: the host's pipeline decodes every page.
  std::vector<uint8_t> px(ok ? size_t(f.width) * f.height * 3 : 0);
  // The && keeps the decoder away from the empty buffer after a bad header. Pitch 0 means rows
  // without padding, width * 3 bytes, which is how px was sized.
  const bool decoded = ok && tjDecompress2(tj, jpeg.data(), jpeg.size(), px.data(), f.width, 0, f.height, TJPF_RGB, 0) == 0;
  tjDestroy(tj);
  if (!decoded) return std::nullopt;
  return f;
}

// The image bytes of GET_IMAGE_DATA's reply: status, length, bytes.
Bytes imageOf(const std::optional<Msg>& reply) {
  // These are EXPECT checks because the ASSERT macros need a function that returns void. The size
  // guard after them is what stops the read of the length at 4.
  EXPECT_EQ(statusOf(reply), 0);
  if (!reply || reply->payload.size() < 8) return {};
  // The length must account for the rest of the payload exactly, so a cut reply fails and so do
  // stray bytes after the image.
  const uint32_t n = be32At(reply->payload, 4);
  EXPECT_EQ(reply->payload.size(), 8u + n);
  return Bytes(reply->payload.begin() + 8, reply->payload.end());
}

// Sense key, ASC and ASCQ of REQUEST_SENSE (which clears it).
std::array<int, 3> senseOf(TcpClient& control) {
  auto sense = control.request(REQUEST_SENSE);
  EXPECT_EQ(statusOf(sense), 0);
  // Four status bytes come before the 18 bytes of fixed-format sense data. The -1 values match no
  // sense a test expects, so a bad reply cannot look like a good one.
  if (!sense || sense->payload.size() != 4 + 18) return {-1, -1, -1};
  const Bytes& p = sense->payload;
  EXPECT_EQ(p[4], 0x70);
  // The sense key is the low nibble of byte 2; the bits above it are flags and are masked off.
  return {p[4 + 2] & 0x0f, p[4 + 12], p[4 + 13]};
}

Bytes hardwareStatus(TcpClient& control) {
  auto hw = control.request(HARDWARE_STATUS);
  EXPECT_EQ(statusOf(hw), 0);
  // The substitute keeps the callers' indexing in range. Its zeros could satisfy a check for a
  // clear bit, but the mismatch in status, or the missing reply, is then up to the check above and
  // the other assertions.
  if (!hw || hw->payload.size() != 4 + 32) return Bytes(32, 0);
  return Bytes(hw->payload.begin() + 4, hw->payload.end());
}

// Gives a test its own simulator with a reservation and an open control connection. A failed
// ASSERT in SetUp keeps the test body from running. Members are destroyed in reverse order, so
// both connections go before the simulator does.
class SimNetScan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(sim.reserveAndOpen(reservation, control, kPassword));
  }
  NetSim sim;
  Reserving reservation;
  TcpClient control;
};

TEST_F(SimNetScan, StartPaperReadsBothFacesOfTheWindow) {
  // 40 x 30 is deliberately unlike the 300 x 450 pixels of the window, so the figures read below
  // show that the file's size is reported and not the window's.
  const Bytes front = writeJpeg("front.jpg", 40, 30, 10);
  ASSERT_EQ(sim.control("set face front jpeg " + pathOf("front.jpg")), "ok");
  // The window has to be set before START_PAPER, which is otherwise refused with sense 5/2c/02.
  ASSERT_EQ(statusOf(control.request(SET_PARAMS, setParams(150, 2 * 1200, 3 * 1200))), 0);
  ASSERT_EQ(statusOf(control.request(START_PAPER)), 0);

  auto info = control.request(IMAGE_INFO, {0x80});
  ASSERT_EQ(statusOf(info), 0);
  ASSERT_EQ(info->payload.size(), 4u + 32);
  EXPECT_EQ(be32At(info->payload, 4), 40u);       // pixels per line
  // 40 pixels of three colour bytes make 120.
  EXPECT_EQ(be32At(info->payload, 8), 120u);      // bytes per line
  EXPECT_EQ(be32At(info->payload, 4 + 12), 30u);  // lines
  auto length = control.request(IMAGE_INFO, {0x81});
  ASSERT_EQ(statusOf(length), 0);
  ASSERT_EQ(length->payload.size(), 4u + 8);
  // This shorter form carries the same 30 lines, as a 16-bit number.
  EXPECT_EQ(be16At(length->payload, 4 + 4), 30);

  // The front is passed on unchanged although the generated back is 450 lines long: a face from a
  // file is not fitted to a generated one.
  EXPECT_EQ(imageOf(control.request(GET_IMAGE_DATA, {0x00})), front);
  // The back has no file: a real JPEG of the window, 2 x 3 inches at 150 dpi, in colour.
  const Bytes back = imageOf(control.request(GET_IMAGE_DATA, {0x80}));
  auto frame = jpegFrame(back);
  ASSERT_TRUE(frame) << "the back is not a JPEG stream";
  // 2 inches at 150 dpi are 300 pixels across, and 3 inches are 450 lines.
  EXPECT_EQ(frame->width, 300);
  EXPECT_EQ(frame->height, 450);
  EXPECT_NE(frame->subsampling, TJSAMP_GRAY);
  ASSERT_GE(back.size(), 18u);
  // In a JFIF stream the start marker (2), the APP0 marker (2), its length (2), the identifier (5)
  // and the version (2) fill 13 bytes. Then come the unit, 1 for dots per inch, and the two
  // densities, high byte first.
  EXPECT_EQ(Bytes(back.begin() + 13, back.begin() + 18), (Bytes{1, 0, 150, 0, 150})) << "JFIF density: 150 dpi";

  // Each face once per sheet.
  EXPECT_EQ(statusOf(control.request(GET_IMAGE_DATA, {0x00})), 2);
  // A face that has already been read is refused with status 2 and this sense, without moving
  // paper.
  EXPECT_EQ(senseOf(control), (std::array<int, 3>{5, 0x2c, 0}));
  auto counters = control.request(GET_CONSUMABLES);
  ASSERT_EQ(statusOf(counters), 0);
  ASSERT_EQ(counters->payload.size(), 4u + 12);
  // One sheet counts once in each of the three counters, though two faces were read from it.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(be32At(counters->payload, 4 + 4 * i), 1u) << "counter " << i + 1;
}

// Of a sheet's two faces from files, the shorter goes out at the longer one's
// length (the window's does not matter), as image information says.
TEST_F(SimNetScan, AShorterFaceGoesOutAtTheLengthOfTheSheetsOtherFace) {
  // Both heights differ from the window's 450 lines, so a face brought to the window's length
  // would show up below.
  writeJpeg("short.jpg", 40, 30, 200);
  const Bytes back = writeJpeg("long.jpg", 40, 70, 100);
  ASSERT_EQ(sim.control("set face front jpeg " + pathOf("short.jpg")), "ok");
  ASSERT_EQ(sim.control("set face back jpeg " + pathOf("long.jpg")), "ok");
  ASSERT_EQ(statusOf(control.request(SET_PARAMS, setParams(150, 2 * 1200, 3 * 1200))), 0);
  ASSERT_EQ(statusOf(control.request(START_PAPER)), 0);
  auto info = control.request(IMAGE_INFO, {0x80});
  ASSERT_EQ(statusOf(info), 0);
  ASSERT_EQ(info->payload.size(), 4u + 32);
  // Image information already gives the longer face's 70 lines before either face has been read.
  EXPECT_EQ(be32At(info->payload, 4 + 12), 70u);
  // The lengthened front no longer has the bytes of its file, so it is judged by decoding it: the
  // width stays 40 and the height grows from 30 to 70.
  auto front = jpegFrame(imageOf(control.request(GET_IMAGE_DATA, {0x00})));
  ASSERT_TRUE(front) << "the front does not decode whole";
  EXPECT_EQ(front->width, 40);
  EXPECT_EQ(front->height, 70);
  // The longer face needs no change and is still the file byte for byte.
  EXPECT_EQ(imageOf(control.request(GET_IMAGE_DATA, {0x80})), back);
}

TEST_F(SimNetScan, StackSheetsGiveTheirPagesInMutualTransfers) {
  const Bytes own = writeJpeg("own.jpg", 24, 16, 90);
  // Three sheets of three kinds; stackface counts them from 1, so the file belongs to the back of
  // the double-fed one.
  ASSERT_EQ(sim.control("set stack sheet,double,carrier"), "ok");
  ASSERT_EQ(sim.control("set stackface 2 back jpeg " + pathOf("own.jpg")), "ok");
  // One inch at 200 dpi gives the width of 200 pixels checked for the generated faces.
  ASSERT_EQ(statusOf(control.request(SET_PARAMS, setParams(200, 1200, 1200))), 0);
  for (int sheet = 1; sheet <= 3; ++sheet) {
    SCOPED_TRACE(sheet);
    ASSERT_EQ(statusOf(control.request(START_PAPER)), 0);
    auto both = control.request(GET_IMAGE_DATA_MUTUAL);
    ASSERT_EQ(statusOf(both), 0);
    const Bytes& p = both->payload;
    // The reply is a status, the front's length, the front, the back's length and the back. Each
    // size is asserted before the next read relies on it.
    ASSERT_GE(p.size(), 8u);
    const uint32_t frontLength = be32At(p, 4);
    ASSERT_GE(p.size(), 12u + frontLength);
    const Bytes frontBytes(p.begin() + 8, p.begin() + 8 + frontLength);
    // The second length sits right behind the front's bytes: for a front of 1000 bytes it is at
    // 1008 and the back starts at 1012.
    const uint32_t backLength = be32At(p, 8 + frontLength);
    ASSERT_EQ(p.size(), 12u + frontLength + backLength);
    const Bytes backBytes(p.begin() + 12 + frontLength, p.end());
    auto frontFrame = jpegFrame(frontBytes);
    ASSERT_TRUE(frontFrame);
    EXPECT_EQ(frontFrame->width, 200);
    if (sheet == 2) {
      EXPECT_EQ(backBytes, own);
    } else {
      EXPECT_EQ(jpegFrame(backBytes).value_or(Frame{}).width, 200);
    }
    // The double-fed sheet and the carrier sheet are reported as a double
    // feed once both faces are read; a plain sheet is not.
    const Bytes hw = hardwareStatus(control);
    EXPECT_EQ(hw[6] & 0x01, sheet == 1 ? 0 : 0x01);
    // Byte 7 goes together with bit 0 of byte 6: 0x55 for the double feed, 0 for the plain sheet.
    EXPECT_EQ(hw[7], sheet == 1 ? 0 : 0x55);
    EXPECT_EQ(statusOf(control.request(GET_IMAGE_DATA_MUTUAL)), 2) << "both faces were read";
    EXPECT_EQ(senseOf(control), (std::array<int, 3>{5, 0x2c, 0}));
  }
  // The stack is used up: an empty hopper.
  EXPECT_EQ(statusOf(control.request(START_PAPER)), 2);
  EXPECT_EQ(senseOf(control), (std::array<int, 3>{3, 0x80, 0x03}));
  // The empty hopper also shows in the hardware status, as the top bit of byte 6.
  EXPECT_EQ(hardwareStatus(control)[6] & 0x80, 0x80);
}

TEST_F(SimNetScan, PaperPathConditionsEndStartPaperWithTheUsbSense) {
  struct Case {
    const char* setting;
    // Null for a condition that goes away by itself: "set busy 1" turns away one START_PAPER, and
    // the next one succeeds with nothing undone.
    const char* undo;
    int status;
    std::array<int, 3> sense;
  };
  const Case cases[] = {
      {"set paper off", "set paper on", 2, {3, 0x80, 0x03}},
      {"set jam on", "set jam off", 2, {3, 0x80, 0x01}},
      {"set cover open", "set cover closed", 2, {3, 0x80, 0x02}},
      {"set busy 1", nullptr, 8, {0, 0, 0}},
  };
  // Before SET_PARAMS there is no window to read with.
  EXPECT_EQ(statusOf(control.request(START_PAPER)), 2);
  EXPECT_EQ(senseOf(control), (std::array<int, 3>{5, 0x2c, 0x02}));
  // From here on the window is set, so a refusal in the loop comes from the condition under test.
  ASSERT_EQ(statusOf(control.request(SET_PARAMS, setParams(150, 1200, 1200))), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_EQ(sim.control(c.setting), "ok");
    auto reply = control.request(START_PAPER);
    EXPECT_EQ(statusOf(reply), c.status);
    EXPECT_EQ(reply->payload.size(), 4u) << "no data after a status other than 0";
    // Busy leaves no sense behind, unlike the three paper path conditions. Reading the sense also
    // clears it before the next case.
    EXPECT_EQ(senseOf(control), c.sense);
    if (c.undo) {
      ASSERT_EQ(sim.control(c.undo), "ok");
    }
    EXPECT_EQ(statusOf(control.request(START_PAPER)), 0) << "after the condition has gone";
  }
  // A double feed is read like a sheet and then reported by the hardware status.
  ASSERT_EQ(sim.control("set doublefeed on"), "ok");
  // No face is read here; the hardware status already has the double feed after a START_PAPER that
  // itself returned 0.
  EXPECT_EQ(statusOf(control.request(START_PAPER)), 0);
  const Bytes hw = hardwareStatus(control);
  EXPECT_EQ(hw[6] & 0x01, 0x01);
  EXPECT_EQ(hw[7], 0x55);
}

TEST_F(SimNetScan, CommandsShareTheDeviceStateWithTheUsbSide) {
  ASSERT_EQ(sim.control("set counters 10 20 30"), "ok");
  auto counters = control.request(GET_CONSUMABLES);
  ASSERT_EQ(statusOf(counters), 0);
  EXPECT_EQ(Bytes(counters->payload.begin() + 4, counters->payload.end()),
            (Bytes{0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30}));
  ASSERT_EQ(statusOf(control.request(RESET_CONSUMABLES)), 0);
  // The reset clears the second and third counters and leaves the first at 10.
  EXPECT_EQ(sim.control("get counters"), "ok 10 0 0");

  ASSERT_EQ(sim.control("set poweroff 7 45"), "ok");
  auto power = control.request(GET_POWER_INFO);
  ASSERT_EQ(statusOf(power), 0);
  EXPECT_EQ(Bytes(power->payload.begin() + 4, power->payload.end()), (Bytes{7, 45}));
  ASSERT_EQ(statusOf(control.request(SET_POWER_INFO, {0x01, 0x3c})), 0);
  // The control line takes these two bytes in decimal but prints them in hexadecimal, so 45 was
  // sent as 45 and 0x3c comes back as 3c.
  EXPECT_EQ(sim.control("get poweroff"), "ok 01 3c");

  ASSERT_EQ(sim.control("set net signal 42"), "ok");
  auto signal = control.request(GET_WIFI_STATUS);
  ASSERT_EQ(statusOf(signal), 0);
  EXPECT_EQ(be32At(signal->payload, 4), 42u);

  Bytes record(32, 0);
  // Byte 12 is filled as well as the first two, so a record stored only in part would not compare
  // equal.
  record[0] = 0x2c, record[1] = 0x01, record[12] = 5;
  ASSERT_EQ(statusOf(control.request(SET_PREREAD_MODE, record)), 0);
  EXPECT_EQ(sim.control("get prereadmode"), "ok " + hex(record));

  // Pending sense from the USB side's state, cleared by REQUEST_SENSE.
  ASSERT_EQ(sim.control("set sense 700003000000000a00000000800100000000"), "ok");
  EXPECT_EQ(senseOf(control), (std::array<int, 3>{3, 0x80, 0x01}));
  // Clearing sets the key and both codes to 0 but keeps the response code 70 and the additional
  // length 0a.
  EXPECT_EQ(sim.control("get sense"), "ok 700000000000000a00000000000000000000");
  EXPECT_EQ(statusOf(control.request(INQUIRY, {0x01})), 2) << "only the standard inquiry data";
  EXPECT_EQ(senseOf(control), (std::array<int, 3>{5, 0x24, 0}));
}

TEST_F(SimNetScan, ButtonAndSleepReachTheSessionAndTheReservationStays) {
  // The lambda returns nothing, as ASSERT_TRUE requires; a failure there leaves the lambda and not
  // the test. Events carry sequence number 0, since they answer no request.
  auto expectEvent = [&](uint32_t type) {
    auto e = reservation.session.receive();
    ASSERT_TRUE(e) << "no event " << type;
    EXPECT_EQ(e->type, EVENT);
    EXPECT_EQ(e->seq, 0u);
    EXPECT_EQ(e->payload, be32(type));
  };
  ASSERT_EQ(sim.control("press button"), "ok");
  expectEvent(1);
  EXPECT_EQ(hardwareStatus(control)[4] & 0x01, 0x01) << "the press is reported";
  // Reading the hardware status uses up the press, so the order of these two reads matters.
  EXPECT_EQ(hardwareStatus(control)[4] & 0x01, 0) << "once";
  ASSERT_EQ(sim.control("set sleep on"), "ok");
  expectEvent(8);
  ASSERT_EQ(sim.control("set sleep off"), "ok");
  expectEvent(9);
  // The three events have been taken off the connection by now. The answer shows that neither the
  // button nor going to sleep and waking ended the session.
  auto alive = reservation.session.request(KEEPALIVE);
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->type, REPLY | KEEPALIVE);
  EXPECT_EQ(sim.net("reserved"), "1");
}

TEST(SimNetEvents, ClosingEventsAndMobileDevicesEndTheReservation) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  // Without a reservation there is no session to send to, and the control line says so instead of
  // answering "ok".
  EXPECT_EQ(sim.control("net event 1"), "error no reservation");
  EXPECT_EQ(sim.control("net close"), "error no reservation");
  struct Case {
    const char* line;
    std::optional<uint32_t> event;  // none: the connection just closes
    const char* status;             // the device status afterwards
  };
  // The mobile case has to stay last: the device keeps its hold after the loop turn, and the next
  // reserveAndOpen would be refused.
  const Case cases[] = {
      {"net event 4", 4, "4"}, {"net event 5", 5, "4"}, {"net event 6", 6, "4"},
      {"net event 10", 10, "4"}, {"net close", std::nullopt, "4"}, {"net mobile hold", 4, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Both connections live for one turn of the loop, so every case starts with a reservation of
    // its own.
    Reserving r;
    TcpClient control;
    ASSERT_TRUE(sim.reserveAndOpen(r, control, kPassword));
    ASSERT_EQ(sim.control(c.line), "ok");
    auto e = r.session.receive();
    if (c.event) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->type, EVENT);
      EXPECT_EQ(e->payload, be32(*c.event));
    } else {
      EXPECT_FALSE(e) << "no event before the close";
    }
    // The event is received first and the close comes after it; the control connection goes down
    // together with the session.
    EXPECT_TRUE(r.session.closedWithin(5s));
    EXPECT_TRUE(control.closedWithin(5s));
    EXPECT_EQ(sim.net("reserved"), "0");
    EXPECT_EQ(sim.net("status"), c.status);
  }
  // The mobile device holds it: computers are refused until it lets go.
  EXPECT_EQ(sim.reserve(kPassword).status, -1);
  // Letting go brings the status from 3 back to 4, and the same password is accepted again.
  ASSERT_EQ(sim.control("net mobile release"), "ok");
  EXPECT_EQ(sim.net("status"), "4");
  EXPECT_EQ(sim.reserve(kPassword).result, 0u);
}

TEST(SimNetEvents, OpeningTheScannerOverUsbEndsTheNetworkReservation) {
  NetSim sim;
  ASSERT_TRUE(sim.ok());
  Reserving r;
  TcpClient control;
  ASSERT_TRUE(sim.reserveAndOpen(r, control, kPassword));
  // A second client on the simulator's local socket plays the USB host; its CLAIM is what ends the
  // network reservation, with event 6.
  simtest::LinkClient usb;
  ASSERT_TRUE(usb.connect(simtest::SimProcess::socketPath()));
  auto claimed = usb.request(simtest::CLAIM, 0, {});
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->status, 0);
  auto e = r.session.receive();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, EVENT);
  EXPECT_EQ(e->payload, be32(6));
  EXPECT_TRUE(r.session.closedWithin(5s));
  EXPECT_TRUE(control.closedWithin(5s));
  EXPECT_EQ(sim.net("status"), "4");
  // While that USB connection keeps its claim, a new reservation is left alone.
  Reserving again = sim.reserve(kPassword);
  ASSERT_EQ(again.result, 0u);
  // Claiming again on the connection that already holds the claim must not count as a new opening,
  // or the fresh reservation would be lost.
  ASSERT_TRUE(usb.request(simtest::CLAIM, 0, {}));
  EXPECT_TRUE(again.session.request(KEEPALIVE)) << "no event, no close";
  EXPECT_EQ(sim.net("reserved"), "1");
}

TEST_F(SimNetScan, LogsListTheRequestsAndKeepSecretsOut) {
  // Empties the request log, so that it can be compared as a whole below. The frame log keeps its
  // lines: the RESERVE messages looked for there were exchanged in SetUp, before this.
  ASSERT_EQ(sim.control("set net log clear"), "ok");
  const Bytes params = setParams(300, 1200, 2400);
  Bytes preread(32, 0);
  preread[0] = 0x2c, preread[1] = 0x01;
  ASSERT_EQ(statusOf(control.request(SET_PARAMS, params)), 0);
  ASSERT_EQ(statusOf(control.request(SET_PREREAD_MODE, preread)), 0);
  // Puts a second password through the control line for the search below. The session reserved
  // under the first one carries on, as the RELEASE shows.
  ASSERT_EQ(sim.control("set scanner-password Another-Secret"), "ok");
  // RELEASE goes last because it gives up the reservation the other requests depend on.
  ASSERT_EQ(statusOf(reservation.session.request(RELEASE, {0})), 0);
  // Requests appear in order of arrival with their full payloads in hex; the control lines in
  // between leave no entry.
  EXPECT_EQ(sim.requestLog(),
            (std::vector<std::string>{"SET_PARAMS:" + hex(params), "SET_PREREAD_MODE:" + hex(preread), "RELEASE:0"}));

  // The frame log has every message, and no nonce, proof, token or password.
  const std::vector<std::string> lines = sim.sim.logLines();
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  // The blank at the end of each kind matters: without it "net rx RESERVE" would also be found in
  // a RESERVE_PROOF line.
  for (const char* kind : {"net rx RESERVE ", "net tx RESERVE ", "net rx RESERVE_PROOF ", "net rx CONTROL_OPEN ",
                                  "net rx SET_PARAMS ", "net tx SET_PARAMS ", "net rx RELEASE "})
    EXPECT_NE(all.find(kind), std::string::npos) << kind;
  // Binary secrets are searched for in hexadecimal, the form in which the log writes payloads; the
  // passwords below are searched for as plain text.
  for (const Bytes& secret : {reservation.computerNonce, reservation.scannerNonce, reservation.token,
                              reservation.scannerProof, reservation.computerProof})
    EXPECT_EQ(all.find(hex(secret)), std::string::npos) << "a secret in the frame log: " << hex(secret);
  for (const std::string& password : {kPassword, std::string("Another-Secret")})
    EXPECT_EQ(all.find(password), std::string::npos) << "the scanner password in the frame log";
  // Secret fields are replaced by a visible marker, so the messages that carried them still have
  // their line.
  EXPECT_NE(all.find("<redacted>"), std::string::npos);
}

}  // namespace
