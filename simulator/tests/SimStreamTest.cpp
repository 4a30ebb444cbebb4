// Page streaming of the built-in scanner: faces from a JPEG file or the
// pattern, data ready in chunks with data-not-enough reports between them
// (BUSY with one face), the end-of-face sense on the READ that carries a
// face's last bytes, and the conditions a script sets at a given chunk.
// Frames are built here from the scanner's wire format, not by the host.
#include <gtest/gtest.h>

#include <tuple>

#include "KrTestSandbox.h"
#include "SimTestSupport.h"

using namespace simtest;

namespace {

constexpr uint8_t kGood = 0x00, kCheckCondition = 0x02, kBusyStatus = 0x08;
constexpr uint8_t F = 0x00, B = 0x80;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A JPEG stream as far as the scanner looks at it: start of image, a frame
// header of `width` x `height` with three components, then `body` bytes of
// entropy-coded data and the end of image.
Bytes jpegFile(uint16_t width, uint16_t height, size_t body) {
  Bytes b = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  b = cat(b, {0xff, 0xc0, 0x00, 0x11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3,
              1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  b = cat(b, {0xff, 0xda, 0x00, 0x0c, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3f, 0});
  for (size_t i = 0; i < body; ++i) b.push_back(uint8_t((i * 131 + i / 7) % 255));  // never 0xff
  return cat(b, {0xff, 0xd9});
}

struct Sense {
  int key = -1, asc = -1, ascq = -1;
  bool eom = false, ili = false;
  uint32_t information = 0;
  bool operator==(const Sense& o) const {
    return std::tie(key, asc, ascq, eom, ili, information) == std::tie(o.key, o.asc, o.ascq, o.eom, o.ili, o.information);
  }
};
std::ostream& operator<<(std::ostream& os, const Sense& s) {
  return os << "key " << s.key << " asc " << s.asc << " ascq " << s.ascq << " eom " << s.eom << " ili " << s.ili
            << " information " << s.information;
}
const Sense kNotEnough{3, 0x80, 0x13};
const Sense kSequence{5, 0x2c, 0};
Sense endOfFace(bool eom, uint32_t residue) { return {0, 0, 0, eom, true, residue}; }

// The simulator and its link, with the streaming commands.
class Scanner : public ScannerLink {
 public:
  using ScannerLink::ScannerLink;
  Sense sense() {
    Bytes s;
    if (run({0x03, 0, 0, 0, 18, 0}, {}, 18, &s) != 0 || s.size() != 18) return {};
    return {s[2] & 0x0f, s[12], s[13], (s[2] & 0x40) != 0, (s[2] & 0x20) != 0,
            uint32_t(s[3]) << 24 | uint32_t(s[4]) << 16 | uint32_t(s[5]) << 8 | s[6]};
  }
  // Windows for the faces, a sheet loaded and the scan started.
  void startScan(const std::vector<uint8_t>& faces) {
    Bytes list = {0, 0, 0, 0, 0, 0, 0, 0x40};
    for (uint8_t f : faces) list = cat(list, window(f, 100, 1200, 600, 2));  // 100 x 50 grey: 5000 bytes
    ASSERT_EQ(run({0x24, 0, 0, 0, 0, 0, 0, 0, uint8_t(list.size()), 0}, list), 0);
    ASSERT_EQ(run({0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    ASSERT_EQ(run({0x1b, 0, 0, 0, uint8_t(faces.size()), 0}, Bytes(faces.begin(), faces.end())), 0);
  }
  int ready(uint8_t face) { return run({0xf1, 0x10, face, 0, 0, 0, 0x01, 0, 0, 0}); }
  int read(uint8_t face, uint32_t length, Bytes* data) {
    return run({0x28, 0, 0, 0, 0, face, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0}, {}, length,
               data);
  }
};

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = patternAt(i);
  return b;
}

// Two faces, 1000-byte chunks, two data-not-enough reports before each: the
// front from a file, the back the pattern. Reads of 600 bytes stop at the
// chunk's end; the first face to end reports ILI alone, the face that ends
// the sheet EOM and ILI; a finished face reports data not enough until the
// other has ended too.
TEST(SimStream, TwoFacesStreamInChunksAndEndWithTheirSense) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  const fs::path file = kr::test::freshDir("stream") / "front.jpg";
  const Bytes jpeg = jpegFile(640, 480, 2300);
  ASSERT_TRUE(jpeg.size() > 2000 && jpeg.size() < 2600) << "three chunks, the last shorter than a read";
  kr::test::writeFile(file, std::string(jpeg.begin(), jpeg.end()));
  ASSERT_EQ(s.control("set face front jpeg " + file.string()), "ok");
  EXPECT_EQ(s.control("get face front"), "ok jpeg " + std::to_string(jpeg.size()) + " 640x480x3");
  ASSERT_EQ(s.control("set stream on chunk=1000 waits=2"), "ok");
  EXPECT_EQ(s.control("get stream"), "ok on chunk=1000 waits=2 eom=last");
  s.startScan({F, B});

  // Image information of the file's face comes from its frame header.
  Bytes info;
  ASSERT_EQ(s.run({0x28, 0, 0x80, 0, 0, F, 0, 0, 0x18, 0}, {}, 24, &info), 0);
  EXPECT_EQ(info, hexBytes("00000280" "00000780" "00000000" "000001e0" "0000000000000000"));

  Bytes front, back, d;
  // The front: two reports at the readiness check, then its first chunk.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.ready(F), kCheckCondition);
    EXPECT_EQ(s.sense(), kNotEnough);
  }
  EXPECT_EQ(s.ready(F), kGood);
  EXPECT_EQ(s.read(F, 600, &d), kGood);
  ASSERT_EQ(d.size(), 600u);
  front = cat(front, d);
  EXPECT_EQ(s.read(F, 600, &d), kGood);
  ASSERT_EQ(d.size(), 400u) << "a read stops at the chunk's end";
  front = cat(front, d);
  // The next chunk is not ready: the READ says so, with an empty data phase.
  EXPECT_EQ(s.read(F, 600, &d), kCheckCondition);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(s.sense(), kNotEnough);

  // The back (the pattern: 5000 bytes) counts its own reports.
  EXPECT_EQ(s.read(B, 65536, &d), kCheckCondition);
  EXPECT_EQ(s.sense(), kNotEnough);
  EXPECT_EQ(s.ready(B), kCheckCondition);
  EXPECT_EQ(s.sense(), kNotEnough);

  // Read both to their ends in turns, counting the reports.
  int reports = 0;
  std::vector<Sense> ends;
  bool frontDone = false, backDone = false;
  while (!frontDone || !backDone) {
    for (const uint8_t face : {F, B}) {
      if (face == F ? frontDone : backDone) continue;
      const int st = s.read(face, 600, &d);
      (face == F ? front : back) = cat(face == F ? front : back, d);
      if (st == kGood) continue;
      ASSERT_EQ(st, kCheckCondition);
      const Sense sense = s.sense();
      if (sense == kNotEnough) {
        ++reports;
        ASSERT_LT(reports, 100);
        continue;
      }
      ends.push_back(sense);
      (face == F ? frontDone : backDone) = true;
      // A finished face waits for the other one of its sheet.
      if (!frontDone || !backDone) {
        EXPECT_EQ(s.ready(face), kCheckCondition);
        EXPECT_EQ(s.sense(), kNotEnough);
      }
    }
  }
  EXPECT_EQ(front, jpeg);
  EXPECT_EQ(back, pattern(5000));
  // Two reports before each chunk: the front has 3 chunks, the back 5, and 5
  // reports came before the loop.
  EXPECT_EQ(reports, 2 * (3 + 5) - 5);
  // The front ends first: ILI with the residue of its last read (its last
  // chunk is shorter than a read); the back ends the sheet with EOM (its last
  // read carries the chunk's last 400 bytes).
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0], endOfFace(false, static_cast<uint32_t>(600 - (jpeg.size() - 2000))));
  EXPECT_EQ(ends[1], endOfFace(true, 200));
  // Both ended: nothing is left.
  EXPECT_EQ(s.ready(F), kCheckCondition);
  EXPECT_EQ(s.sense(), kSequence);
}

// With one face a face that is not ready answers BUSY, at the readiness
// check and at the READ, and its end reports EOM and ILI.
TEST(SimStream, OneFaceAnswersBusyAndEndsWithEom) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set stream on chunk=3000 waits=1"), "ok");
  s.startScan({B});
  Bytes page, d;
  EXPECT_EQ(s.ready(B), kBusyStatus);
  EXPECT_EQ(s.sense(), (Sense{0, 0, 0}));
  EXPECT_EQ(s.ready(B), kGood);
  EXPECT_EQ(s.read(B, 4096, &d), kGood);
  page = cat(page, d);
  EXPECT_EQ(s.read(B, 4096, &d), kBusyStatus);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(s.read(B, 4096, &d), kCheckCondition);
  page = cat(page, d);
  EXPECT_EQ(s.sense(), endOfFace(true, 4096 - 2000));
  EXPECT_EQ(page, pattern(5000));
}

// Without streaming a page ends as before: a short last READ with GOOD.
TEST(SimStream, StreamOffKeepsThePlainEnd) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set stream on"), "ok");
  ASSERT_EQ(s.control("set stream off"), "ok");
  EXPECT_EQ(s.control("get stream"), "ok off");
  s.startScan({F});
  Bytes d;
  EXPECT_EQ(s.read(F, 8192, &d), kGood);
  EXPECT_EQ(d, pattern(5000));
}

// Conditions at a chunk: read again once (the data stays), or the cover or
// a jam, which stop the sheet; each strikes once, at its face's chunk.
TEST(SimStream, ScriptedConditionsStrikeAtTheirChunk) {
  struct Case {
    const char* kind;
    Sense sense;
    bool dataStays;
  };
  const Case cases[] = {{"readagain", {3, 0x80, 0x03}, true},
                        {"cover", {3, 0x80, 0x02}, false},
                        {"jam", {3, 0x80, 0x01}, false},
                        {"doublefeed", {3, 0x80, 0x07}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Scanner s;
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.control("set stream on chunk=2000"), "ok");
    ASSERT_EQ(s.control(std::string("set streamfault back 2 ") + c.kind), "ok");
    s.startScan({F, B});
    Bytes d;
    EXPECT_EQ(s.read(F, 4096, &d), kGood) << "the front's second chunk is not the back's";
    EXPECT_EQ(s.read(F, 4096, &d), kGood);
    EXPECT_EQ(s.read(B, 4096, &d), kGood);
    EXPECT_EQ(d, pattern(2000));
    EXPECT_EQ(s.read(B, 4096, &d), kCheckCondition);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(s.sense(), c.sense);
    if (c.dataStays) {
      EXPECT_EQ(s.read(B, 4096, &d), kGood);
      const Bytes all = pattern(4000);
      EXPECT_EQ(d, Bytes(all.begin() + 2000, all.end()));
    } else {
      EXPECT_EQ(s.ready(B), kCheckCondition);
      EXPECT_EQ(s.sense(), kSequence) << "the sheet's data is gone";
    }
  }
  // The cover stays open for the hardware status and TEST UNIT READY.
  Scanner s;
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.control("set stream on"), "ok");
  ASSERT_EQ(s.control("set streamfault front 1 cover"), "ok");
  s.startScan({F});
  Bytes d;
  EXPECT_EQ(s.read(F, 4096, &d), kCheckCondition);
  EXPECT_EQ(s.sense(), (Sense{3, 0x80, 0x02}));
  EXPECT_EQ(s.control("get hwstatus"), "ok 000000200000000000000000");
  EXPECT_EQ(s.run({0, 0, 0, 0, 0, 0}), kCheckCondition);
}

TEST(SimStream, BadSettingsAreRefused) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  const fs::path dir = kr::test::freshDir("bad-faces");
  kr::test::writeFile(dir / "text.txt", "not a picture");
  const Bytes noFrame = {0xff, 0xd8, 0xff, 0xda, 0x00, 0x02, 0x00, 0xff, 0xd9};
  kr::test::writeFile(dir / "noframe.jpg", std::string(noFrame.begin(), noFrame.end()));
  const std::pair<std::string, std::string> cases[] = {
      {"set stream maybe", "error set stream takes off, or on [chunk=BYTES] [waits=N] [eom=last|each]"},
      {"set stream on chunk=lots", "error set stream takes off, or on [chunk=BYTES] [waits=N] [eom=last|each]"},
      {"set stream on eom=never", "error set stream takes off, or on [chunk=BYTES] [waits=N] [eom=last|each]"},
      {"set face side pattern", "error set face takes FACE pattern or FACE jpeg PATH"},
      {"set face front png x", "error set face takes FACE pattern or FACE jpeg PATH"},
      {"set face front jpeg " + (dir / "missing.jpg").string(), "error cannot read " + (dir / "missing.jpg").string()},
      {"set face back jpeg " + (dir / "text.txt").string(), "error not a JPEG file: " + (dir / "text.txt").string()},
      {"set face back jpeg " + (dir / "noframe.jpg").string(),
       "error not a JPEG file: " + (dir / "noframe.jpg").string()},
      {"set streamfault front 0 jam", "error set streamfault takes FACE CHUNK readagain|cover|jam|doublefeed, or none"},
      {"set streamfault front 1 melt", "error set streamfault takes FACE CHUNK readagain|cover|jam|doublefeed, or none"},
      {"get face side", "error get takes sense, counters, firstdate, gamma, lamp, paper, hwstatus, stream, face FACE, "
                        "mode PAGE or window ID"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(s.control(line), answer) << line;
  EXPECT_EQ(s.control("get face back"), "ok pattern");
}

// Sheets of a stack with pages of their own: each sheet shows its own file
// when it has one, else the page every sheet shows; the pages go with their
// sheet, whatever sheet comes first.
TEST(SimStream, StackSheetsShowTheirOwnPages) {
  Scanner s;
  ASSERT_TRUE(s.ok());
  const fs::path dir = kr::test::freshDir("stack-faces");
  const Bytes common = jpegFile(64, 48, 300), second = jpegFile(32, 96, 500), third = jpegFile(80, 20, 700);
  kr::test::writeFile(dir / "common.jpg", std::string(common.begin(), common.end()));
  kr::test::writeFile(dir / "second page.jpg", std::string(second.begin(), second.end()));
  kr::test::writeFile(dir / "third.jpg", std::string(third.begin(), third.end()));
  ASSERT_EQ(s.control("set face front jpeg " + (dir / "common.jpg").string()), "ok");
  ASSERT_EQ(s.control("set stack sheet,sheet,double"), "ok");
  ASSERT_EQ(s.control("set stackface 2 front jpeg " + (dir / "second page.jpg").string()), "ok");
  ASSERT_EQ(s.control("set stackface 3 front jpeg " + (dir / "third.jpg").string()), "ok");
  ASSERT_EQ(s.control("set stackface 3 back jpeg " + (dir / "third.jpg").string()), "ok");
  ASSERT_EQ(s.control("set stackface 3 back pattern"), "ok");

  // Each sheet: its front face read whole, and its back (the pattern: 5000 bytes).
  for (const Bytes& want : {common, second, third}) {
    s.startScan({F, B});
    Bytes front, back;
    ASSERT_EQ(s.read(F, 4096, &front), kGood);
    EXPECT_EQ(front, want);
    ASSERT_EQ(s.read(B, 8192, &back), kGood);
    EXPECT_EQ(back, pattern(5000));
  }
  // Once the stack is used up or replaced, its pages are gone with it.
  EXPECT_EQ(s.control("set stackface 1 front pattern"), "error no sheet 1 in the stack");
  ASSERT_EQ(s.control("set stack sheet"), "ok");
  s.startScan({F});
  Bytes front;
  ASSERT_EQ(s.read(F, 4096, &front), kGood);
  EXPECT_EQ(front, common);

  ASSERT_EQ(s.control("set stack sheet,sheet"), "ok");
  const std::string usage =
      "error set stackface takes N FACE pattern or N FACE jpeg PATH (N: a sheet of the stack, 1 the next)";
  for (const auto& [line, answer] : std::vector<std::pair<std::string, std::string>>{
           {"set stackface 3 front pattern", "error no sheet 3 in the stack"},
           {"set stackface 0 front pattern", "error no sheet 0 in the stack"},
           {"set stackface 1 side pattern", usage},
           {"set stackface 1 front png x", usage},
           {"set stackface x front pattern", usage},
           {"set stackface 1 front jpeg " + (dir / "missing.jpg").string(),
            "error cannot read " + (dir / "missing.jpg").string()}})
    EXPECT_EQ(s.control(line), answer) << line;
  ASSERT_EQ(s.control("set paper on"), "ok");
  EXPECT_EQ(s.control("set stackface 1 front pattern"), "error no sheet 1 in the stack");
}

// A script's set lines take effect before the first command.
TEST(SimStream, ScriptSetLinesApplyAtStart) {
  const fs::path script = kr::test::freshDir("stream-script") / "stream.txt";
  kr::test::writeFile(script, "set stream on chunk=4K waits=3 eom=each  # the host's pace\nanswer 0x00 status=0x08 times=1\n");
  Scanner s({"--script", script.string()});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.control("get stream"), "ok on chunk=4096 waits=3 eom=each");
  EXPECT_EQ(s.run({0, 0, 0, 0, 0, 0}), kBusyStatus);
}

}  // namespace
