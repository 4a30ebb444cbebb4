// The duplex image-data loop over the fake bus: each test scripts the
// scanner's answers as a list of steps, runs the loop on a bare KRDevCtlHoda
// and checks the commands the loop sent (which face it asked, in which
// order), the faces' bytes and the result. The loop's clock and pauses run
// on a virtual clock, so the time rules are exact and nothing waits.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KRDevCtlDuplexRead.h"
#include "KRDevCtlHodaTestSupport.h"
#include "KRDevErrorCodes.h"

namespace {

using hodatest::Bytes;
using hodatest::senseReply;
using hodatest::statusBlock;

constexpr uint8_t F = 0x00, B = 0x80;
constexpr uint8_t kGood = 0x00, kCheck = 0x02, kBusy = 0x08;

Bytes sense(uint8_t key, uint8_t asc, uint8_t ascq, bool eom = false, bool ili = false, uint32_t info = 0) {
  Bytes s = senseReply(key, asc, ascq);
  if (eom) s[2] |= 0x40;
  if (ili) s[2] |= 0x20;
  for (int i = 0; i < 4; ++i) s[3 + i] = static_cast<uint8_t>(info >> (24 - 8 * i));
  return s;
}
Bytes dataNotEnough() { return sense(3, 0x80, 0x13); }
// The end of a face: NO SENSE with ILI (and EOM when asked).
Bytes endOfFace(bool eom = true, bool ili = true) { return sense(0, 0, 0, eom, ili, 100); }

// A chunk of recognisable bytes: `n` bytes counting up from `seed`.
Bytes chunk(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One answer of the scanner to one command of the loop.
struct Step {
  enum Kind { Ready, Read } kind;
  uint8_t face;
  uint8_t status = kGood;
  Bytes sense = {};  // REQUEST SENSE's reply after a CHECK CONDITION (duplex readiness, every read)
  Bytes data = {};   // a read's data phase
};
Step readyGood(uint8_t face) { return {Step::Ready, face}; }
Step readyBusy(uint8_t face) { return {Step::Ready, face, kBusy}; }
Step readySense(uint8_t face, Bytes s) { return {Step::Ready, face, kCheck, std::move(s)}; }
Step readyNotEnough(uint8_t face) { return readySense(face, dataNotEnough()); }
Step readChunk(uint8_t face, Bytes d) { return {Step::Read, face, kGood, {}, std::move(d)}; }
Step readBusy(uint8_t face) { return {Step::Read, face, kBusy}; }
Step readSense(uint8_t face, Bytes s, Bytes d = {}) { return {Step::Read, face, kCheck, std::move(s), std::move(d)}; }
Step readEnd(uint8_t face, Bytes d, bool eom = true, bool ili = true) {
  return readSense(face, endOfFace(eom, ili), std::move(d));
}

std::string faceName(uint8_t face) { return face == F ? "front" : "back"; }

class DuplexRead : public hodatest::Hoda {
 protected:
  void SetUp() override {
    Hoda::SetUp();
    open();
    ctl_->GetScanSettings().SCAN_FACE = 3;
  }
  void TearDown() override {
    std::free(front_);
    if (back_ != sentinel()) std::free(back_);
    Hoda::TearDown();
  }

  // The variant with the virtual clock and a counting hardware-status hook.
  KRDuplexReadVariant variant(KRDuplexReadVariant v) {
    v.nowMs = [this] { return clockMs_ += nowStepMs_; };
    v.sleepMs = [this](uint32_t ms) { clockMs_ += ms * pauseScale_; };
    v.readHardwareStatus = [this](bool* adf, bool* dbl) {
      ++statusReads_;
      *adf = adfOpen_;
      *dbl = doubleFeed_;
      return 0;
    };
    return v;
  }

  void script(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      const bool duplex = ctl_->GetScanSettings().SCAN_FACE == 3;
      if (s.kind == Step::Ready) {
        answer(statusBlock(s.status));
        if (s.status == kCheck && duplex) answerIn(s.sense);
        expected_.push_back("ready " + faceName(s.face));
        if (s.status == kCheck && duplex) expected_.push_back("sense");
      } else {
        answerIn(s.data, statusBlock(s.status));
        expected_.push_back("read " + faceName(s.face));
        if (s.status == kCheck) {
          answerIn(s.sense);
          expected_.push_back("sense");
        }
      }
    }
  }

  int run(const KRDuplexReadVariant& v) {
    return KRDevCtlReadDuplexImageData(*ctl_, variant(v), &front_, &frontSize_, &back_, &backSize_);
  }

  // The commands the loop sent, by the command blocks on the bulk-OUT pipe.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const Bytes& b : sent()) {
      if (b.size() != 31) continue;
      if (b[19] == 0xF1 && b[20] == 0x10) out.push_back("ready " + faceName(b[21]));
      else if (b[19] == 0x28) out.push_back("read " + faceName(b[24]));
      else if (b[19] == 0x03) out.push_back("sense");
      else out.push_back("other");
    }
    return out;
  }
  size_t count(const std::string& command) const {
    size_t n = 0;
    for (const std::string& c : commands()) n += c == command;
    return n;
  }
  Bytes front() const { return Bytes(front_, front_ + frontSize_); }
  Bytes back() const { return Bytes(back_, back_ + backSize_); }
  void expectNoData() {
    EXPECT_EQ(front_, nullptr);
    EXPECT_EQ(frontSize_, 0u);
  }
  static char* sentinel() { return reinterpret_cast<char*>(uintptr_t{0x1000}); }

  char* front_ = nullptr;
  char* back_ = nullptr;
  unsigned long frontSize_ = 7;
  unsigned long backSize_ = 7;
  std::vector<std::string> expected_;
  uint64_t clockMs_ = 1000000;
  uint64_t nowStepMs_ = 0;  // virtual time each clock read takes
  uint64_t pauseScale_ = 1;
  int statusReads_ = 0;
  bool adfOpen_ = false;
  bool doubleFeed_ = false;
};


// A table's fixture: one case per test, each on its own bus.
template <class Case>
class DuplexCases : public DuplexRead, public ::testing::WithParamInterface<Case> {};

struct NamedCase {
  const char* name = "";
};
std::ostream& operator<<(std::ostream& os, const NamedCase& c) { return os << c.name; }

// Test names from the cases' names.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    std::string n = info.param.name;
    for (char& ch : n)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
  }
};

// ----- both faces read in turns -----------------------------------------------------------------

struct TurnsCase : NamedCase {
  KRDuplexReadVariant v;
  std::vector<Step> ending;  // after the common opening, the front current and both faces with data
  Bytes frontTail, backTail;
};

// Chunks alternate between the faces while the scanner reports data not
// enough; the page is complete only once both faces have ended. The opening
// is common to both variants; the endings show where they part.
std::vector<TurnsCase> turnsCases() {
  const Bytes fLast = chunk(1234, 0x33), bMid = chunk(4096, 0x44), bLast = chunk(77, 0x55);
  TurnsCase gorsk;
  gorsk.name = "gorsk";
  gorsk.v = KRDuplexReadVariant::Gorsk();
  gorsk.ending = {readyGood(F), readEnd(F, fLast, false, true),  // the front ends (ILI): the back is current
                  readyNotEnough(B),                             // a finished face is never made current
                  readyGood(B), readChunk(B, bMid),              // so the back stays current
                  readyGood(B), readSense(B, dataNotEnough()),   // data not enough at the read: still the back
                  readyGood(B), readEnd(B, bLast)};
  gorsk.frontTail = fLast;
  gorsk.backTail = cat({bMid, bLast});
  TurnsCase pask;
  pask.name = "pask";
  pask.v = KRDuplexReadVariant::Pask();
  pask.ending = {readyGood(F), readEnd(F, fLast, false, true),  // the back is read at once, no readiness check
                 readChunk(B, bMid),                            // the front is finished: the back stays current
                 readyNotEnough(B),                             // readiness ignores the finished marks: the front
                 readyNotEnough(F),                             // the front has data: the back
                 readyGood(B), readSense(B, dataNotEnough()),   // the back paused, the front current regardless
                 readyNotEnough(F),                             // and back to the back
                 readyGood(B), readEnd(B, bLast)};
  pask.frontTail = fLast;
  pask.backTail = cat({bMid, bLast});
  return {gorsk, pask};
}

class DuplexTurns : public DuplexCases<TurnsCase> {};

TEST_P(DuplexTurns, ManyChunksPerFaceAlternateUntilBothFacesEnd) {
  const TurnsCase& c = GetParam();
  constexpr int kChunks = 6;
  Bytes f, b;
  std::vector<Step> steps = {readyNotEnough(F)};  // nothing yet: the front stays current
  for (int i = 0; i < kChunks - 1; ++i) {
    const Bytes fc = chunk(65536, uint8_t(i)), bc = chunk(65536 - 100 * i, uint8_t(0x80 + i));
    f = cat({f, fc});
    b = cat({b, bc});
    steps.insert(steps.end(), {readyGood(F), readChunk(F, fc),  // then the back is current
                               readyNotEnough(B),               // the back has nothing: the front again
                               readyNotEnough(F),               // the front has data: the back
                               readyGood(B), readChunk(B, bc)});  // then the front
  }
  steps.insert(steps.end(), c.ending.begin(), c.ending.end());
  script(steps);
  ASSERT_EQ(run(c.v), 0);
  EXPECT_EQ(commands(), expected_);
  EXPECT_EQ(front(), cat({f, c.frontTail}));
  EXPECT_EQ(back(), cat({b, c.backTail}));
  EXPECT_EQ(statusReads_, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, DuplexTurns, ::testing::ValuesIn(turnsCases()), CaseName());

// ----- Pask: the other face at once after an end of face ---------------------------------------

struct AtOnceCase : NamedCase {
  std::vector<Step> steps;
  Bytes front, back;
};

std::vector<AtOnceCase> atOnceCases() {
  const Bytes f1 = chunk(100, 1), b1 = chunk(200, 2), f2 = chunk(300, 3), b2 = chunk(400, 4);
  AtOnceCase neverPolled;
  neverPolled.name = "back never polled: readiness first";
  neverPolled.steps = {readyGood(F), readEnd(F, f1, false, true), readyGood(B), readEnd(B, b1)};
  neverPolled.front = f1;
  neverPolled.back = b1;
  AtOnceCase paused;
  paused.name = "back paused: readiness first";
  paused.steps = {readyGood(F), readChunk(F, f1), readyGood(B), readSense(B, dataNotEnough()),  // back paused
                  readyGood(F), readEnd(F, f2, false, true), readyGood(B), readEnd(B, b2)};
  paused.front = cat({f1, f2});
  paused.back = b2;
  AtOnceCase going;
  going.name = "back polled and going: read at once";
  going.steps = {readyGood(F), readChunk(F, f1), readyGood(B), readChunk(B, b1),
                 readyGood(F), readEnd(F, f2, false, true), readEnd(B, b2)};
  going.front = cat({f1, f2});
  going.back = cat({b1, b2});
  return {neverPolled, paused, going};
}

class PaskAtOnce : public DuplexCases<AtOnceCase> {};

TEST_P(PaskAtOnce, ReadsTheOtherFaceAtOnceOnlyWhenItMayGoOn) {
  const AtOnceCase& c = GetParam();
  script(c.steps);
  ASSERT_EQ(run(KRDuplexReadVariant::Pask()), 0);
  EXPECT_EQ(commands(), expected_);
  EXPECT_EQ(front(), c.front);
  EXPECT_EQ(back(), c.back);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaskAtOnce, ::testing::ValuesIn(atOnceCases()), CaseName());

// ----- EOM in duplex ----------------------------------------------------------------------------

struct EomCase : NamedCase {
  KRDuplexReadVariant v;
  bool ili = false;
  uint32_t result = 0;
};

std::vector<EomCase> eomCases() {
  KRDuplexReadVariant paskEom = KRDuplexReadVariant::Pask();
  paskEom.eomCompletesDuplexPage = true;
  auto make = [](const char* name, KRDuplexReadVariant v, bool ili, uint32_t result) {
    EomCase c;
    c.name = name;
    c.v = std::move(v);
    c.ili = ili;
    c.result = result;
    return c;
  };
  return {make("pask EOM completes, ILI clear", paskEom, false, 0),
          make("pask EOM completes, ILI set", paskEom, true, 0),
          make("pask, ILI clear", KRDuplexReadVariant::Pask(), false, kKRDevErrNotGoodStatus),
          make("gorsk, ILI clear", KRDuplexReadVariant::Gorsk(), false, kKRDevErrNotGoodStatus)};
}

class DuplexEom : public DuplexCases<EomCase> {};

// An end of face with EOM completes a duplex page at once in the variant that
// asks for it, whatever ILI says; elsewhere ILI decides, and an end of face
// without it fails with the read's result.
TEST_P(DuplexEom, CompletesThePageOnlyWhereTheVariantSaysSo) {
  const EomCase& c = GetParam();
  const Bytes f1 = chunk(500, 9), b1 = chunk(600, 10);
  // The back ends first, with EOM; the front has not ended.
  script({readyGood(F), readChunk(F, f1), readyGood(B), readEnd(B, b1, true, c.ili)});
  EXPECT_EQ(static_cast<uint32_t>(run(c.v)), c.result);
  EXPECT_EQ(commands(), expected_);
  if (c.result == 0) {
    EXPECT_EQ(front(), f1);
    EXPECT_EQ(back(), b1);
  } else {
    expectNoData();
    EXPECT_EQ(back_, nullptr);
    EXPECT_EQ(backSize_, 0u);
    EXPECT_EQ(statusReads_, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, DuplexEom, ::testing::ValuesIn(eomCases()), CaseName());

// ----- the readiness and read tables ------------------------------------------------------------

enum Stage { AtReady, AtRead };
// Outcomes of a row that are not a code.
constexpr uint32_t kSwitch = 1, kReads = 2, kRepeats = 3, kEndOfFace = 4, kOutside = 5;

struct SenseCase {
  Stage stage;
  uint8_t key, asc, ascq;
  uint32_t gorsk, pask;
  const char* console;  // of a failing row; "" the code alone
  bool isPask = false;
};
void PrintTo(const SenseCase& c, std::ostream* os) {
  *os << (c.stage == AtReady ? "readiness" : "read") << " key " << int(c.key) << " asc " << int(c.asc) << " ascq "
      << int(c.ascq) << (c.isPask ? " pask" : " gorsk");
}

std::vector<SenseCase> senseCases() {
  const SenseCase rows[] = {
      {AtReady, 3, 0x80, 0x13, kSwitch, kSwitch, ""},
      {AtReady, 3, 0x00, 0x01, 0xD0040004, 0xD0040004, "Sense key is 0x03, sense qualifier is 0x01"},
      {AtReady, 3, 0x80, 0x02, 0xD0040005, 0xD0040005, "Sense key is 0x03, sense qualifier is 0x02"},
      {AtReady, 3, 0x80, 0x03, 0xD0040006, 0xD0040006, "Sense key is 0x03, sense qualifier is 0x03"},
      {AtReady, 3, 0x80, 0x07, 0xD0040007, 0xD0040007, "Sense key is 0x03, sense qualifier is 0x07"},
      {AtReady, 3, 0x00, 0x31, 0xD00400A2, kReads, "Sense key is 0x03, sense qualifier is 0x31"},
      {AtReady, 3, 0x00, 0x04, kReads, kReads, ""},
      {AtReady, 4, 0x44, 0x00, 0xD004000D, 0xD004000D, "Sense key is 0x04, sense qualifier is 0x00"},
      {AtReady, 4, 0x00, 0x04, 0xD004000E, 0xD004000E, "Sense key is 0x04, sense qualifier is 0x04"},
      {AtReady, 4, 0x00, 0x06, 0xD004000F, 0xD004000F, "Sense key is 0x04, sense qualifier is 0x06"},
      {AtReady, 4, 0x00, 0x01, kReads, kReads, ""},
      {AtReady, 5, 0x00, 0x09, 0xD0040004, 0xD0040004, "Sense key is 0x05, sense code is 0x00"},
      {AtReady, 5, 0x20, 0x00, 0xD0040011, 0xD0040011, "Sense key is 0x05, sense code is 0x20"},
      {AtReady, 5, 0x24, 0x00, 0xD0040012, 0xD0040012, "Sense key is 0x05, sense code is 0x24"},
      {AtReady, 5, 0x26, 0x00, 0xD0040013, 0xD0040013, "Sense key is 0x05, sense code is 0x26"},
      {AtReady, 5, 0x2C, 0x00, 0xD0040014, 0xD0040014, ""},
      {AtReady, 5, 0x2C, 0x02, 0xD0040016, 0xD0040016, ""},
      {AtReady, 5, 0x2C, 0x01, kReads, kReads, ""},
      {AtReady, 5, 0x3A, 0x00, kReads, kReads, ""},
      {AtReady, 0xB, 0x45, 0x00, 0xD0040017, 0xD0040017, "Sense key is 0x0B, sense code is 0x45"},
      {AtReady, 0xB, 0x48, 0x00, 0xD0040018, 0xD0040018, "Sense key is 0x0B, sense code is 0x48"},
      {AtReady, 0xB, 0x80, 0x01, 0xD0040019, 0xD0040019,
       "Sense key is 0x0B, sense code is 0x80, sense qualifier is 0x01"},
      {AtReady, 0xB, 0x80, 0x03, 0xD0040040, 0xD0040040,
       "Sense key is 0x0B, sense code is 0x80, sense qualifier is 0Xx03"},
      {AtReady, 0xB, 0x80, 0x02, kReads, kReads, ""},
      {AtReady, 0x2, 0x04, 0x01, kOutside, kOutside, ""},
      {AtReady, 0x0, 0x00, 0x00, kOutside, kOutside, ""},
      {AtRead, 3, 0x80, 0x13, kSwitch, kSwitch, ""},
      {AtRead, 3, 0x80, 0x01, 0xD0040004, 0xD0040004, "Checking condition, sense key is 0x03, sense qualifer 0x01"},
      {AtRead, 3, 0x80, 0x02, 0xD0040005, 0xD0040005, "Checking condition, sense key is 0x03, sense qualifer 0x02"},
      {AtRead, 3, 0x80, 0x03, kRepeats, kRepeats, ""},
      {AtRead, 3, 0x80, 0x07, 0xD0040007, 0xD0040007, "Checking condition, sense key is 0x03, sense qualifer is 0x07"},
      {AtRead, 3, 0x00, 0x31, 0xD00400A2, kRepeats, "Checking condition,sense key is 0x03, sense qualifier is 0x31"},
      {AtRead, 4, 0x00, 0x00, 0xD004000D, 0xD004000D, "Checking condition, sense key is 0x04, sense qualifer is 0x00"},
      {AtRead, 4, 0x00, 0x04, 0xD004000E, 0xD004000E, "Checking condition, sense key is 0x04, sense qualifer is 0x04"},
      {AtRead, 4, 0x00, 0x06, 0xD004000F, 0xD004000F, "Checking condition, sense key is 0x04, sense qualifer is 0x06"},
      {AtRead, 4, 0x00, 0x05, kRepeats, kRepeats, ""},
      {AtRead, 5, 0x00, 0x01, 0xD0040004, 0xD0040004, "Checking condition, sense key is 0x05, sense code is 0x00"},
      {AtRead, 5, 0x20, 0x00, 0xD0040011, 0xD0040011, "Checking condition, sense key is 0x05, sense code is 0x20"},
      {AtRead, 5, 0x24, 0x00, 0xD0040012, 0xD0040012, "Checking condition, sense key is 0x05, sense code is 0x24"},
      {AtRead, 5, 0x26, 0x00, 0xD0040013, 0xD0040013, "Checking condition, sense key is 0x05, sense code is 0x26"},
      {AtRead, 5, 0x2C, 0x00, 0xD0040014, 0xD0040014,
       "Checking condition, sense key is 0x05, sense code is 0x2c, sense qualifer is 0x00"},
      {AtRead, 5, 0x2C, 0x02, 0xD0040016, 0xD0040016,
       "Checking condition, sense key is 0x05, sense code is 0x2c, sense qualifer is 0x02"},
      {AtRead, 5, 0x2C, 0x07, kRepeats, kRepeats, ""},
      {AtRead, 0xB, 0x45, 0x00, 0xD0040017, 0xD0040017, "Checking condition, sense key is 0x0B, sense code is 0x45"},
      {AtRead, 0xB, 0x48, 0x00, 0xD0040018, 0xD0040018, "Checking condition, sense key is 0x0B, sense code is 0x48"},
      {AtRead, 0xB, 0x80, 0x01, 0xD0040019, 0xD0040019,
       "Checking condition, sense key is 0x0B, sense code is 0x80, sense qualifer is 0x01"},
      {AtRead, 0xB, 0x80, 0x03, 0xD0040040, 0xD0040040, ""},
      {AtRead, 0xB, 0x81, 0x00, kRepeats, kRepeats, ""},
      {AtRead, 0x6, 0x00, 0x00, kEndOfFace, kEndOfFace, ""},
  };
  std::vector<SenseCase> out;
  for (SenseCase r : rows) {
    r.isPask = false;
    out.push_back(r);
    r.isPask = true;
    out.push_back(r);
  }
  return out;
}

class DuplexSense : public DuplexRead, public ::testing::WithParamInterface<SenseCase> {};

// Every row of the readiness and read tables, for both variants, on the front
// while both faces have data: a failing row gives its code and console line;
// the other rows show their action by what the loop asks next (the back, a
// read, a read again without a readiness check), which a paper jam then ends.
TEST_P(DuplexSense, RowGivesItsCodeOrAction) {
  const SenseCase& r = GetParam();
  const uint32_t want = r.isPask ? r.pask : r.gorsk;
  const Bytes jam = sense(3, 0x80, 0x01);
  const Bytes rowSense = want == kEndOfFace ? sense(r.key, r.asc, r.ascq, false, true) : sense(r.key, r.asc, r.ascq);
  std::vector<Step> steps = {readyGood(F), readChunk(F, chunk(10, 1)), readyGood(B), readChunk(B, chunk(10, 2))};
  if (r.stage == AtReady) {
    steps.push_back(readySense(F, rowSense));
  } else {
    steps.push_back(readyGood(F));
    steps.push_back(readSense(F, rowSense));
  }
  uint32_t result = want;
  switch (want) {
    case kSwitch: steps.push_back(readySense(B, jam)); break;
    case kReads:
    case kRepeats: steps.push_back(readSense(F, jam)); break;
    // The front has ended: the back is next (Pask reads it at once, it was polled).
    case kEndOfFace: steps.push_back(r.isPask ? readSense(B, jam) : readySense(B, jam)); break;
    case kOutside: result = kKRDevErrNotGoodStatus; break;
    default: break;
  }
  if (want <= kEndOfFace) result = kKRDevErrPaperJam;
  script(steps);
  EXPECT_EQ(static_cast<uint32_t>(run(r.isPask ? KRDuplexReadVariant::Pask() : KRDuplexReadVariant::Gorsk())), result);
  EXPECT_EQ(commands(), expected_);
  expectNoData();
  if (want > kOutside && *r.console) {
    EXPECT_TRUE(consoleHas(r.console)) << r.console;
  }
  // The hardware status is read unless the code already names the paper path.
  const bool paperPath = result == 0xD0040004 || result == 0xD0040005 || result == 0xD0040007 || result == 0xD0040008;
  EXPECT_EQ(statusReads_, paperPath ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Tables, DuplexSense, ::testing::ValuesIn(senseCases()),
                         [](const ::testing::TestParamInfo<SenseCase>& i) {
                           const SenseCase& c = i.param;
                           char n[64];
                           std::snprintf(n, sizeof n, "%s_key%X_asc%02X_ascq%02X_%s", c.stage == AtReady ? "ready" : "read",
                                         c.key, c.asc, c.ascq, c.isPask ? "pask" : "gorsk");
                           return std::string(n);
                         });

// ----- the hardware status after a failure -------------------------------------------------------

struct HardwareCase : NamedCase {
  Bytes readySense;
  bool adf = false, doubleFeed = false;
  uint32_t result = 0;
  const char* console = nullptr;
};

std::vector<HardwareCase> hardwareCases() {
  auto make = [](const char* name, Bytes s, bool adf, bool dbl, uint32_t result, const char* console) {
    HardwareCase c;
    c.name = name;
    c.readySense = std::move(s);
    c.adf = adf;
    c.doubleFeed = dbl;
    c.result = result;
    c.console = console;
    return c;
  };
  return {make("no paper, ADF open", sense(3, 0x80, 0x03), true, false, 0xD0040005, "Hardware status is ADF condition"),
          make("no paper, both", sense(3, 0x80, 0x03), true, true, 0xD0040005, "Hardware status is ADF condition"),
          make("no paper, double feed", sense(3, 0x80, 0x03), false, true, 0xD0040007, "Hardware status is multi feed"),
          make("no paper, nothing", sense(3, 0x80, 0x03), false, false, 0xD0040006, nullptr),
          make("invalid command, ADF open", sense(5, 0x20, 0x00), true, false, 0xD0040005,
               "Hardware status is ADF condition"),
          make("a jam stays a jam", sense(3, 0x80, 0x01), true, true, 0xD0040004, nullptr)};
}

class DuplexHardware : public DuplexCases<HardwareCase> {};

// After the mapping, the hardware status names the physical cause: an open
// ADF turns another code into 0xD0040005, a double feed into 0xD0040007.
TEST_P(DuplexHardware, StatusNamesThePhysicalCause) {
  const HardwareCase& c = GetParam();
  adfOpen_ = c.adf;
  doubleFeed_ = c.doubleFeed;
  script({readySense(F, c.readySense)});
  EXPECT_EQ(static_cast<uint32_t>(run(KRDuplexReadVariant::Gorsk())), c.result);
  if (c.console) {
    EXPECT_TRUE(consoleHas(c.console)) << c.console;
  }
  EXPECT_TRUE(consoleHas("Checking error failed"));
  expectNoData();
}

INSTANTIATE_TEST_SUITE_P(Cases, DuplexHardware, ::testing::ValuesIn(hardwareCases()), CaseName());

// ----- one face ----------------------------------------------------------------------------------

class OneFace : public DuplexRead, public ::testing::WithParamInterface<uint8_t> {};

// BUSY while not ready, the chosen face's window, a read-again report that
// drops the block, and the data in the front outputs (the back untouched).
TEST_P(OneFace, ReadsItsWindowIntoTheFrontOutputs) {
  const uint8_t scanFace = GetParam();
  ctl_->GetScanSettings().SCAN_FACE = scanFace;
  back_ = sentinel();
  const uint8_t w = scanFace == 1 ? F : B;
  const Bytes c1 = chunk(65536, 1), c2 = chunk(999, 2);
  script({readyBusy(w), readyBusy(w), readyGood(w), readChunk(w, c1), readyGood(w), readBusy(w), readyGood(w),
          readSense(w, sense(3, 0x80, 0x03)), readEnd(w, c2)});
  ASSERT_EQ(run(KRDuplexReadVariant::Gorsk()), 0);
  EXPECT_EQ(commands(), expected_);
  EXPECT_EQ(front(), cat({c1, c2}));
  EXPECT_EQ(back_, sentinel());
  EXPECT_EQ(backSize_, 7u);
}

INSTANTIATE_TEST_SUITE_P(FrontAndBack, OneFace, ::testing::Values(uint8_t{1}, uint8_t{2}));

struct OneFaceFailCase : NamedCase {
  Step last;
  bool adf = false;
  uint32_t result = 0;
  const char* console = nullptr;
};

std::vector<OneFaceFailCase> oneFaceFailCases() {
  auto make = [](const char* name, Step last, bool adf, uint32_t result, const char* console = nullptr) {
    OneFaceFailCase c;
    c.name = name;
    c.last = std::move(last);
    c.adf = adf;
    c.result = result;
    c.console = console;
    return c;
  };
  return {make("ILI clear", readEnd(F, chunk(10, 3), true, false), false, kKRDevErrNotGoodStatus),
          make("ILI clear, ADF open", readEnd(F, chunk(10, 3), true, false), true, kKRDevErrCoverOpen,
               "Hardware status is ADF condition"),
          make("EOM clear", readEnd(F, chunk(10, 3), false, true), false, kKRDevErrNotGoodStatus),
          make("data not enough", readSense(F, dataNotEnough()), true, kKRDevErrSenseNotEnoughData,
               "Checking condition, sense key is 0x03, sense qualifer is 0x13, simple face")};
}

class OneFaceFails : public DuplexCases<OneFaceFailCase> {};

TEST_P(OneFaceFails, EndReportsThatFailGiveNoData) {
  const OneFaceFailCase& c = GetParam();
  ctl_->GetScanSettings().SCAN_FACE = 1;
  adfOpen_ = c.adf;
  script({readyGood(F), readChunk(F, chunk(100, 1)), readyGood(F), c.last});
  EXPECT_EQ(static_cast<uint32_t>(run(KRDuplexReadVariant::Gorsk())), c.result);
  EXPECT_EQ(commands(), expected_);
  expectNoData();
  if (c.console) {
    EXPECT_TRUE(consoleHas(c.console)) << c.console;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OneFaceFails, ::testing::ValuesIn(oneFaceFailCases()), CaseName());

// A one-face readiness check that ends in CHECK CONDITION fails with its code,
// refined from the scanner's sense.
TEST_F(DuplexRead, OneFaceReadinessCheckConditionIsRefinedFromTheSense) {
  ctl_->GetScanSettings().SCAN_FACE = 1;
  script({{Step::Ready, F, kCheck}});
  answerIn(sense(3, 0x80, 0x03));  // DoCheckReturnError's REQUEST SENSE
  EXPECT_EQ(static_cast<uint32_t>(run(KRDuplexReadVariant::Gorsk())), kKRDevErrNoPaper);
  expectNoData();
  EXPECT_EQ(statusReads_, 1);
}

// ----- the time rules ----------------------------------------------------------------------------

struct LimitCase : NamedCase {
  uint64_t pauseScale = 1;  // the loop pauses 10 ms while a face has no data
  int before = 0;           // not-enough reports before a data chunk (0: no chunk)
  size_t polls = 0;         // readiness checks after the last chunk when it fails
};

std::vector<LimitCase> limitCases() {
  auto make = [](const char* name, uint64_t scale, int before, size_t polls) {
    LimitCase c;
    c.name = name;
    c.pauseScale = scale;
    c.before = before;
    c.polls = polls;
    return c;
  };
  return {make("30 ms a poll: the count decides", 3, 0, 876), make("10 ms a poll: the time decides", 1, 0, 2501),
          make("a chunk starts both again", 3, 700, 876)};
}

class ReadinessLimit : public DuplexCases<LimitCase> {};

// At least 876 readiness checks and 25000 ms since the last progress end the
// page with a paper jam.
TEST_P(ReadinessLimit, FailsWithPaperJam) {
  const LimitCase& c = GetParam();
  pauseScale_ = c.pauseScale;
  std::vector<Step> steps;
  for (int i = 0; i < c.before; ++i) steps.push_back(readyNotEnough(F));
  if (c.before) {
    steps.push_back(readyGood(F));
    steps.push_back(readChunk(F, chunk(10, 1)));
  }
  for (size_t i = 0; i < c.polls; ++i) steps.push_back(readyNotEnough(F));
  script(steps);
  EXPECT_EQ(static_cast<uint32_t>(run(KRDuplexReadVariant::Gorsk())), kKRDevErrPaperJam);
  EXPECT_EQ(count("ready front") + count("ready back"), c.before + (c.before ? 1u : 0u) + c.polls);
  EXPECT_TRUE(consoleHas("Image data not ready in time"));
  expectNoData();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadinessLimit, ::testing::ValuesIn(limitCases()), CaseName());

struct WaitCase : NamedCase {
  uint8_t scanFace = 1;
  Step repeated;
  bool readyEachRound = false;
  uint32_t result = 0;
};

std::vector<WaitCase> waitCases() {
  auto make = [](const char* name, uint8_t face, Step repeated, bool readyEach, uint32_t result) {
    WaitCase c;
    c.name = name;
    c.scanFace = face;
    c.repeated = std::move(repeated);
    c.readyEachRound = readyEach;
    c.result = result;
    return c;
  };
  return {make("busy at readiness", 1, readyBusy(F), false, kKRDevErrNotGoodStatus),
          make("busy at the read", 1, readBusy(F), true, kKRDevErrNotGoodStatus),
          make("read again for ever", 3, readSense(F, sense(3, 0x80, 0x03)), false, kKRDevErrPaperJam)};
}

class WaitLimit : public DuplexCases<WaitCase> {};

// The waits the readiness rule leaves open end after the wait limit without a
// data chunk: 0xD0020005 while the scanner answers BUSY, else 0xD0040004.
TEST_P(WaitLimit, EndsAWaitWithoutProgress) {
  const WaitCase& c = GetParam();
  KRDevCtlSetWaitLimitMsForTest(500);
  ctl_->GetScanSettings().SCAN_FACE = c.scanFace;
  nowStepMs_ = 1;  // every clock reading takes 1 ms: at most 500 rounds
  std::vector<Step> steps;
  if (!c.readyEachRound && c.repeated.kind == Step::Read) steps.push_back(readyGood(F));
  for (int i = 0; i < 600; ++i) {
    if (c.readyEachRound) steps.push_back(readyGood(F));
    steps.push_back(c.repeated);
  }
  script(steps);
  EXPECT_EQ(static_cast<uint32_t>(run(KRDuplexReadVariant::Gorsk())), c.result);
  expectNoData();
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitLimit, ::testing::ValuesIn(waitCases()), CaseName());

// ----- memory and bad input ----------------------------------------------------------------------

class GrowFailure : public DuplexRead, public ::testing::WithParamInterface<int> {};

// A block that cannot grow: the failure code, no data, nothing kept (the leak
// checker sees the rest); a failing first allocation sends nothing.
TEST_P(GrowFailure, FailsAndReleasesEverything) {
  const int failAt = GetParam();  // 1 and 2: the faces' first blocks; 3: the first growth
  int calls = 0;
  KRDuplexReadVariant v = KRDuplexReadVariant::Pask();
  v.growBlock = [&](void* p, size_t n) -> void* { return ++calls == failAt ? nullptr : std::realloc(p, n); };
  script({readyGood(F), readChunk(F, chunk(65536, 1)), readyGood(B), readChunk(B, chunk(65536, 2)), readyGood(F),
          readChunk(F, chunk(10, 3))});
  EXPECT_EQ(static_cast<uint32_t>(run(v)), kKRDevErrGeneral);
  expectNoData();
  EXPECT_EQ(back_, nullptr);
  EXPECT_EQ(backSize_, 0u);
  EXPECT_EQ(commands().size(), failAt < 3 ? 0u : 6u);
}

INSTANTIATE_TEST_SUITE_P(Calls, GrowFailure, ::testing::Values(1, 2, 3));

TEST_F(DuplexRead, RefusesAScanFaceOutsideOneToThree) {
  ctl_->GetScanSettings().SCAN_FACE = 0;
  EXPECT_EQ(static_cast<uint32_t>(run(KRDuplexReadVariant::Gorsk())), kKRDevErrScanFace);
  expectNoData();
  EXPECT_TRUE(commands().empty());
}

}  // namespace
