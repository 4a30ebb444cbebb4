// The PDF writer: PDF_Start's free names and refusals; image pages of JPEG
// and black-and-white faces, with their one-page copies, read back with qpdf
// (page size, the JPEG kept byte for byte, the creator with the model's
// comment); the disk and size limits against an injected free-space source;
// the large-file pause of the feeder through a scripted controller's scan
// mutex; bad input; the start-up disk test and the controller's PDF end.
#include <gtest/gtest.h>

#include <pthread.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QImage>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonPaths.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRLog.h"
#include "KRPDFWriter.h"
#include "KRPDFWriterTestSeam.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KrImgFixtures.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
namespace fx = kr::img::fixtures;
using namespace std::chrono_literals;
using kr::test::KRDevCtlScriptedModel;

// The value lies above the largest int, so the cast makes it negative, matching the signed results
// it is compared with.
constexpr int kGeneral = static_cast<int>(0xF0000001u);
constexpr int kQuality = 512;
constexpr uint64_t kGiB = 1073741824;
// Half of kGiB: a file reaches the large-file step long before the size limit refuses a page.
constexpr uint64_t kLargeFile = 536870912;
// Of the four option bytes, byte 0 makes the job searchable, byte 2 reserves for one page instead
// of for each page of the file, and byte 3 adds a fixed extra reserve; the threshold test below
// goes through these combinations.
constexpr uint8_t kNoOptions[4] = {0, 0, 0, 0};
constexpr uint8_t kSearchable[4] = {1, 0, 0, 0};

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }
QUrl fileURL(const fs::path& p) { return QUrl::fromLocalFile(qpath(p)); }
// Gives a folder one spelling, so that "/x/out/" and "/x/./out" find the same entry in volumes_.
// The loop stops at one character to keep a lone "/". No disk access takes place, so links are not
// resolved.
std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A small text page (60 x 40 mm at 100 dpi), rendered once.
const QImage& smallPage() {
  static const QImage page = fx::textPage(100, 4, 10, 60, 40);
  return page;
}

// The bytes the image framework makes of `page` at kQuality.
std::string compressed(const QImage& page, int dpi) {
  KRIMG* img = fx::toKrimg(page, dpi);
  ImageDescriptionHandle desc = fx::descriptionFor(img);
  KrSvcHandle data = nullptr;
  EXPECT_EQ(KrSvcCompressJPEG(img, desc, kQuality, 0, &data), 0);
  // The length comes from the description, read after the compression, because the handle is used
  // here as plain bytes without a size. A null handle gives an empty string.
  std::string out = data ? std::string(*data, static_cast<size_t>((*desc)->dataSize)) : std::string();
  KrSvcDisposeHandle(data);
  KrSvcDisposeHandle(desc);
  KrSvcDisposeKRIMG(img);
  return out;
}

// One processed face as the page pipeline hands it over.
class Face {
 public:
  // A JPEG face (type 0) of `page`.
  Face(const QImage& page, int dpi) {
    face_.uiImageType = 0;
    // The face owns this image until PDF_AddImage disposes it and sets the pointer to null; the
    // destructor works on whatever pointer is left.
    face_.theKRIMG = fx::toKrimg(page, dpi);
    face_.hDesc = fx::descriptionFor(face_.theKRIMG);
    face_.bFront = true;
  }
  // A black-and-white face (type 2): 1 bit per pixel, MSB first, 1 black.
  Face(const QImage& page, int dpi, bool) {
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    const uint32_t w = static_cast<uint32_t>(grey.width()), h = static_cast<uint32_t>(grey.height());
    // Rounds up to whole bytes: a width of 10 pixels gives (10 + 7) / 8 = 2 bytes per row, the
    // last 6 bits unused and left at 0.
    const uint32_t rowBytes = (w + 7) / 8;
    bits_.assign(static_cast<size_t>(rowBytes) * h, 0);
    // Grey values below 128 become black. Pixel x = 10 sets bit 0x80 >> 2 = 0x20 in byte 1 of its
    // row; the buffer starts as zeros, so white pixels need no write.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (grey.constScanLine(static_cast<int>(y))[x] < 128) bits_[y * rowBytes + x / 8] |= uint8_t(0x80u >> (x % 8));
    // The record points into bits_, so that vector must not be resized from here on, and a copied
    // Face would point into the other one's buffer.
    bitmap_ = KRIMG{bits_.data(), 1, w, h, rowBytes, rowBytes * h, 1, 0, uint32_t(dpi), uint32_t(dpi)};
    face_.uiImageType = 2;
    face_.theKRIMG = &bitmap_;
    face_.hDesc = fx::descriptionFor(&bitmap_);
    face_.bFront = true;
  }
  // The black-and-white record is a member and not an image made by the framework, so it must not
  // be disposed; its description came from descriptionFor like the other kind's and is disposed
  // for both.
  ~Face() {
    if (face_.theKRIMG != &bitmap_) KrSvcDisposeKRIMG(face_.theKRIMG);
    KrSvcDisposeHandle(face_.hDesc);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // Writable on purpose of use: tests change the image type through it, and PDF_AddImage changes
  // the image pointer and the description behind it.
  KR_FACE_COMPRESS* get() { return &face_; }
  const KRIMG& bitmap() const { return bitmap_; }

 private:
  KR_FACE_COMPRESS face_{};
  KRIMG bitmap_{};
  std::vector<uint8_t> bits_;
};

// What a PDF file holds, read with qpdf: its pages, the first page's media
// box and image, and the creator.
struct PdfFacts {
  int pages = 0;
  double width = 0;
  double height = 0;
  std::string creator;
  std::string filter;
  int bitsPerComponent = 0;
  std::string colourSpace;
  std::string imageBytes;  // the image stream as stored
};

// qpdf throws on a file it cannot open or parse, which fails the calling test. A file without
// pages returns early with sizes of 0, and a first page without an image leaves the image fields
// empty.
PdfFacts readPdf(const fs::path& file) {
  PdfFacts f;
  QPDF pdf;
  pdf.processFile(file.c_str());
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (info.isDictionary() && info.hasKey("/Creator")) f.creator = info.getKey("/Creator").getUTF8Value();
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  f.pages = static_cast<int>(pages.size());
  if (pages.empty()) return f;
  QPDFObjectHandle box = pages[0].getMediaBox();
  // The box lists left, bottom, right and top, so the width is item 2 less item 0 and the height
  // item 3 less item 1; a box that does not start at 0 is measured correctly too.
  f.width = box.getArrayItem(2).getNumericValue() - box.getArrayItem(0).getNumericValue();
  f.height = box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue();
  std::map<std::string, QPDFObjectHandle> images = pages[0].getImages();
  if (images.empty()) return f;
  QPDFObjectHandle image = images.begin()->second;
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle filter = dict.getKey("/Filter");
  // A PDF filter entry may be a single name or an array of names; of an array the first is taken,
  // the one a reader applies first.
  if (filter.isName()) f.filter = filter.getName();
  if (filter.isArray() && filter.getArrayNItems() > 0) f.filter = filter.getArrayItem(0).getName();
  if (dict.getKey("/BitsPerComponent").isInteger()) f.bitsPerComponent = dict.getKey("/BitsPerComponent").getIntValueAsInt();
  f.colourSpace = dict.getKey("/ColorSpace").unparseResolved();
  // Raw data has not been through the filter, which is what lets a test compare the stored JPEG
  // with the compressed face.
  std::shared_ptr<Buffer> raw = image.getRawStreamData();
  f.imageBytes.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  return f;
}

// Whether a trace record of `function` carries `text` (WriteLog quotes both).
bool traced(const std::string& function, const std::string& text) {
  bool found = false;
  kr::log::forEachRecord(kr::log::ringBuffer(), [&](const uint8_t* r, uint16_t, uint16_t) {
    const std::vector<uint8_t> rec = kr::log::copyRecord(kr::log::ringBuffer(), r);
    // Built from the whole byte range, so a zero byte inside the record does not cut the search
    // short.
    const std::string line(rec.begin(), rec.end());
    // Both texts must be in the same record, and the quotes are part of the search, so a text that
    // is merely a piece of a longer one does not match.
    if (line.find('"' + function + '"') != std::string::npos && line.find('"' + text + '"') != std::string::npos)
      found = true;
  });
  return found;
}

// A thread that holds a mutex, as the feeder holds the scan mutex, until released.
class MutexHolder {
 public:
  explicit MutexHolder(pthread_mutex_t* mutex)
      : thread_([this, mutex] {
          // Locking and unlocking happen on this one thread, because a pthread mutex must be
          // unlocked by the thread that locked it.
          pthread_mutex_lock(mutex);
          locked_.set_value();
          released_.wait();
          pthread_mutex_unlock(mutex);
        }) {
    // The constructor returns only after the thread owns the mutex, so a writer started afterwards
    // is sure to find it held.
    lockedFuture_.wait();
  }
  ~MutexHolder() { release(); }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;
  void release() {
    // After the first release the thread is no longer joinable. Without this check the destructor
    // would set the promise a second time after an explicit release, and that throws.
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> locked_;
  std::future<void> lockedFuture_ = locked_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  // Must stay the last member: members are initialised in the order of declaration, and the thread
  // uses the promises and futures above as soon as it starts.
  std::thread thread_;
};

// Makes sc_ and the scripted model_ the process's scan controller and active device, and answers
// free-space questions from volumes_. A test brings a limit about by listing a folder with
// setVolume and then adding a page; a folder that is not listed is measured on the real file
// system.
class PDFWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLog();
    dwTrcOnOffFlg = kKRTraceSwitchDefault;
    g_pScanController = &sc_;
    g_pScanControllerDevice = &sc_;
    sc_.setHardwareType(kKRHardwareTypeEdition);
    model_.SetDeviceType(kKRHardwareTypeEdition);
    sc_.m_DeviceCtl = &model_;
    g_pobjActiveDeviceCtl = &model_;
    // The scan mutex Initialize would make; the controller frees it.
    auto* mutex = new pthread_mutex_t;
    pthread_mutex_init(mutex, nullptr);
    model_.m_pScanThreadMutex = mutex;

    temp_ = kr::test::freshDir("Mavlorin");
    results_ = kr::test::freshDir("ResultFiles");
    out_ = kr::test::freshDir("out");
    // The path is normalised as in setVolume, otherwise a trailing slash would miss the entry. For
    // a listed folder the free bytes and the volume number are filled in even when its status is
    // an error.
    KRPDFWriterSetVolumeSourceForTest([this](const std::string& path, uint64_t* freeBytes, uint64_t* volumeID) {
      const auto it = volumes_.find(normal(path));
      if (it == volumes_.end()) return kKRVolumeSourceFileSystem;
      *freeBytes = it->second.freeBytes;
      *volumeID = it->second.volumeID;
      return it->second.status;
    });
  }
  void TearDown() override {
    // The source captures this fixture, so it has to be replaced before the fixture is destroyed.
    KRPDFWriterSetVolumeSourceForTest({});
    // Some tests shorten the wait bound; the setting is global and would otherwise reach the next
    // test.
    KRDevCtlSetWaitLimitMsForTest(0);
    LOG_MODE = 0;
    // Both pointers lead to model_, a member that goes away with the fixture.
    g_pobjActiveDeviceCtl = nullptr;
    sc_.m_DeviceCtl = nullptr;
    TerminateLog();
  }

  // The answer for one folder. A status other than 0 stands for a volume that cannot be read, and
  // equal volume numbers tell the writer that two folders share their free space.
  struct Volume {
    int status = 0;
    uint64_t freeBytes = 0;
    uint64_t volumeID = 0;
  };
  // A second call for the same folder replaces the first, which the case loops use to change the
  // free space between pages.
  void setVolume(const fs::path& folder, uint64_t freeBytes, uint64_t volumeID, int status = 0) {
    volumes_[normal(folder)] = Volume{status, freeBytes, volumeID};
  }

  // Opens out_/name with PDF_Start.
  KrSvcPDFDocRef start(const std::string& name = "job.pdf") {
    // The URL is local, so a name that PDF_Start numbered is not seen by the caller; tests that
    // check the name call PDF_Start themselves.
    QUrl url = fileURL(out_ / name);
    KrSvcPDFDocRef doc = nullptr;
    EXPECT_EQ(PDF_Start(&url, &doc), 0);
    return doc;
  }
  // Adds `face` with the fixture's temporary folder (the compressed-byte
  // total starts at 0 for every call).
  int add(KrSvcPDFDocRef doc, Face& face, uint64_t* similar, uint32_t scanFileSize = 0, QUrl* onePage = nullptr,
          const uint8_t* options = kNoOptions, int pageCount = 1) {
    // Made anew for each call because PDF_AddImage empties the folder URL it has measured.
    QUrl folder = fileURL(temp_);
    diskSize_ = 0;
    return PDF_AddImage(doc, face.get(), kQuality, similar, scanFileSize, &diskSize_, &folder, onePage, options,
                        pageCount);
  }
  // The size of the one-page copy of a small page (written and removed again).
  uint64_t copySize(KrSvcPDFDocRef doc) {
    // The estimate starts at 0 and comes back as the size of the copy. The page itself stays in
    // doc, so a test that counts the pages afterwards has to include it.
    Face face(smallPage(), 100);
    uint64_t similar = 0;
    QUrl copy = fileURL(results_ / "probe.pdf");
    EXPECT_EQ(add(doc, face, &similar, 0, &copy), 0);
    fs::remove(results_ / "probe.pdf");
    return similar;
  }
  // The controller's large-file flag: a page at or above the threshold leaves it set, and a page
  // below clears it.
  bool makeLock() const { return sc_.m_bPDFMakeThreadLock.load(); }

  // The order matters: sc_ takes the address of hub_ and is destroyed before both hub_ and model_,
  // since members are destroyed in reverse order.
  kr::test::KrRecordingUIController hub_;
  KRDevCtlScriptedModel model_;
  KRScanController sc_{&hub_};
  fs::path temp_, results_, out_;
  std::map<std::string, Volume> volumes_;
  uint64_t diskSize_ = 0;
};

// ----- pages ---------------------------------------------------------------------------------

TEST_F(PDFWriter, A4FaceAt300DpiKeepsItsJpegAndTheCreatorInBothFiles) {
  LOG_MODE = 1;
  const QImage page = fx::textPage(300);
  // A4 is 210 x 297 mm; at 300 dpi that is 2480.3 x 3507.9 pixels, rounded to 2480 x 3508. The
  // page size checked below depends on these numbers.
  ASSERT_EQ(page.width(), 2480);
  ASSERT_EQ(page.height(), 3508);
  const std::string expected = compressed(page, 300);
  ASSERT_FALSE(expected.empty());

  Face face(page, 300);
  KrSvcPDFDocRef doc = start();
  ASSERT_NE(doc, nullptr);
  uint64_t similar = 0;
  QUrl folder = fileURL(temp_);
  QUrl copy = fileURL(results_ / "page1.pdf");
  // Called directly and not through add(), because the folder URL is checked afterwards and add()
  // keeps its own.
  ASSERT_EQ(PDF_AddImage(doc, face.get(), kQuality, &similar, 0, &diskSize_, &folder, &copy, kNoOptions, 1), 0);
  EXPECT_TRUE(folder.isEmpty()) << "the measured folder is taken over";
  EXPECT_EQ(copy, fileURL(results_ / "page1.pdf"));
  EXPECT_EQ(face.get()->theKRIMG, nullptr) << "the compressed face's image is disposed";
  EXPECT_EQ(diskSize_, expected.size());
  EXPECT_EQ(similar, fs::file_size(results_ / "page1.pdf"));
  ASSERT_EQ(PDF_End(&doc), 0);

  for (const fs::path& file : {out_ / "job.pdf", results_ / "page1.pdf"}) {
    SCOPED_TRACE(file.string());
    const PdfFacts f = readPdf(file);
    EXPECT_EQ(f.pages, 1);
    EXPECT_EQ(f.width, 595);  // 2480 * 72 / 300 as whole numbers
    // 3508 * 72 / 300 is 841.92, cut to 841 and not rounded to 842.
    EXPECT_EQ(f.height, 841);
    EXPECT_EQ(f.filter, "/DCTDecode");
    EXPECT_EQ(f.imageBytes.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the message; EXPECT_EQ would print
    // both JPEGs.
    EXPECT_TRUE(f.imageBytes == expected) << "the JPEG is not the compressed face byte for byte";
    EXPECT_EQ(f.creator, "Korrivan Manager #YumboMV");
  }
  EXPECT_EQ(sc_.m_strMutableComment, QStringLiteral("Korrivan Manager #YumboMV"));
  EXPECT_EQ(sc_.m_dicPDFCreator.value(QStringLiteral("Creator")).toString(), sc_.m_strMutableComment);
  EXPECT_NE(kr::test::readFile(kr::log::logFolderPath() + "/Log.txt").find("          : Compress time is "),
            std::string::npos);
}

TEST_F(PDFWriter, CreatorNamesTheModelAndHowItIsConnected) {
  struct Case {
    uint8_t type;
    int32_t connect;
    const char* creator;
  };
  const Case cases[] = {
      {16, kDevConnectedStatusUSB, "Korrivan Manager #YumboMV"},
      {16, kDevConnectedStatusWIFI, "Korrivan Manager #YumboMV (W)"},
      {0, kDevConnectedStatusUSB, "Korrivan Manager #Hodanrevix2M"},
      {31, kDevConnectedStatusUSB, "Korrivan Manager #Lenk"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creator);
    // The model name in the creator follows the controller's hardware type and the "(W)" follows
    // the device's connection status, so both are set before the page is added.
    sc_.setHardwareType(c.type);
    model_.SetDevCtlConnectStatus(c.connect);
    // A name per case, since PDF_Start would number a taken one and the file read back would be an
    // earlier case's.
    const std::string name = "creator" + std::to_string(n++) + ".pdf";
    KrSvcPDFDocRef doc = start(name);
    Face face(smallPage(), 100);
    uint64_t similar = 0;
    QUrl copy = fileURL(results_ / name);
    ASSERT_EQ(add(doc, face, &similar, 0, &copy), 0);
    ASSERT_EQ(PDF_End(&doc), 0);
    EXPECT_EQ(readPdf(out_ / name).creator, c.creator);
    EXPECT_EQ(readPdf(results_ / name).creator, c.creator);
  }
}

TEST_F(PDFWriter, BlackAndWhiteFaceGivesAOneBitIndexedPage) {
  Face face(smallPage(), 100, true);
  KrSvcPDFDocRef doc = start();
  uint64_t similar = 0;
  QUrl copy = fileURL(results_ / "bw.pdf");
  ASSERT_EQ(add(doc, face, &similar, 0, &copy), 0);
  EXPECT_EQ(face.get()->theKRIMG, &face.bitmap()) << "the black-and-white record stays with the caller";
  // The total grows by the plain bitmap size, row bytes times height, and not by a compressed
  // size.
  EXPECT_EQ(diskSize_, face.bitmap().ulDataSize);
  ASSERT_EQ(PDF_End(&doc), 0);
  for (const fs::path& file : {out_ / "job.pdf", results_ / "bw.pdf"}) {
    SCOPED_TRACE(file.string());
    const PdfFacts f = readPdf(file);
    EXPECT_EQ(f.pages, 1);
    // Whole-number division, as in the writer: the fraction of a point is cut off.
    EXPECT_EQ(f.width, face.bitmap().ulWidth * 72 / 100);
    EXPECT_EQ(f.height, face.bitmap().ulHeight * 72 / 100);
    EXPECT_EQ(f.bitsPerComponent, 1);
    EXPECT_NE(f.colourSpace.find("/Indexed"), std::string::npos) << f.colourSpace;
  }
}

TEST_F(PDFWriter, PngFaceGivesAFlatePageSizedByItsDescription) {
  Face face(smallPage(), 100);
  // The constructor builds a JPEG face; changing the type to 1 before the page is added has the
  // same image compressed as PNG.
  face.get()->uiImageType = 1;
  KrSvcPDFDocRef doc = start();
  uint64_t similar = 0;
  QUrl copy = fileURL(results_ / "png.pdf");
  ASSERT_EQ(add(doc, face, &similar, 0, &copy), 0);
  // Taken after add(), when dataSize holds the size of the compressed data. The reference points
  // into the face's handle and is valid as long as face lives.
  const ImageDescription& desc = **face.get()->hDesc;
  EXPECT_EQ(face.get()->theKRIMG, nullptr) << "the compressed face's image is disposed";
  EXPECT_EQ(diskSize_, static_cast<uint64_t>(desc.dataSize)) << "the page's bytes are the PNG's";
  ASSERT_EQ(PDF_End(&doc), 0);
  for (const fs::path& file : {out_ / "job.pdf", results_ / "png.pdf"}) {
    SCOPED_TRACE(file.string());
    const PdfFacts f = readPdf(file);
    EXPECT_EQ(f.pages, 1);
    EXPECT_EQ(f.width, desc.width * 72 / 100);
    EXPECT_EQ(f.height, desc.height * 72 / 100);
    EXPECT_EQ(f.filter, "/FlateDecode");
  }
}

// ----- PDF_Start ---------------------------------------------------------------------------------

TEST_F(PDFWriter, StartKeepsAFreeNameAndNumbersATakenOne) {
  // The order of the names counts: every pass asks for a.pdf and leaves its file behind, so the
  // next pass finds one more name taken. PDF_Start reports the name it chose by rewriting url.
  for (const char* expected : {"a.pdf", "a000.pdf", "a001.pdf"}) {
    SCOPED_TRACE(expected);
    QUrl url = fileURL(out_ / "a.pdf");
    KrSvcPDFDocRef doc = nullptr;
    ASSERT_EQ(PDF_Start(&url, &doc), 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(url, fileURL(out_ / expected));
    ASSERT_EQ(PDF_End(&doc), 0);
    // The creator is there although no page was added.
    EXPECT_EQ(readPdf(out_ / expected).creator, "Korrivan Manager #YumboMV");
  }
}

TEST_F(PDFWriter, StartCreatesNothingWhenEverySerialNameIsTaken) {
  kr::test::writeFile(out_ / "a.pdf", "taken");
  // Takes a000.pdf to a255.pdf, 256 names. PDF_Start must not go on to a256.pdf; together with
  // a.pdf this makes the 257 entries counted below.
  for (int n = 0; n < 256; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "a%03d.pdf", n);
    kr::test::writeFile(out_ / name, "taken");
  }
  QUrl url = fileURL(out_ / "a.pdf");
  KrSvcPDFDocRef doc = nullptr;
  EXPECT_EQ(PDF_Start(&url, &doc), -37);
  EXPECT_EQ(doc, nullptr);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(out_)) {
    ++entries;
    // The old text shows that no taken file was opened for writing and emptied during the search
    // for a name.
    EXPECT_EQ(kr::test::readFile(e.path()), "taken") << e.path();
  }
  EXPECT_EQ(entries, 257u);
  EXPECT_TRUE(traced("JPI/PDF_Start()", "Invalid File Name."));
}

TEST_F(PDFWriter, StartRefusesAMissingURLOrFolder) {
  char sentinel = 0;
  // A pointer that is not null and is never followed. It shows that PDF_Start itself sets doc to
  // null on a refusal; a doc that was null from the start could not show that.
  auto* notNull = reinterpret_cast<KrSvcPDFDocRef>(&sentinel);
  KrSvcPDFDocRef doc = notNull;
  EXPECT_EQ(PDF_Start(nullptr, &doc), -50);
  EXPECT_EQ(doc, nullptr);
  QUrl empty;
  doc = notNull;
  EXPECT_EQ(PDF_Start(&empty, &doc), -50);
  EXPECT_EQ(doc, nullptr);
  // The folder, not the file, is what is missing: it is refused like an empty URL, and the check
  // below makes sure it was not created on the way.
  QUrl missing = fileURL(out_ / "no-such-folder" / "a.pdf");
  doc = notNull;
  EXPECT_EQ(PDF_Start(&missing, &doc), -50);
  EXPECT_EQ(doc, nullptr);
  EXPECT_FALSE(fs::exists(out_ / "no-such-folder"));
  EXPECT_TRUE(traced("JPI/PDF_Start()", "urlPDFFile is NULL"));
}

// ----- disk and size limits --------------------------------------------------------------

TEST_F(PDFWriter, CompressedBytesMustFitTheTemporaryFolder) {
  const uint64_t jpegBytes = compressed(smallPage(), 100).size();
  // The temporary Face lives to the end of this statement, long enough for its size to be copied
  // out.
  const uint64_t bwBytes = Face(smallPage(), 100, true).bitmap().ulDataSize;
  struct Case {
    bool blackAndWhite;
    uint64_t freeBytes;
    int result;
  };
  // Pairs on both sides of a limit: the smallest free space that is enough, then one byte less.
  const Case cases[] = {
      {false, jpegBytes + 5120, 0},  // a JPEG page keeps 5120 bytes free
      {false, jpegBytes + 5119, kKRPDFDiskFull},
      {true, bwBytes, 0},            // a black-and-white page may fill the volume
      {true, bwBytes - 1, kKRPDFDiskFull},
  };
  KrSvcPDFDocRef doc = start();
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blackAndWhite << " free " << c.freeBytes);
    setVolume(temp_, c.freeBytes, 1);
    // The third argument just selects the black-and-white constructor; its value is not used.
    std::unique_ptr<Face> face = c.blackAndWhite ? std::make_unique<Face>(smallPage(), 100, true)
                                                 : std::make_unique<Face>(smallPage(), 100);
    uint64_t similar = 0;
    EXPECT_EQ(add(doc, *face, &similar), c.result);
    if (c.result == 0) ++added;
  }
  ASSERT_EQ(PDF_End(&doc), 0);
  EXPECT_EQ(readPdf(out_ / "job.pdf").pages, added) << "a refused page is not added";
}

TEST_F(PDFWriter, OnePageCopyOnTheTemporaryVolumeNeedsRoomForBothCopies) {
  const uint64_t bytes = compressed(smallPage(), 100).size();
  // 2^40 bytes are plenty for the temporary folder, so a refusal below can come only from the
  // folder of the copy.
  setVolume(temp_, uint64_t{1} << 40, 1);
  struct Case {
    uint64_t volume;  // of the copy's folder; the temporary folder's is 1
    uint64_t freeBytes;
    int result;
  };
  // On the shared volume the page's bytes count twice, on another volume once. With 20000 bytes
  // the copy's folder needs 2 * 20000 + 5120 = 45120 bytes free on volume 1, but 20000 + 5120 =
  // 25120 on volume 2.
  const Case cases[] = {
      {1, 2 * bytes + 5120, 0},
      {1, 2 * bytes + 5119, kKRPDFDiskFull},
      {2, bytes + 5120, 0},
      {2, bytes + 5119, kKRPDFDiskFull},
  };
  KrSvcPDFDocRef doc = start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " free " << c.freeBytes);
    setVolume(results_, c.freeBytes, c.volume);
    const fs::path file = results_ / ("copy" + std::to_string(n++) + ".pdf");
    QUrl copy = fileURL(file);
    Face face(smallPage(), 100);
    uint64_t similar = 0;
    EXPECT_EQ(add(doc, face, &similar, 0, &copy), c.result);
    EXPECT_EQ(fs::exists(file), c.result == 0);
    // The estimate grows by the copy's size when the page is accepted; a refusal leaves it at 0.
    EXPECT_EQ(similar, c.result == 0 ? fs::file_size(file) : 0u);
  }
  ASSERT_EQ(PDF_End(&doc), 0);
}

TEST_F(PDFWriter, FileEstimateMayReachOneGiBButNotPassIt) {
  KrSvcPDFDocRef doc = start();
  {
    // Without a copy the estimate is the caller's.
    Face pass(smallPage(), 100), fail(smallPage(), 100);
    uint64_t similar = kGiB;
    // Exactly 1073741824 is still accepted; the limit refuses from one byte more.
    EXPECT_EQ(add(doc, pass, &similar), 0);
    similar = kGiB + 1;
    EXPECT_EQ(add(doc, fail, &similar), kKRPDFFileTooLarge);
  }
  // With a copy its size counts; a refused page takes its copy away again.
  const uint64_t size = copySize(doc);
  ASSERT_GT(size, 0u);
  Face exact(smallPage(), 100);
  // The writer adds the copy's size to the estimate, so (kGiB - size) + size lands exactly on the
  // limit. The next face starts one byte higher and is refused.
  uint64_t similar = kGiB - size;
  QUrl copy = fileURL(results_ / "exact.pdf");
  EXPECT_EQ(add(doc, exact, &similar, 0, &copy), 0);
  // The sums here hold only if two copies of the same face have the same size, so the test stops
  // if they do not.
  ASSERT_EQ(fs::file_size(results_ / "exact.pdf"), size) << "copies of one face differ in size";
  EXPECT_EQ(similar, kGiB);

  Face over(smallPage(), 100);
  similar = kGiB - size + 1;
  copy = fileURL(results_ / "over.pdf");
  EXPECT_EQ(add(doc, over, &similar, 0, &copy), kKRPDFFileTooLarge);
  EXPECT_FALSE(fs::exists(results_ / "over.pdf"));
  EXPECT_TRUE(copy.isEmpty());
  // A refused page leaves the caller's estimate as it was, so the job can go on with a new file
  // from the right number.
  EXPECT_EQ(similar, kGiB - size + 1);
  ASSERT_EQ(PDF_End(&doc), 0);
  // The three pages are pass, the one copySize left in the document, and exact; the two refused
  // faces are missing.
  EXPECT_EQ(readPdf(out_ / "job.pdf").pages, 3);
}

TEST_F(PDFWriter, JobTotalMayReachOneGiBButNotPassIt) {
  KrSvcPDFDocRef doc = start();
  const uint64_t size = copySize(doc);
  Face pass(smallPage(), 100), fail(smallPage(), 100);
  uint64_t similar = 0;
  QUrl copy = fileURL(results_ / "pass.pdf");
  // The job total is the scan file size plus the copy's size. The estimate is 0 here, so the file
  // limit cannot be what refuses, and the values near 2^30 fit the 32-bit argument.
  EXPECT_EQ(add(doc, pass, &similar, static_cast<uint32_t>(kGiB - size), &copy), 0);
  similar = 0;
  copy = fileURL(results_ / "fail.pdf");
  EXPECT_EQ(add(doc, fail, &similar, static_cast<uint32_t>(kGiB - size + 1), &copy), kKRPDFJobTooLarge);
  EXPECT_FALSE(fs::exists(results_ / "fail.pdf"));
  EXPECT_TRUE(copy.isEmpty());
  EXPECT_EQ(similar, 0u);
  ASSERT_EQ(PDF_End(&doc), 0);
}

TEST_F(PDFWriter, SearchableJobNeedsTheJobAndTheFileFreeOnTheTemporaryVolume) {
  KrSvcPDFDocRef doc = start();
  // Measured before any volume is listed, so the free space set up for the cases cannot refuse
  // this page.
  const uint64_t size = copySize(doc);
  setVolume(results_, uint64_t{1} << 40, 2);
  // These two sums ask for 15000000 bytes, far above what the small page itself needs, so the
  // refusal is the searchable job's and not the page's.
  const uint32_t scanFileSize = 10000000;
  const uint64_t before = 5000000;
  struct Case {
    const uint8_t* options;
    uint64_t freeBytes;
    int result;
  };
  const Case cases[] = {
      {kSearchable, scanFileSize + before + size, 0},
      {kSearchable, scanFileSize + before + size - 1, kKRPDFDiskFull},
      {kNoOptions, scanFileSize + before + size - 1, 0},  // only a searchable job reserves room
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "searchable " << int(c.options[0]) << " free " << c.freeBytes);
    setVolume(temp_, c.freeBytes, 1);
    const fs::path file = results_ / ("s" + std::to_string(n++) + ".pdf");
    QUrl copy = fileURL(file);
    Face face(smallPage(), 100);
    uint64_t similar = before;
    // Three pages are accepted at exactly the job, the estimate and the copy, so the reserve per
    // page of the large-file step is no part of this need.
    EXPECT_EQ(add(doc, face, &similar, scanFileSize, &copy, c.options, 3), c.result);
    EXPECT_EQ(fs::exists(file), c.result == 0);
    EXPECT_EQ(copy.isEmpty(), c.result != 0);
    EXPECT_EQ(similar, c.result == 0 ? before + size : before);
  }
  ASSERT_EQ(PDF_End(&doc), 0);
}

TEST_F(PDFWriter, SaveFolderVolumeMustHoldThePageToo) {
  const uint64_t bytes = compressed(smallPage(), 100).size();
  const fs::path save = kr::test::freshDir("save");
  // The save folder is taken from the active device's scan settings. snprintf keeps the path
  // inside the fixed-size field and terminates it.
  std::snprintf(model_.GetScanSettings().SAVE_FOLDER, sizeof model_.GetScanSettings().SAVE_FOLDER, "%s",
                save.c_str());
  struct Case {
    int status;
    uint64_t freeBytes;
    int result;
  };
  const Case cases[] = {
      {0, bytes + 5120, 0},
      {0, bytes + 5119, kKRPDFDiskFull},
      {-36, 0, kGeneral},  // the volume cannot be read
  };
  KrSvcPDFDocRef doc = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " free " << c.freeBytes);
    // The temporary folder is not listed in this test, so its real volume is measured and must
    // have room for the page.
    setVolume(save, c.freeBytes, 3, c.status);
    Face face(smallPage(), 100);
    uint64_t similar = 0;
    EXPECT_EQ(add(doc, face, &similar), c.result);
  }
  ASSERT_EQ(PDF_End(&doc), 0);
}

// ----- the large-file step -----------------------------------------------------------------

TEST_F(PDFWriter, LargeFileWaitsForTheFeederOnceAndEveryPageMovesTheProgressStamp) {
  pthread_mutex_t* mutex = model_.GetScanThreadMutex();
  setVolume(temp_, uint64_t{1} << 40, 1);  // room for the searchable page below
  KrSvcPDFDocRef doc = start();
  // Exactly the threshold. Pages without a copy leave the estimate as it is, so the second page
  // meets the same value.
  uint64_t similar = kLargeFile;
  Face first(smallPage(), 100);
  auto stamp = model_.LastPageProgress();
  {
    // Locked before the writer starts; otherwise the writer could pass before the feeder has the
    // mutex.
    MutexHolder feeder(mutex);
    auto writer = std::async(std::launch::async, [&] { return add(doc, first, &similar); });
    // The timeout is the wanted outcome: after 200 ms the call is still waiting. Releasing the
    // feeder then has to let it finish with 0.
    EXPECT_EQ(writer.wait_for(200ms), std::future_status::timeout) << "the writer did not wait for the scan mutex";
    feeder.release();
    EXPECT_EQ(writer.get(), 0);
  }
  EXPECT_TRUE(makeLock());
  EXPECT_GT(model_.LastPageProgress(), stamp);
  // A trylock that returns 0 has taken the mutex, hence the unlock after it. It shows that the
  // writer gives the mutex back once its wait is over.
  ASSERT_EQ(pthread_mutex_trylock(mutex), 0) << "the writer kept the scan mutex";
  pthread_mutex_unlock(mutex);

  // The next pages of the same file go on while the feeder holds the mutex;
  // a wait would end after the shortened bound with its console line.
  KRDevCtlSetWaitLimitMsForTest(1000);
  kr::test::ConsoleLines console;
  MutexHolder feeder(mutex);
  stamp = model_.LastPageProgress();
  Face second(smallPage(), 100);
  // The flag is already set by the first page, so this call must return although it runs on the
  // test's thread while the feeder keeps the mutex.
  EXPECT_EQ(add(doc, second, &similar), 0);
  EXPECT_TRUE(makeLock());
  EXPECT_GT(model_.LastPageProgress(), stamp);

  // Below the threshold (512 MiB plus the searchable reserve of 3 pages) the flag clears.
  stamp = model_.LastPageProgress();
  Face third(smallPage(), 100);
  // With the reserve the threshold is 536870912 + 3 * 102400 = 537178112. The estimate is
  // 536870912 plus the copy's size, so it stays below while the copy is smaller than 307200 bytes.
  similar = kLargeFile;
  QUrl copy = fileURL(results_ / "third.pdf");
  EXPECT_EQ(add(doc, third, &similar, 0, &copy, kSearchable, 3), 0);
  EXPECT_FALSE(makeLock());
  EXPECT_GT(model_.LastPageProgress(), stamp);
  EXPECT_FALSE(console.contains("without page progress")) << console.text();
  feeder.release();
  ASSERT_EQ(PDF_End(&doc), 0);
  EXPECT_EQ(readPdf(out_ / "job.pdf").pages, 3);
}

TEST_F(PDFWriter, LargeFileThresholdIs512MiBAboveTheReserve) {
  setVolume(temp_, uint64_t{1} << 40, 1);
  setVolume(results_, uint64_t{1} << 40, 2);
  KrSvcPDFDocRef doc = start();
  const uint64_t size = copySize(doc);
  struct Case {
    const char* name;
    bool copy;
    uint8_t options[4];
    uint64_t reserve;  // for a file of 3 pages
  };
  // The reserve counts only when a copy is made, which is why the first case has 0 in spite of its
  // options. The extra 2097152 is added once, not per page: 3 * 102400 + 2097152 = 2404352, which
  // moves the threshold to 536870912 + 2404352 = 539275264.
  const Case cases[] = {
      {"no copy: no reserve", false, {1, 0, 1, 1}, 0},
      {"copy, not searchable", true, {0, 0, 0, 0}, 0},
      {"searchable: per page", true, {1, 0, 0, 0}, 3 * 102400},
      {"searchable: one page", true, {1, 0, 1, 0}, 102400},
      {"searchable and the extra reserve", true, {1, 0, 0, 1}, 3 * 102400 + 2097152},
      {"the extra reserve alone", true, {0, 0, 0, 1}, 2097152},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const uint64_t below : {uint64_t{0}, uint64_t{1}}) {
      SCOPED_TRACE(testing::Message() << c.name << (below ? ", one byte below" : ", at the threshold"));
      // The flag starts opposite to what the page must leave.
      sc_.m_bPDFMakeThreadLock = below != 0;
      // The writer adds the copy's size before it compares, so that size is taken off here: the
      // sum then lands on the threshold, or one byte under it when below is 1.
      uint64_t similar = kLargeFile + c.reserve - below - (c.copy ? size : 0);
      QUrl copy = fileURL(results_ / ("t" + std::to_string(n++) + ".pdf"));
      Face face(smallPage(), 100);
      EXPECT_EQ(add(doc, face, &similar, 0, c.copy ? &copy : nullptr, c.options, 3), 0);
      EXPECT_EQ(makeLock(), below == 0);
    }
  }
  ASSERT_EQ(PDF_End(&doc), 0);
}

TEST_F(PDFWriter, LargeFileWaitEndsWithoutProgressAndThePageIsStillWritten) {
  KRDevCtlSetWaitLimitMsForTest(300);
  kr::test::ConsoleLines console;
  // Stays locked during the whole call below, which runs on this thread, so nothing but the 300 ms
  // bound can end the wait.
  MutexHolder feeder(model_.GetScanThreadMutex());
  KrSvcPDFDocRef doc = start();
  uint64_t similar = kLargeFile;
  Face face(smallPage(), 100);
  EXPECT_EQ(add(doc, face, &similar), 0);
  EXPECT_TRUE(console.contains("The scan mutex stayed held without page progress")) << console.text();
  EXPECT_TRUE(makeLock()) << "the file must not wait again for every page";
  feeder.release();
  ASSERT_EQ(PDF_End(&doc), 0);
  EXPECT_EQ(readPdf(out_ / "job.pdf").pages, 1);
}

// ----- bad input ------------------------------------------------------------------------------

TEST_F(PDFWriter, BadInputIsRefusedAndAddsNoPage) {
  KrSvcPDFDocRef doc = start();
  Face face(smallPage(), 100);
  uint64_t similar = 0;
  QUrl folder = fileURL(temp_);
  // The bad-pointer cases call PDF_AddImage directly, since add() takes a face by reference and
  // supplies a folder itself.
  EXPECT_EQ(PDF_AddImage(nullptr, face.get(), kQuality, &similar, 0, &diskSize_, &folder, nullptr, kNoOptions, 1),
            kGeneral);
  EXPECT_EQ(PDF_AddImage(doc, nullptr, kQuality, &similar, 0, &diskSize_, &folder, nullptr, kNoOptions, 1), kGeneral);
  // The first number after the types 0, 1 and 2. It is set back to 0 below, so that the missing
  // folder is the one thing wrong in the last call.
  face.get()->uiImageType = 3;
  EXPECT_EQ(add(doc, face, &similar), kGeneral);
  face.get()->uiImageType = 0;
  EXPECT_EQ(PDF_AddImage(doc, face.get(), kQuality, &similar, 0, &diskSize_, nullptr, nullptr, kNoOptions, 1),
            kGeneral) << "no temporary folder to measure";
  ASSERT_EQ(PDF_End(&doc), 0);
  // Four refusals leave the document usable: it still closes, as a readable PDF with no pages.
  EXPECT_EQ(readPdf(out_ / "job.pdf").pages, 0);

  KRBitmapInfo info;
  EXPECT_EQ(readBitmapInfo(nullptr, &info), kKRPDFNoBitmap);
  Face bw(smallPage(), 100, true);
  EXPECT_EQ(readBitmapInfo(&bw.bitmap(), nullptr), kKRPDFNoBitmap);
  ASSERT_EQ(readBitmapInfo(&bw.bitmap(), &info), 0);
  EXPECT_EQ(info.width, bw.bitmap().ulWidth);
  EXPECT_EQ(info.height, bw.bitmap().ulHeight);
  EXPECT_EQ(info.bitsPerComponent, 1u);
  EXPECT_EQ(info.bitsPerPixel, 1u);
  EXPECT_EQ(info.bytesPerRow, bw.bitmap().ulRowBytes);
  EXPECT_EQ(info.byteCount, bw.bitmap().ulDataSize);
  EXPECT_EQ(info.bitmapInfo, 0u);
  // The same pointer, not a copy of the pixels: info.data is valid only as long as bw lives.
  EXPECT_EQ(info.data, bw.bitmap().pucData);

  for (const char* tag : {"JPI/PDF_Start()", "JPI/PDF_AddImage()", "JPI/readBitmapInfo()"}) {
    EXPECT_TRUE(traced(tag, "Enter Function")) << tag;
    EXPECT_TRUE(traced(tag, "Exit Function")) << tag;
  }
  EXPECT_TRUE(traced("JPI/PDF_AddImage()", "pdfContext is NULL"));
  EXPECT_TRUE(traced("JPI/PDF_AddImage()", "pstrcCompBuf is NULL"));
  EXPECT_TRUE(traced("JPI/PDF_AddImage()", "u16ImgType is invalied"));
  EXPECT_TRUE(traced("JPI/readBitmapInfo()", "theWorld is NULL"));
  EXPECT_TRUE(traced("JPI/readBitmapInfo()", "bi is NULL"));
}

TEST_F(PDFWriter, VolumeInfoNeedsAnObjectAndTakesItsURLOver) {
  uint64_t freeBytes = 0;
  QUrl url = fileURL(temp_);
  EXPECT_EQ(GetVolumeInfo(nullptr, &freeBytes), -50);
  EXPECT_EQ(GetVolumeInfo(&url, nullptr), -50);
  QUrl empty;
  EXPECT_EQ(GetVolumeInfo(&empty, &freeBytes), -50);
  QUrl missing = fileURL(temp_ / "none");
  // On a failure the URL stays with the caller; only a successful call empties it, as the checks
  // below show.
  EXPECT_EQ(GetVolumeInfo(&missing, &freeBytes), -43);
  EXPECT_FALSE(missing.isEmpty());
  ASSERT_EQ(GetVolumeInfo(&url, &freeBytes), 0);
  EXPECT_GT(freeBytes, 0u);
  EXPECT_TRUE(url.isEmpty());
  setVolume(temp_, 12345, 7);
  // Set again because the successful call emptied it. This time the folder is listed, so the
  // injected 12345 is returned instead of the real free space.
  url = fileURL(temp_);
  ASSERT_EQ(GetVolumeInfo(&url, &freeBytes), 0);
  EXPECT_EQ(freeBytes, 12345u);
}

// ----- the scan controller's part ---------------------------------------------------------

TEST_F(PDFWriter, StartUpDiskIsEverythingOutsideTheRootsVolumesFolder) {
  QString home;
  ASSERT_EQ(CreateUserHomeFolderPath(&home), 0);
  // The path is normalised first, because with a trailing slash the first parent_path would remove
  // just the slash. For a home of /Users/name the two steps lead to "/", giving /Volumes.
  const fs::path volumes = fs::path(normal(home.toStdString())).parent_path().parent_path() / "Volumes";
  EXPECT_FALSE(sc_.checkFileIsInSystemDisk(fileURL(volumes / "Backup" / "Mavlorin")));
  // The Volumes folder itself counts as outside the start-up disk too, not just what lies below
  // it.
  EXPECT_FALSE(sc_.checkFileIsInSystemDisk(fileURL(volumes)));
  EXPECT_TRUE(sc_.checkFileIsInSystemDisk(fileURL(fs::path(home.toStdString()) / "Mavlorin")));
  EXPECT_TRUE(sc_.checkFileIsInSystemDisk(fileURL(temp_)));
}

TEST_F(PDFWriter, ControllerEndClosesTheOpenFile) {
  QUrl url = fileURL(out_ / "open.pdf");
  // Opened straight into the controller's own context, the one its PDF_End member closes; the
  // member takes no argument, unlike the free function the other tests call.
  ASSERT_EQ(PDF_Start(&url, &sc_.m_pdfContext), 0);
  Face face(smallPage(), 100);
  uint64_t similar = 0;
  ASSERT_EQ(add(sc_.m_pdfContext, face, &similar), 0);
  sc_.PDF_End();
  EXPECT_EQ(sc_.m_pdfContext, nullptr);
  sc_.PDF_End();  // nothing open: nothing happens
  // Reading the page back shows that the member wrote the file out completely and did not merely
  // drop the context.
  EXPECT_EQ(readPdf(out_ / "open.pdf").pages, 1);
}

}  // namespace
