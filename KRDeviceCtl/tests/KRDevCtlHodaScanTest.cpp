// The family's base controller running a scan job, over the fake bus: the
// window of each page size (and the sizes refused before anything is sent),
// the snap of a measured length, the scan start, the page length, the image
// data of one face with its sense rules, bounds and failure path, the pause
// between pages (its deadlines, without sleeping) and the read cancellation;
// then the image hooks with the real image framework: the option block, the
// crop of a face and the distortion correction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KRDevCtlHodaTestSupport.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevErrorCodes.h"
#include "KRUSBSimSupport.h"

namespace {

using hodatest::Bytes;
using hodatest::commandBlock;
using hodatest::senseReply;
using hodatest::statusBlock;

// The controller with its two seams: the deadline wait records instead of
// sleeping, and the page buffer refuses to grow beyond a limit.
class ScanHoda : public KRDevCtlHoda {
 public:
  // Absolute times in microseconds, in the order the controller asked to wait for them.
  std::vector<uint64_t> deadlines;
  size_t growLimit = SIZE_MAX;

  int DelayUntil(uint64_t deadlineUs) override {
    deadlines.push_back(deadlineUs);
    return 0;
  }
  void* GrowPageBuffer(void* block, size_t size) override {
    // A refusal returns null and leaves the old block alone, as realloc does. The caller still
    // owns that block and has to free it.
    return size > growLimit ? nullptr : KRDevCtlHoda::GrowPageBuffer(block, size);
  }
};

// A sense reply with EOM and ILI as given.
Bytes endSense(uint8_t key, bool eom, bool ili, uint32_t residue = 0) {
  Bytes b = senseReply(key);
  // The flags share byte 2 with the sense key, so they are added with OR to keep the key in the
  // low bits.
  if (eom) b[2] |= 0x40;
  if (ili) b[2] |= 0x20;
  // The residue is a big-endian number in bytes 3 to 6. For 1000 bytes received out of 65536 it is
  // 64536.
  b[3] = residue >> 24, b[4] = residue >> 16, b[5] = residue >> 8, b[6] = residue & 0xFF;
  return b;
}

// `n` bytes of a pattern told apart by `seed`.
Bytes chunk(size_t n, uint8_t seed) {
  Bytes b(n);
  // Seven is odd, so the pattern runs through all 256 values before it repeats. Two chunks with
  // different seeds differ at every index, which makes a dropped, repeated or swapped block show
  // up in a comparison.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// For example, 10624 becomes 00 00 29 80.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

class HodaScan : public hodatest::Hoda {
 protected:
  // The base set-up runs first, then its controller is replaced. The new one gets the driver
  // pointer directly and skips Initialize, so no gamma tables or profile are loaded in these
  // tests.
  void SetUp() override {
    Hoda::SetUp();
    auto c = std::make_unique<ScanHoda>();
    c->m_pobjKRUSBDriver = &usb_;
    // Taken before the move, which leaves c empty. ctl_ owns the object and hoda_ is just a typed
    // view of it.
    hoda_ = c.get();
    ctl_ = std::move(c);
  }

  // A reference to the live record: what a test writes here is what the next hook reads.
  KR_SCAN_SETTINGS& settings() { return ctl_->GetScanSettings(); }

  // The CDBs of the command blocks sent, in order.
  std::vector<Bytes> cdbs() const {
    // A command block is recognised by its 31 bytes and its first byte 0x43. The CDB starts at
    // byte 19 and takes the remaining 12 bytes. A data phase of the same size and first byte would
    // be mistaken for a command.
    std::vector<Bytes> out;
    for (const Bytes& b : sent())
      if (b.size() == 31 && b[0] == 0x43) out.emplace_back(b.begin() + 19, b.end());
    return out;
  }
  // Hides the fixture function of the same name in the base class and works from the CDBs above.
  std::vector<uint8_t> opcodes() const {
    std::vector<uint8_t> ops;
    for (const Bytes& c : cdbs()) ops.push_back(c[0]);
    return ops;
  }
  // The last data-out phase sent.
  Bytes lastData() const {
    // Searches from the end, because commands without a data phase may follow the last data. The
    // copy in s keeps the iterators valid, and an empty result means that no data was sent.
    const auto s = sent();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
      if (!(it->size() == 31 && (*it)[0] == 0x43)) return *it;
    return {};
  }

  // One READ of image data answering `data` with `status`.
  void read(const Bytes& data, uint8_t status = 0) { answerIn(data, statusBlock(status)); }
  // A READ ending CHECK CONDITION with `data`, and the REQUEST SENSE after it.
  void readCheck(const Bytes& data, const Bytes& sense) {
    // The queue order must match the order on the wire: the data with its CHECK CONDITION first,
    // then the sense that the controller asks for.
    read(data, 0x02);
    answerIn(sense);
  }

  struct Page {
    // The start values are ones that no correct call leaves behind, so an output the hook forgot
    // to write is noticed.
    int rc = -1;
    Bytes front;
    unsigned long frontSize = 99, backSize = 99;
    bool frontNull = false, backNull = false;
  };
  Page getPage() {
    // Pointers start as the invalid address 1. The hook has to set them to null itself on failure
    // and for a face it does not deliver.
    char* front = reinterpret_cast<char*>(1);
    char* back = reinterpret_cast<char*>(1);
    Page p;
    p.rc = ctl_->DoGetImageData(&front, &p.frontSize, &back, &p.backSize);
    p.frontNull = front == nullptr;
    p.backNull = back == nullptr;
    if (front) p.front.assign(front, front + p.frontSize);
    // The page buffer passes to the caller, who releases it with free.
    std::free(front);
    return p;
  }

  ScanHoda* hoda_ = nullptr;
};

// ----- the window -----------------------------------------------------------------------------------

TEST_F(HodaScan, WindowOfCodeOneForTheFrontIsTheDocumentedFrame) {
  open();
  settings().SCAN_FACE = 1;
  settings().SCAN_RES_X = 300;
  settings().SCAN_RES_Y = 300;
  settings().PAGES_SIZE_CODE = 1;
  answerOut();
  ASSERT_EQ(ctl_->DoSetWindowInfo(), 0);
  ASSERT_EQ(cdbs().size(), 1u);
  // Byte 8 of SET WINDOW is the length of the data: 0x48 is 72, made of an 8-byte header and one
  // 64-byte descriptor.
  EXPECT_EQ(cdbs()[0], (Bytes{0x24, 0, 0, 0, 0, 0, 0, 0, 0x48, 0, 0, 0}));
  // Sizes are in 1/1200 inch, so 14032 is about 11.69 inches. The resolution pair 0x012C is 300
  // twice. Width and length appear a second time near the end as the paper size and must agree
  // with the first pair.
  const Bytes descriptor = cat({{0x00, 0x00, 0x01, 0x2C, 0x01, 0x2C},
                                Bytes(8, 0),
                                {0x00, 0x00, 0x29, 0x80, 0x00, 0x00, 0x36, 0xD0},  // width 10624, length 14032
                                {0, 0, 0, 0x05, 0x08, 0, 0, 0x00, 0, 0, 0x81, 0x05},
                                Bytes(6, 0),
                                {0xC1, 0x80, 0x01, 0x05, 0, 0, 0x00},
                                Bytes(6, 0),
                                {0xC0, 0x00, 0x00, 0x29, 0x80, 0x00, 0x00, 0x36, 0xD0, 0x00, 0x00}});
  ASSERT_EQ(descriptor.size(), 64u);
  EXPECT_EQ(lastData(), cat({{0, 0, 0, 0, 0, 0, 0, 0x40}, descriptor}));
  EXPECT_TRUE(ctl_->m_bSkipCarrierJudge);  // a fixed size
}

// The length depends on the page code alone, not on the resolution. A custom length is multiplied
// by 1200 and cut off, not rounded: 5.5 gives 6600, and 11.6999 gives 14039.88 and so 14039. The
// width stays 10624 throughout.
TEST_F(HodaScan, WindowLengthOfEveryPageCode) {
  open();
  struct Case {
    uint32_t code;
    double customLength;
    uint32_t length;
    bool fixed;
  };
  const Case cases[] = {
      {1, 0, 14032, true},   {2, 0, 12142, true},     {3, 0, 13200, true},  {4, 0, 16800, true},
      {5, 0, 9921, true},    {7, 0, 8598, true},      {13, 0, 6992, true},  {52, 0, 6992, true},
      {53, 0, 4252, true},   {32769, 0, 16800, false}, {32822, 0, 4252, true}, {32770, 5.5, 6600, true},
      {32770, 11.6999, 14039, true},
  };
  settings().SCAN_FACE = 1;
  // X and Y differ on purpose, so that swapped resolution fields cannot pass.
  settings().SCAN_RES_X = 200;
  settings().SCAN_RES_Y = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " custom " << c.customLength);
    settings().PAGES_SIZE_CODE = c.code;
    settings().CUST_PAGE_LENGTH = c.customLength;
    answerOut();
    ASSERT_EQ(ctl_->DoSetWindowInfo(), 0);
    const Bytes d = lastData();
    ASSERT_EQ(d.size(), 72u);
    // Offsets count from the start of the data, so they are 8 more than the position inside the
    // descriptor.
    EXPECT_EQ(Bytes(d.begin() + 10, d.begin() + 14), (Bytes{0x00, 0xC8, 0x01, 0x90}));  // X 200, Y 400
    EXPECT_EQ(Bytes(d.begin() + 22, d.begin() + 26), be32(10624));
    EXPECT_EQ(Bytes(d.begin() + 26, d.begin() + 30), be32(c.length));
    EXPECT_EQ(Bytes(d.begin() + 62, d.begin() + 66), be32(10624));
    EXPECT_EQ(Bytes(d.begin() + 66, d.begin() + 70), be32(c.length));
    // Of these codes, just 32769 leaves the carrier judgement on, as its length is not fixed
    // beforehand.
    EXPECT_EQ(ctl_->m_bSkipCarrierJudge, c.fixed);
  }
}

TEST_F(HodaScan, WindowGoesToTheFacesOfTheScan) {
  open();
  settings().SCAN_RES_X = settings().SCAN_RES_Y = 300;
  settings().PAGES_SIZE_CODE = 3;
  settings().SCAN_FACE = 2;
  answerOut();
  ASSERT_EQ(ctl_->DoSetWindowInfo(), 0);
  Bytes d = lastData();
  ASSERT_EQ(d.size(), 72u);
  // The first descriptor byte names the window: 0x00 for the front, 0x80 for the back.
  EXPECT_EQ(d[8], 0x80);
  EXPECT_EQ(cdbs().back()[8], 0x48);

  settings().SCAN_FACE = 3;
  answerOut();
  ASSERT_EQ(ctl_->DoSetWindowInfo(), 0);
  d = lastData();
  // Two faces travel in one command: 8 + 2 x 64 = 136 bytes, which is 0x88 in the CDB.
  ASSERT_EQ(d.size(), 136u);
  EXPECT_EQ(cdbs().back()[8], 0x88);
  EXPECT_EQ(d[8], 0x00);
  EXPECT_EQ(d[72], 0x80);
  // Apart from the window byte, both descriptors are the same.
  EXPECT_EQ(Bytes(d.begin() + 9, d.begin() + 72), Bytes(d.begin() + 73, d.end()));

  // No face: nothing goes out.
  const size_t before = transfers().size();
  settings().SCAN_FACE = 0;
  // A face value of 0 is not an error. The hook returns success and sends no window.
  EXPECT_EQ(ctl_->DoSetWindowInfo(), 0);
  EXPECT_EQ(transfers().size(), before);

  // A refused window is returned.
  settings().SCAN_FACE = 1;
  answerOut(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoSetWindowInfo()), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("Setting window failed"));
}

TEST_F(HodaScan, CodesWithoutAWindowAreRefusedBeforeAnythingIsSent) {
  open();
  LOG_MODE = 1;  // the device command log stays empty too
  settings().SCAN_FACE = 3;
  settings().SCAN_RES_X = settings().SCAN_RES_Y = 300;
  // The list holds neighbours of accepted codes, such as 54 beside 53 and 32823 beside 32822. Code
  // 32771 is known to SetSimilarSize but has no window of its own.
  for (uint32_t code : {32771u, 32823u, 32824u, 0u, 6u, 54u, 32768u}) {
    SCOPED_TRACE(code);
    settings().PAGES_SIZE_CODE = code;
    EXPECT_EQ(static_cast<uint32_t>(ctl_->DoSetWindowInfo()), kKRDevErrPageSize);
  }
  EXPECT_TRUE(transfers().empty());
  EXPECT_TRUE(consoleHas("Proper page size"));
}

// Maps a measured length to a standard code and writes both window lengths. Codes 53, 32769 and
// 32771 are replaced; the others keep their code and window, even where a length of 3 inches would
// suit another size.
TEST_F(HodaScan, SetSimilarSizeSnapsToTheStandardSizes) {
  struct Case {
    uint32_t code;
    double inches;
    uint32_t newCode, length;  // length 777: the window is left alone
  };
  // A length has to exceed a bound to get the larger size, so a value equal to the bound falls to
  // the smaller one. For code 53 there are two choices: 2.8 inches is 71.1 mm, which is 16.1 from
  // 55 and 18.9 from 90, so 55 mm wins. Snapped lengths can be one unit below those
  // DoSetWindowInfo sends, for example 14031 against 14032.
  const Case cases[] = {
      {53, 3.0, 53, 4251},        // nearer to 90 mm
      {53, 2.8, 32822, 2598},     // nearer to 55 mm
      {53, 1.0, 32822, 2598},
      {53, 6.0, 53, 4251},
      {32769, 12.5, 4, 16800},
      {32769, 11.968503937007874, 1, 14031},  // the bound itself is not exceeded
      {32769, 11.5, 1, 14031},
      {32769, 11.275590551181102, 3, 13200},
      {32771, 10.4, 3, 13200},
      {32769, 10.393700787401574, 2, 12141},
      {32769, 8.6, 2, 12141},
      {32769, 8.543307086614174, 5, 9921},
      {32771, 7.5, 5, 9921},
      {32769, 7.440944881889765, 7, 8598},
      {32769, 6.2, 7, 8598},
      {32769, 6.10236220472441, 52, 6992},
      {32769, 3.9, 52, 6992},
      {32769, 3.818897637795276, 53, 4251},
      {32771, 2.5, 53, 4251},
      {32769, 2.440944881889764, 32822, 2598},
      {32769, 0.5, 32822, 2598},
      {1, 3.0, 1, 777},
      {32822, 3.0, 32822, 777},
      {32770, 3.0, 32770, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " at " << c.inches << " in");
    settings().PAGES_SIZE_CODE = c.code;
    // The marker 777 is not a length the snap produces, so it shows whether the window was
    // written.
    ctl_->m_stWindowInfo.ulLength = ctl_->m_stWindowInfo.ulPaperLength = 777;
    ctl_->SetSimilarSize(c.inches);
    EXPECT_EQ(settings().PAGES_SIZE_CODE, c.newCode);
    EXPECT_EQ(ctl_->m_stWindowInfo.ulLength, c.length);
    EXPECT_EQ(ctl_->m_stWindowInfo.ulPaperLength, c.length);
  }
}

// ----- scan start and page length ----------------------------------------------------------------------

TEST_F(HodaScan, ScanStartsTheFacesOfTheScan) {
  open();
  // The data lists the window bytes to start, and byte 4 of the CDB is their count.
  const std::pair<uint8_t, Bytes> cases[] = {{1, {0x00}}, {2, {0x80}}, {3, {0x00, 0x80}}};
  for (const auto& [face, data] : cases) {
    SCOPED_TRACE(int(face));
    settings().SCAN_FACE = face;
    answerOut();
    ASSERT_EQ(ctl_->DoStartScan(), 0);
    EXPECT_EQ(cdbs().back(), (Bytes{0x1B, 0, 0, 0, uint8_t(data.size()), 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lastData(), data);
  }
  const size_t before = transfers().size();
  settings().SCAN_FACE = 4;
  // A face value outside 1 to 3 gives success without a command, as with the window.
  EXPECT_EQ(ctl_->DoStartScan(), 0);
  EXPECT_EQ(transfers().size(), before);
  settings().SCAN_FACE = 1;
  // BUSY is not retried at this step; it goes straight back as an error.
  answerOut(statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoStartScan()), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("Scanning front face failed"));
}

Bytes imageInfo(uint32_t lines) {
  // The line count is a big-endian number in bytes 12 to 15 of the 24-byte reply.
  Bytes b(24, 0);
  const Bytes l = be32(lines);
  std::copy(l.begin(), l.end(), b.begin() + 12);
  b[3] = 0x10;  // pixels per line, not looked at
  return b;
}

TEST_F(HodaScan, AutomaticSizesTakeTheImageInformationAndSnapOnTheFirstPage) {
  open();
  settings().SCAN_FACE = 3;
  // The vertical resolution turns lines into inches: 840 / 300 = 2.8, which snaps code 53 to
  // 32822.
  settings().SCAN_RES_Y = 300;
  settings().PAGES_SIZE_CODE = 53;
  KR_IMAGEDATA_INFO info{};
  answerIn(imageInfo(840));  // 2.8 in
  ASSERT_EQ(ctl_->DoAdjustmentAfterPageScan(true, &info), 0);
  // Byte 2 of the READ is 0x80 for the image information, byte 5 is the face and byte 8 the 24
  // bytes wanted. A scan of both faces asks the front.
  EXPECT_EQ(cdbs().back(), (Bytes{0x28, 0, 0x80, 0, 0, 0x00, 0, 0, 0x18, 0, 0, 0}));
  EXPECT_EQ(info.ulLength, 840u);
  EXPECT_TRUE(ctl_->m_bPatchJPEGHeight);
  EXPECT_EQ(settings().PAGES_SIZE_CODE, 32822u);
  EXPECT_EQ(ctl_->m_stWindowInfo.ulLength, 2598u);

  // A later page reads the information again and does not snap.
  ctl_->m_stWindowInfo.ulLength = 1;
  // The code is now 32822 from the snap, and the same kind of information must still be read for
  // it. The window length of 1 shows that a later page leaves the window alone.
  answerIn(imageInfo(3450));
  ASSERT_EQ(ctl_->DoAdjustmentAfterPageScan(false, &info), 0);
  EXPECT_EQ(info.ulLength, 3450u);
  EXPECT_EQ(settings().PAGES_SIZE_CODE, 32822u);
  EXPECT_EQ(ctl_->m_stWindowInfo.ulLength, 1u);

  // The automatic size, scanning the back only: its face is asked.
  settings().SCAN_FACE = 2;
  settings().PAGES_SIZE_CODE = 32769;
  // 3450 / 300 = 11.5 inches, which lies below the bound for the longest size and so gives code 1.
  answerIn(imageInfo(3450));  // 11.5 in
  ASSERT_EQ(ctl_->DoAdjustmentAfterPageScan(true, &info), 0);
  EXPECT_EQ(cdbs().back()[5], 0x80);
  EXPECT_EQ(settings().PAGES_SIZE_CODE, 1u);
  EXPECT_EQ(ctl_->m_stWindowInfo.ulPaperLength, 14031u);

  // A failed read is returned.
  answerIn(imageInfo(1), statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoAdjustmentAfterPageScan(false, &info)), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("Scan back face, and getting image data failed"));
}

TEST_F(HodaScan, FixedSizesTakeThePaperLength) {
  open();
  settings().SCAN_FACE = 1;
  settings().SCAN_RES_Y = 300;
  settings().PAGES_SIZE_CODE = 1;
  ctl_->m_bPatchJPEGHeight = true;  // left over from another job
  // Non-zero start values make sure that the length checked below was written by the call.
  KR_IMAGEDATA_INFO info{7, 8, 9};
  answerIn(Bytes{0, 0, 0, 0, 0x0D, 0xB0, 0, 0});  // 3504 lines
  ASSERT_EQ(ctl_->DoAdjustmentAfterPageScan(true, &info), 0);
  EXPECT_FALSE(ctl_->m_bPatchJPEGHeight);
  // Fixed sizes use another data type, 0x81, with an 8-byte reply. Its line count is in bytes 4 to
  // 7: 0x0DB0 is 3504.
  EXPECT_EQ(cdbs().back(), (Bytes{0x28, 0, 0x81, 0, 0, 0x00, 0, 0, 0x08, 0, 0, 0}));
  EXPECT_EQ(info.ulLength, 3504u);
  // No snap here, although this is the first page: a fixed code stays as the user chose it.
  EXPECT_EQ(settings().PAGES_SIZE_CODE, 1u);

  answerIn(Bytes(8, 0), statusBlock(0x08));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoAdjustmentAfterPageScan(false, &info)), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(consoleHas("Scan front face or double faces, and getting paper length failed"));

  // A face value that names neither 1 nor 3 reads the back.
  settings().SCAN_FACE = 0;
  answerIn(Bytes{0, 0, 0, 0, 0x01, 0x00, 0, 0});
  ASSERT_EQ(ctl_->DoAdjustmentAfterPageScan(false, &info), 0);
  EXPECT_EQ(cdbs().back()[5], 0x80);
  EXPECT_EQ(info.ulLength, 256u);
}

// ----- the image data of one face ----------------------------------------------------------------------

TEST_F(HodaScan, PageEndsWithTheBytesOfTheReadThatReportsTheEndOfMedium) {
  open();
  settings().SCAN_FACE = 1;
  answer(statusBlock(0x08));  // image ready: BUSY twice, then GOOD
  answer(statusBlock(0x08));
  answer();
  // Two full blocks and a short one add up to 2 x 65536 + 1000 = 132072 bytes. The short block
  // arrives with CHECK CONDITION and still belongs to the page.
  const Bytes a = chunk(65536, 1), b = chunk(65536, 2), c = chunk(1000, 3);
  read(a);
  read(b);
  readCheck(c, endSense(0x0, true, true, 64536));
  const Page p = getPage();
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.frontSize, 132072u);
  EXPECT_EQ(p.front, cat({a, b, c}));
  EXPECT_TRUE(p.backNull);
  EXPECT_EQ(p.backSize, 0u);
  // Readiness is asked once for the face, not before each READ. The end is known from the sense:
  // EOM and ILI set together.
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{0xF1, 0xF1, 0xF1, 0x28, 0x28, 0x28, 0x03}));
  EXPECT_EQ(cdbs()[0], (Bytes{0xF1, 0x10, 0x00, 0, 0, 0, 0x01, 0x00, 0x00, 0, 0, 0}));
  EXPECT_EQ(cdbs()[3], (Bytes{0x28, 0, 0x00, 0, 0, 0x00, 0x01, 0x00, 0x00, 0, 0, 0}));
  for (const auto& t : transfers())
    if (t.endpoint & 0x80) {
      EXPECT_LE(t.inLength, 65536u);
    }

  // A back-only scan reads window 0x80 into the front outputs; BUSY on a READ
  // goes back to the readiness check.
  settings().SCAN_FACE = 2;
  const size_t before = cdbs().size();
  answer();
  // An empty BUSY reply adds nothing to the page. The four image commands below show the readiness
  // check and the READ each sent twice.
  read({}, 0x08);
  answer();
  readCheck(c, endSense(0x6, true, true));  // any key but 3, 4, 5 and 0xB ends the face
  const Page q = getPage();
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.front, c);
  const auto all = cdbs();
  EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            (std::vector<Bytes>{{0xF1, 0x10, 0x80, 0, 0, 0, 0x01, 0x00, 0x00, 0, 0, 0},
                                {0x28, 0, 0x00, 0, 0, 0x80, 0x01, 0x00, 0x00, 0, 0, 0},
                                {0xF1, 0x10, 0x80, 0, 0, 0, 0x01, 0x00, 0x00, 0, 0, 0},
                                {0x28, 0, 0x00, 0, 0, 0x80, 0x01, 0x00, 0x00, 0, 0, 0},
                                {0x03, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(HodaScan, ConditionsTheReadGoesOnAfterDropTheBlock) {
  open();
  // With both faces selected the front window is the one read, and the single page lands in the
  // front outputs.
  settings().SCAN_FACE = 3;  // the front is read
  struct Case {
    uint8_t key, asc, ascq;
  };
  // Sense 0x3/0x00/0x03 means no paper when a sheet is loaded, but during a READ it means read
  // again. Codes that are not in the table are treated the same way.
  const Case cases[] = {
      {0x3, 0x00, 0x03},  // read again
      {0x3, 0x80, 0x31},
      {0x3, 0x00, 0x55},  // not in the table
      {0x4, 0x00, 0x05},
      {0x5, 0x2C, 0x01},
      {0xB, 0x80, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.key) << "/" << int(c.asc) << "/" << int(c.ascq));
    const size_t before = cdbs().size();
    answer();
    // The dropped block has its own seed, so if it were kept, the comparison with a and b would
    // fail.
    const Bytes a = chunk(65536, 4), dropped = chunk(65536, 5), b = chunk(300, 6);
    read(a);
    readCheck(dropped, senseReply(c.key, c.asc, c.ascq));
    read(b, 0x02);
    answerIn(endSense(0x0, true, true));
    const Page p = getPage();
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.front, cat({a, b}));
    // Read again at once: no readiness check in between.
    const auto all = cdbs();
    std::vector<uint8_t> ops;
    for (size_t i = before; i < all.size(); ++i) ops.push_back(all[i][0]);
    EXPECT_EQ(ops, (std::vector<uint8_t>{0xF1, 0x28, 0x28, 0x03, 0x28, 0x03}));
  }
}

TEST_F(HodaScan, FailuresReleaseThePageAndNameTheCondition) {
  open();
  settings().SCAN_FACE = 1;
  // Two hardware reports are used: bit 5 of byte 3 for an open cover and bit 0 of byte 6 for a
  // double feed.
  Bytes adfOpen(12, 0), doubleFeed(12, 0);
  adfOpen[3] = 0x20;
  doubleFeed[6] = 0x01;
  struct Case {
    const char* name;
    Bytes sense;
    bool asksStatus;
    Bytes status;  // the hardware status answered
    uint32_t result;
  };
  // The key 3 senses here name the failure by themselves. For the other rows the hardware status
  // is asked too, and what it reports wins over the sense: an invalid field with the cover open
  // becomes CoverOpen. EOM without ILI, or ILI without EOM, counts as a failure and not as an end.
  const Case cases[] = {
      {"jam", senseReply(0x3, 0, 0x01), false, {}, kKRDevErrPaperJam},
      {"cover", senseReply(0x3, 0, 0x02), false, {}, kKRDevErrCoverOpen},
      {"double feed", senseReply(0x3, 0, 0x07), false, {}, kKRDevErrDoubleFeed},
      {"not enough", senseReply(0x3, 0, 0x13), false, {}, kKRDevErrSenseNotEnoughData},
      {"invalid field", senseReply(0x5, 0x24, 0), true, Bytes(12, 0), kKRDevErrInvalidFieldInCDB},
      {"invalid field, cover open", senseReply(0x5, 0x24, 0), true, adfOpen, kKRDevErrCoverOpen},
      {"transfer, double feed", senseReply(0xB, 0x80, 0x01), true, doubleFeed, kKRDevErrDoubleFeed},
      {"fuse", senseReply(0x4, 0, 0x04), true, Bytes(12, 0), kKRDevErrFuseDisconnected},
      {"end without ILI", endSense(0x0, true, false), true, Bytes(12, 0), kKRDevErrNotGoodStatus},
      {"end without ILI, double feed", endSense(0x0, true, false), true, doubleFeed, kKRDevErrDoubleFeed},
      {"ILI without end", endSense(0x0, false, true), true, adfOpen, kKRDevErrCoverOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = cdbs().size();
    answer();
    // One good block is stored before the failure, so there is a partly filled buffer that must be
    // released and not handed out.
    read(chunk(65536, 7));
    readCheck(chunk(65536, 8), c.sense);
    if (c.asksStatus) answerIn(c.status);
    const Page p = getPage();
    EXPECT_EQ(static_cast<uint32_t>(p.rc), c.result);
    EXPECT_TRUE(p.frontNull);
    EXPECT_EQ(p.frontSize, 0u);
    EXPECT_TRUE(p.backNull);
    const auto all = cdbs();
    std::vector<uint8_t> ops;
    for (size_t i = before; i < all.size(); ++i) ops.push_back(all[i][0]);
    std::vector<uint8_t> expected = {0xF1, 0x28, 0x28, 0x03};
    if (c.asksStatus) expected.push_back(0xC2);
    EXPECT_EQ(ops, expected);
  }
}

TEST_F(HodaScan, ReadinessFailureIsMappedThroughTheSense) {
  open();
  settings().SCAN_FACE = 1;
  // CHECK CONDITION on the readiness command ends the wait at once. It is the error mapping that
  // asks for the sense, so exactly two commands go out and no READ.
  answer(statusBlock(0x02));
  answerIn(senseReply(0x3, 0x80, 0x01));  // asked by the error mapping: a jam
  const Page p = getPage();
  EXPECT_EQ(static_cast<uint32_t>(p.rc), kKRDevErrPaperJam);
  EXPECT_TRUE(p.frontNull);
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{0xF1, 0x03}));
  EXPECT_TRUE(consoleHas("Image data is not ready"));
}

TEST_F(HodaScan, ScannerThatStaysBusyEndsAfterTheWaitBound) {
  KRDevCtlSetWaitLimitMsForTest(30);
  open();
  settings().SCAN_FACE = 1;
  // More BUSY answers than the bound lets the loop use (it pauses 1 ms each).
  for (int i = 0; i < 3000; ++i) answer(statusBlock(0x08));
  const Page p = getPage();
  // BUSY brings no sense, so the hardware status is the one thing left to ask. It names no cause
  // here and the general status code stays.
  EXPECT_EQ(static_cast<uint32_t>(p.rc), kKRDevErrNotGoodStatus);
  EXPECT_TRUE(p.frontNull);
  const auto ops = opcodes();
  EXPECT_GT(ops.size(), 2u);
  EXPECT_LT(ops.size(), 3000u);
  EXPECT_EQ(ops.back(), 0xC2);  // the hardware status was asked after the wait
}

TEST_F(HodaScan, ReadsThatOnlyDropBlocksEndAfterTheWaitBound) {
  // A bound of 1 ms ends the loop long before the 5000 queued rounds are used up.
  KRDevCtlSetWaitLimitMsForTest(1);
  open();
  settings().SCAN_FACE = 1;
  answer();
  read(chunk(1000, 9));  // new data: the bound counts from here
  for (int i = 0; i < 5000; ++i) readCheck(chunk(16, 1), senseReply(0x3, 0, 0x03));
  const Page p = getPage();
  EXPECT_EQ(static_cast<uint32_t>(p.rc), kKRDevErrPaperJam);
  EXPECT_TRUE(p.frontNull);
  const auto ops = opcodes();
  // One readiness check, one good READ and 5000 rounds of two commands would be 10002. Fewer means
  // that the bound stopped the loop.
  EXPECT_LT(ops.size(), 10002u);
  EXPECT_EQ(ops.back(), 0x03);  // a jam: no hardware status asked
}

TEST_F(HodaScan, PageBufferThatCannotGrowFailsAndReleasesIt) {
  open();
  settings().SCAN_FACE = 1;
  // The first block of 65536 bytes fits below 100000 and the second does not, so the failure comes
  // with data already held.
  hoda_->growLimit = 100000;
  answer();
  read(chunk(65536, 1));
  read(chunk(65536, 2));  // would need 131072 bytes
  const Page p = getPage();
  EXPECT_EQ(static_cast<uint32_t>(p.rc), kKRDevErrGeneral);
  EXPECT_TRUE(p.frontNull);
  EXPECT_EQ(p.frontSize, 0u);
  // The device is not at fault, so neither sense nor hardware status is asked, and the general
  // code is returned.
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{0xF1, 0x28, 0x28}));  // nothing asked after it
  EXPECT_TRUE(consoleHas("The page buffer cannot grow"));

  // Not even the first buffer.
  hoda_->growLimit = 0;
  const size_t before = transfers().size();
  EXPECT_EQ(static_cast<uint32_t>(getPage().rc), kKRDevErrGeneral);
  // The first buffer is obtained before any command. When that fails, the scanner has seen nothing
  // of this face.
  EXPECT_EQ(transfers().size(), before);
}

// ----- pause between pages and the read cancellation -------------------------------------------------

TEST_F(HodaScan, ScanDelayWaitsForADeadlineAfterThePageStart) {
  struct Case {
    uint32_t code;
    uint16_t dpi;
    bool first;
    uint64_t waitMs;  // 0: no wait
  };
  // The wait depends on the page code, the horizontal resolution and whether this is the first
  // page. Later pages wait just at 150 dpi, and the small sizes listed (13, 52, 53, 32822) do not
  // wait.
  const Case cases[] = {
      {1, 150, true, 5000},  {1, 150, false, 3500}, {1, 200, true, 7000},      {1, 200, false, 0},
      {1, 300, true, 10000}, {1, 300, false, 0},     {32769, 300, true, 10000}, {1, 600, true, 0},
      {1, 240, true, 0},     {13, 150, true, 0},     {52, 300, true, 0},        {53, 200, true, 0},
      {32822, 150, false, 0},
  };
  constexpr uint64_t kStart = 1234567890123;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " dpi " << c.dpi << " first " << c.first);
    hoda_->deadlines.clear();
    settings().PAGES_SIZE_CODE = c.code;
    settings().SCAN_RES_X = c.dpi;
    settings().SCAN_RES_Y = 600;  // the horizontal resolution decides
    uint64_t start = kStart;
    EXPECT_EQ(ctl_->DoScanDelay(c.first, &start), 0);
    if (c.waitMs == 0) {
      EXPECT_EQ(start, kStart);
      EXPECT_TRUE(hoda_->deadlines.empty());
    } else {
      // The deadline is counted from the start of the page, so time already spent on it is part of
      // the wait. It also replaces the start value and becomes the base for the next page: with
      // 5000 ms, kStart grows by 5000000 microseconds.
      EXPECT_EQ(start, kStart + c.waitMs * 1000);
      EXPECT_EQ(hoda_->deadlines, std::vector<uint64_t>{kStart + c.waitMs * 1000});
    }
  }
  EXPECT_TRUE(transfers().empty());
}

TEST_F(HodaScan, ClearDeviceDataBufCancelsTheReadWhenItMust) {
  open();
  const Bytes cancel = {0xF1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    bool discard, stop;
    uint8_t type;
    bool cancels;
  };
  // Discarding cancels even without a stop. Otherwise the stop flag must be set and the hardware
  // type must be one that needs it: 3, 14 and 16 do here, while 1, 2, 10 and 13 do not.
  const Case cases[] = {
      {true, false, 1, true},  {false, false, 16, false}, {false, true, 1, false}, {false, true, 2, false},
      {false, true, 3, true},  {false, true, 10, false},  {false, true, 13, false}, {false, true, 14, true},
      {false, true, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "discard " << c.discard << " stop " << c.stop << " type " << int(c.type));
    controller_.m_ucHardWareType = c.type;
    ctl_->m_bStopScan.store(c.stop);
    const size_t before = cdbs().size();
    // An answer is queued just where a command is expected, so that none is left over for the next
    // case.
    if (c.cancels) answer();
    EXPECT_EQ(ctl_->DoClearDeviceDataBuf(c.discard), 0);
    EXPECT_EQ(cdbs().size(), before + (c.cancels ? 1 : 0));
    if (c.cancels) {
      EXPECT_EQ(cdbs().back(), cancel);
    }
  }
  // The cancellation's own failure is the result.
  answer(statusBlock(0x02));
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoClearDeviceDataBuf(true)), kKRDevErrNotGoodStatus);
}

TEST_F(HodaScan, StartRunsTheScanThread) {
  // The device is not open: the thread's preparation fails at its first command.
  settings().SCAN_FACE = 1;
  settings().SCAN_RES_X = settings().SCAN_RES_Y = 300;
  settings().PAGES_SIZE_CODE = 1;
  ASSERT_EQ(ctl_->Start(), 0);
  // The recorded calls are read after the thread has ended, so the test does not race with it.
  ASSERT_TRUE(ctl_->WaitForScanThreadEnd(20000));
  const auto errors = controller_.callsOf("occurScanError");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].args[0].toULongLong(), kKRDevErrNotOpened);
  // The error callback runs on the scan thread and not on the caller's, which its receiver has to
  // allow for.
  EXPECT_NE(errors[0].thread, std::this_thread::get_id());
}

// ----- the image hooks ----------------------------------------------------------------------------

TEST_F(HodaScan, OptionBlockGivesThePageSizeInPixels) {
  struct Case {
    uint32_t code;
    uint16_t xRes, yRes;
    bool imageInfo;
    uint32_t infoLength;
    double customWidth;
    uint8_t known;
    uint32_t width, length;
  };
  // Sizes are cut to whole pixels: 90 mm at 300 dpi is 1062.99 and gives 1062, and 55 mm gives
  // 649. When the image information was read, its line count replaces the length and marks it as
  // known. A zero width or length means that the page code gives none, and an unknown code such as
  // 6 still gets a block.
  const Case cases[] = {
      {1, 300, 300, false, 0, 0, 0, 2480, 0},
      {32822, 300, 300, false, 0, 0, 1, 1062, 649},
      {32822, 300, 200, true, 1234, 0, 1, 1062, 1234},
      {53, 200, 300, true, 2598, 0, 1, 433, 2598},
      {3, 200, 200, false, 0, 0, 0, 1700, 0},
      {4, 150, 150, false, 0, 0, 0, 1275, 0},
      {2, 300, 300, false, 0, 0, 0, 2149, 0},
      {52, 300, 300, false, 0, 0, 0, 1181, 0},
      {32769, 300, 300, true, 3300, 0, 1, 0, 3300},
      {32771, 300, 300, false, 0, 0, 0, 0, 0},
      {32770, 300, 300, false, 0, 8.0, 0, 2400, 0},
      {32823, 100, 100, false, 0, 0, 0, 1653, 0},
      {32824, 200, 200, false, 0, 0, 0, 3400, 0},
      {6, 300, 300, false, 0, 0, 0, 0, 0},
  };
  ctl_->m_stOffset = {-5, 3, 300, 10};
  ctl_->m_stHoseiParams.slFrontB = 11234;
  ctl_->m_stHoseiParams.slBackG = -7;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " at " << c.xRes << " x " << c.yRes);
    settings().PAGES_SIZE_CODE = c.code;
    settings().CUST_PAGE_WIDTH = c.customWidth;
    // The resolutions come from the window record and not from the settings, so the test fills the
    // window.
    ctl_->m_stWindowInfo.uiXRes = c.xRes;
    ctl_->m_stWindowInfo.uiYRes = c.yRes;
    ctl_->m_bPatchJPEGHeight = c.imageInfo;
    KR_SCAN_IMAGE page;
    page.stImageDataInfo = {1, 2, c.infoLength};
    void* block = reinterpret_cast<void*>(1);
    ASSERT_EQ(ctl_->DoPrepareOptionImageProcessParams(&page, &block), 0);
    ASSERT_NE(block, nullptr);
    const auto* o = static_cast<const KRHoda_OPTION_PARAMS*>(block);
    EXPECT_EQ(o->bLengthKnown, c.known);
    EXPECT_EQ(o->ulImageWidth, c.width);
    EXPECT_EQ(o->ulImageLength, c.length);
    EXPECT_EQ(o->stOffset.scOffsetFront, -5);
    EXPECT_EQ(o->stOffset.uiPositionOffsetFront, 300);
    EXPECT_EQ(o->stHoseiParams.slFrontB, 11234);
    EXPECT_EQ(o->stHoseiParams.slBackG, -7);
    // The block is handed to the caller, who releases it with free. Offsets and correction values
    // are copied into it.
    std::free(block);
  }
}

// A decoded test page and its description, released at the end.
struct Face {
  KRIMG* img = nullptr;
  ImageDescriptionHandle desc = nullptr;
  Face(uint32_t width, uint32_t height, uint32_t dpi) {
    const std::vector<uint8_t> jpeg = kr::test::KRDocumentPageJpeg(width, height, dpi);
    // EXPECT is used because gtest does not allow ASSERT in a constructor. The tests check img
    // themselves before they use it.
    EXPECT_EQ(KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &desc, &img, static_cast<int32_t>(dpi)),
              0);
  }
  ~Face() {
    // Releases whatever image the face holds at that moment, because the hooks may have put a new
    // one in img.
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
  // A copy would release the same image and description a second time.
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

KR_IMAGE_PARAMS pageParams(uint16_t res, void* option, uint8_t colour = 1) {
  KR_IMAGE_PARAMS p{};
  p.usResX = p.usResY = res;
  p.ucColorMode = colour;
  // The option block is borrowed and must live as long as the parameters are used.
  p.pOption = option;
  return p;
}

// The crop follows the option block, the carrier flag and the fixed-size flag. The expected
// picture is made by calling the framework with the rectangle written out by hand, so the test
// checks the choice of rectangle and not the cropping itself.
TEST_F(HodaScan, PreProcessCropsTheFaceToItsPageSize) {
  struct Case {
    const char* name;
    bool carrier, fixed;
    uint32_t width, length;
    uint8_t known;
    KrSvcRect rect;  // the crop the face must get (top, left, bottom, right)
  };
  // A face of 1000 x 1400 pixels at 100 dpi.
  const Case cases[] = {
      // 220 mm = 866 -> 864 wide, centred; 335 mm = 1318 -> 1312 long.
      {"carrier sheet", true, true, 0, 0, 0, {0, 68, 1312, 932}},
      {"fixed width, no length", false, true, 826, 0, 0, {0, 87, 1400, 913}},
      {"fixed, both known", false, true, 354, 216, 1, {0, 323, 216, 677}},
      {"fixed, length not rounded", false, true, 354, 219, 0, {0, 323, 219, 677}},
      // Automatic: the 1.1 mm overrun (4 lines) goes, then down to a multiple of 8.
      {"automatic, length known", false, false, 0, 1310, 1, {0, 0, 1304, 1000}},
      {"wider than the face", false, true, 1200, 700, 0, {0, 0, 700, 1000}},
  };
  // A fixed width is centred: (1000 - 354) / 2 = 323, so the crop runs from 323 to 677. A missing
  // length keeps the full 1400 lines, and a width beyond the face is limited to its 1000 pixels.
  // Just the carrier and automatic rows round down to a multiple of 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Face face(1000, 1400, 100);
    // A second, identical face is decoded for the reference, since the first one is changed by the
    // hook.
    Face expected(1000, 1400, 100);
    ASSERT_NE(face.img, nullptr);
    KRHoda_OPTION_PARAMS option{};
    option.ulImageWidth = c.width;
    option.ulImageLength = c.length;
    option.bLengthKnown = c.known;
    ctl_->m_bCarrierSheet = c.carrier;
    ctl_->m_bSkipCarrierJudge = c.fixed;
    KR_IMAGE_PARAMS params = pageParams(100, &option);
    ASSERT_EQ(ctl_->DoSingleFacePreProcess(&face.img, face.desc, true, &params), 0);
    KRIMG* want = nullptr;
    ASSERT_EQ(KrSvcAutoSize(expected.img, expected.desc, c.rect, true, &want), 0);
    EXPECT_EQ(face.img->ulWidth, want->ulWidth);
    EXPECT_EQ(face.img->ulHeight, want->ulHeight);
    // The description has to follow the new size, or later steps would work with the old
    // dimensions.
    EXPECT_EQ((*face.desc)->width, static_cast<int16_t>(c.rect.right - c.rect.left));
    EXPECT_EQ((*face.desc)->height, static_cast<int16_t>(c.rect.bottom - c.rect.top));
    ASSERT_EQ(face.img->ulDataSize, want->ulDataSize);
    EXPECT_EQ(std::memcmp(face.img->pucData, want->pucData, want->ulDataSize), 0);
    KrSvcDisposeKRIMG(want);
  }
  ctl_->m_bCarrierSheet = false;

  // No option block: the face stays as it is.
  Face face(200, 300, 100);
  KRIMG* before = face.img;
  KR_IMAGE_PARAMS params = pageParams(100, nullptr);
  EXPECT_EQ(ctl_->DoSingleFacePreProcess(&face.img, face.desc, true, &params), 0);
  // The same pointer shows that no new image was made.
  EXPECT_EQ(face.img, before);
  EXPECT_EQ(face.img->ulWidth, 200u);

  // The framework refusing the crop keeps the face and gives its code.
  KRHoda_OPTION_PARAMS option{};
  option.ulImageWidth = 100;
  option.ulImageLength = 50;
  params = pageParams(100, &option);
  (*face.desc)->width = 0;  // a description the crop refuses
  (*face.desc)->height = 0;
  // The framework's 16-bit code is widened without its sign, so a negative one comes back as a
  // positive int and does not look like a device code.
  EXPECT_EQ(ctl_->DoSingleFacePreProcess(&face.img, face.desc, true, &params),
            static_cast<int>(static_cast<uint16_t>(kKrSvcErrParam)));
  EXPECT_EQ(face.img, before);
  EXPECT_TRUE(consoleHas("AutoSize failed"));
}

TEST_F(HodaScan, DistortionCorrectionOfTheJobAndItsFaces) {
  Face face(400, 300, 100);
  ASSERT_NE(face.img, nullptr);
  const std::vector<uint8_t> original(face.img->pucData, face.img->pucData + face.img->ulDataSize);
  KRHoda_OPTION_PARAMS option{};
  option.stHoseiParams.slFrontA = 500;  // 5 % wider across, the front only
  option.stOffset = {0, 0, 0, 0};
  // The parameters point at option, so later changes to option take effect at the next
  // DoStartImageProcessing.
  KR_IMAGE_PARAMS params = pageParams(100, &option);
  ASSERT_EQ(ctl_->DoStartImageProcessing(face.desc, &params), 0);
  EXPECT_NE(ctl_->m_ulDistortionHandle, 0u);

  // The back has no correction: an equal copy; the front is corrected.
  KRIMG* before = face.img;
  ASSERT_EQ(ctl_->DoDistortion(&face.img, face.desc, false), 0);
  // Even without a correction the hook puts a new image in place, so a caller may not keep the old
  // pointer.
  EXPECT_NE(face.img, before);
  EXPECT_EQ(std::vector<uint8_t>(face.img->pucData, face.img->pucData + face.img->ulDataSize), original);
  // The input here is the copy just made, which equals the original, so any difference comes from
  // the front correction.
  ASSERT_EQ(ctl_->DoDistortion(&face.img, face.desc, true), 0);
  EXPECT_NE(std::vector<uint8_t>(face.img->pucData, face.img->pucData + face.img->ulDataSize), original);

  // A correction the framework refuses: 0xD0040029, and the previous one is gone.
  option.stHoseiParams.slFrontA = 3000;
  EXPECT_EQ(static_cast<uint32_t>(ctl_->DoStartImageProcessing(face.desc, &params)), kKRDevErrDistortionInit);
  EXPECT_TRUE(consoleHas("The QDDistInit() function returns an error"));
  before = face.img;
  // After the refused set-up there is no correction in place, and the call fails instead of using
  // the earlier 5 %.
  EXPECT_EQ(ctl_->DoDistortion(&face.img, face.desc, true), static_cast<int>(static_cast<uint16_t>(kKrSvcErrParam)));
  EXPECT_EQ(face.img, before);
  EXPECT_TRUE(consoleHas("Distortion failed"));

  // The end of the job clears a correction too.
  option.stHoseiParams.slFrontA = 0;
  // A correction of zero is still a valid set-up: faces pass until the end of the job clears it.
  ASSERT_EQ(ctl_->DoStartImageProcessing(face.desc, &params), 0);
  ASSERT_EQ(ctl_->DoDistortion(&face.img, face.desc, true), 0);
  ctl_->DoFinishImageProcessing();
  EXPECT_NE(ctl_->DoDistortion(&face.img, face.desc, true), 0);
}

TEST_F(HodaScan, CarrierSheetSizeIsLegalPaper) {
  for (uint32_t code : {1u, 3u, 4u, 32769u, 32771u}) {
    settings().PAGES_SIZE_CODE = code;
    // Just code 4 counts, whose window of 16800 units is 14 inches long. The length passed in is
    // the same for each code and does not make the others match.
    EXPECT_EQ(ctl_->IsA3CarrierSheetSize(20000), code == 4) << code;
  }
}

// ----- one page from the simulated scanner ------------------------------------------------------------

TEST(HodaScanSim, OnePageStreamedBySheetFedScanner) {
  // Declared first and so destroyed last: the trace log is still running while the controller, the
  // driver and the simulator are taken down.
  struct TraceRing {
    TraceRing() { InitLog(); }
    ~TraceRing() { TerminateLog(); }
  } ring;
  // A page of real text as the front face's JPEG, streamed in 16 KiB chunks,
  // each after two BUSY answers, with a read-again report in the second chunk.
  const std::vector<uint8_t> jpeg = kr::test::KRDocumentPageJpeg(1240, 1754, 150);
  const std::filesystem::path file = kr::test::freshDir("hodasim") / "front.jpg";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                               static_cast<std::streamsize>(jpeg.size()));
  // More than three chunks, so the read-again report in the second one falls in the middle of the
  // page.
  ASSERT_GT(jpeg.size(), 3u * 16384);
  kr::test::KRUSBSim sim;
  // The location given here has to match the one set on the driver below, as that is how the
  // device is found.
  ASSERT_TRUE(sim.start("hoda-page", {"--product", std::to_string(kKRProductIdHodanrevix3M), "--location", "0x14800000"}));
  ASSERT_TRUE(sim.control("set face front jpeg " + file.string()));
  ASSERT_TRUE(sim.control("set stream on chunk=16K waits=2"));
  ASSERT_TRUE(sim.control("set streamfault front 2 readagain"));
  ASSERT_TRUE(sim.control("set paper 1"));
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 1;
  // Set before Initialize, which loads the gamma tables and the profile from this bundle.
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());

  KRUSBDriver usb;
  usb.m_ulLocationID = 0x14800000;
  usb.m_usProductID = kKRProductIdHodanrevix3M;
  KRDevCtlHoda ctl;
  ASSERT_EQ(ctl.Initialize(&usb), 0);
  ASSERT_EQ(ctl.CreateDevice(), 0);
  KR_SCAN_SETTINGS& s = ctl.GetScanSettings();
  s.SCAN_FACE = 1;
  s.SCAN_RES_X = s.SCAN_RES_Y = 150;
  s.PAGES_SIZE_CODE = 1;
  // The order matches a real job: settings, preparation, paper, scan start, then the data. The
  // length can be asked after the page has been read.
  ASSERT_EQ(ctl.ScanPrepare(), 0);
  bool first = true, end = false;
  ASSERT_EQ(ctl.DoLoadPaper(&first, &end), 0);
  ASSERT_EQ(ctl.DoStartScan(), 0);
  char* front = nullptr;
  char* back = nullptr;
  unsigned long frontSize = 0, backSize = 0;
  ASSERT_EQ(ctl.DoGetImageData(&front, &frontSize, &back, &backSize), 0);
  // An exact match means that the block refused in the second chunk was read again without a gap
  // or a repeat.
  EXPECT_EQ(std::vector<uint8_t>(front, front + frontSize), jpeg);
  EXPECT_EQ(back, nullptr);
  std::free(front);
  KR_IMAGEDATA_INFO info{};
  ASSERT_EQ(ctl.DoAdjustmentAfterPageScan(true, &info), 0);
  EXPECT_EQ(info.ulLength, 1754u);
  // The hopper is empty now: the next load ends the batch.
  ASSERT_EQ(ctl.DoLoadPaper(&first, &end), 0);
  EXPECT_TRUE(end);
  // Neither discard nor stop is set, so no cancellation is sent.
  EXPECT_EQ(ctl.DoClearDeviceDataBuf(false), 0);

  // The scanner answered BUSY, asked for a read again and ended the face
  // with EOM and ILI; every READ asked for 64 KiB.
  bool busy = false, readAgain = false, endOfMedium = false;
  for (const std::string& line : sim.frameLog()) {
    // The third CDB byte is 00 for image data. The reads for image information and paper length
    // have 80 or 81 there and are left out.
    if (line.find(" command op=0x28 name=READ cdb=280000") == std::string::npos) continue;  // image data
    // The length bytes 01 00 00 ask for 65536 bytes, although the scanner sends smaller chunks.
    EXPECT_NE(line.find(" cdb=280000000000010000"), std::string::npos) << line;
    busy |= line.find("status=0x08") != std::string::npos;
    // This sense has key 3 with 0x80/0x03, the simulator's read-again report. The one below has
    // 0x60 in byte 2, which is EOM and ILI with key 0.
    readAgain |= line.find("sense=700003000000000a000000008003") != std::string::npos;
    endOfMedium |= line.find("sense=f00060") != std::string::npos;
  }
  EXPECT_TRUE(busy);
  EXPECT_TRUE(readAgain);
  EXPECT_TRUE(endOfMedium);
  EXPECT_EQ(ctl.ReleaseDevice(), 0);
}

}  // namespace
