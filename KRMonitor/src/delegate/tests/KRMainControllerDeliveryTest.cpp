// The delivery of finished files to the partner plug-in ("Receive Scan Data"
// to KRPartnerFileInfo records, the automatic mode's held JPEG runs, the
// delivery errors) and the delegate's handlers of the plug-in's requests.
// The hub is the real one (not constructed), the plug-in a recording stand-in,
// the scan controller the recording fake; the files are real JPEGs and PDFs
// made by the test.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRMVBundleController.h"
#include "KRMainController.h"
#include "KRRecordingHub.h"
#include "KRNotificationCenter.h"
#include "KRUIController.h"
#include "KrFakeScanController.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::KrFakeScanController;

// Every delivery with its thread (answers sendFileResult).
class RecordingPlugIn final : public kr::test::KRRecordingBundle {
 public:
  // Rebuilds the list from the recorded calls at each call, so a vector taken earlier does not
  // grow with later deliveries. One entry is one call of the plug-in, and its size is the number
  // of records sent together.
  std::vector<QVariantList> batches() const {
    std::vector<QVariantList> out;
    for (const kr::test::KRRecordedCall& c : callsOf("SendFileToMavlorin")) out.push_back(c.arg.toList());
    return out;
  }
  // Filters on the same method name as batches(), so entry i here is the thread that made delivery
  // i there.
  std::vector<std::thread::id> threads() const {
    std::vector<std::thread::id> out;
    for (const kr::test::KRRecordedCall& c : callsOf("SendFileToMavlorin")) out.push_back(c.thread);
    return out;
  }
};

// A delegate whose terminate is only counted.
class CountingController final : public KRMainController {
 public:
  using KRMainController::KRMainController;
  // Stands in for the real shutdown, so the quit request can run in the test process without
  // ending it. The quit test expects a count of 1, the test of the other requests a count of 0.
  bool terminate() override {
    ++terminated;
    return true;
  }
  int terminated = 0;
};

// A real JPEG of a few pixels.
std::string writeJpeg(const std::filesystem::path& path) {
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns one.
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
  return path.string();
}

// A real PDF of `pages` pages made with the manager's PDF framework.
std::string writePdf(const std::filesystem::path& path, int pages, const std::filesystem::path& jpeg) {
  const std::string jpegBytes = kr::test::readFile(jpeg);
  KrSvcPDFDocRef doc = nullptr;
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(path.string(), &doc), 0);
  KrSvcPDFImageRef image = nullptr;
  EXPECT_EQ(KrSvcPDFCreateImageFromJPEGData(jpegBytes.data(), static_cast<uint32_t>(jpegBytes.size()), &image), 0);
  // One image object is shared by all the pages, so `pages` = 3 adds it three times and the record
  // must then report a Page Count of 3.
  for (int i = 0; i < pages; ++i) EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, image, {0, 0, 612, 792}, 0, 0), 0);
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  KrSvcPDFReleaseImage(image);
  return path.string();
}

// A record without a path gives an empty string instead of being skipped, so the result has one
// entry per record and a missing path shows up in the comparison.
QStringList pathsOf(const QVariantList& records) {
  QStringList out;
  for (const QVariant& r : records) out << r.toMap().value("Document Path").toString();
  return out;
}

// Files are handed to the delegate's handler directly, and the outcome is read from the plug-in's
// batches or from the lists the hub keeps for later. Those lists live as long as the fixture, so
// within one test each receive() builds on what the earlier ones left behind.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scan.install();
    hub.m_mavlorinBundle = &plugIn;
    dir = kr::test::freshDir("delivery");
  }
  // The plug-in is declared after the hub and so is destroyed before it. Clearing the pointer here
  // keeps the hub from holding the address of a destroyed object while the remaining members go.
  void TearDown() override { hub.m_mavlorinBundle = nullptr; }

  // The two faces of sheet `index` as JPEG files (back empty when `duplex` is false).
  QVariantMap jpegSheet(int index, int documentType, bool duplex = true) {
    // The names depend on the index alone, so a second call with the same index writes the same
    // paths again. Tests that compare paths must give each sheet its own index.
    const std::string stem = "sheet" + std::to_string(index);
    const QString front = QString::fromStdString(writeJpeg(dir / (stem + "_front.jpg")));
    // A single-sided sheet keeps the "BackImagePath" key with an empty string. The handler
    // therefore has to test the value, not the presence of the key.
    const QString back = duplex ? QString::fromStdString(writeJpeg(dir / (stem + "_back.jpg"))) : QString();
    return {{"Document Path", front}, {"BackImagePath", back}, {"Document Type", documentType},
            {"ScannedIndex", index},  {"Preview Path", front}, {"BackThumbPath", back}};
  }
  QVariantMap pdfFile(int index, int documentType, int pages) {
    // The page image is scratch input and is rewritten by each call; the PDF's name is the part
    // that carries the index.
    const std::filesystem::path jpeg = writeJpeg(dir / "page.jpg");
    const QString pdf =
        QString::fromStdString(writePdf(dir / ("file" + std::to_string(index) + ".pdf"), pages, jpeg));
    return {{"Document Path", pdf}, {"BackImagePath", QString()}, {"Document Type", documentType},
            {"ScannedIndex", index}};
  }
  void receive(const QVariantMap& info) {
    // Called without the notification centre, so the handler runs on the caller's thread. The
    // tests look at the batches right after this returns, with no event loop in between, which
    // means an immediate delivery has to be complete by then.
    controller.receiveDataAfterScan(KRNotification{QStringLiteral("Receive Scan Data"), nullptr, info});
  }
  // The settings sit in the scan controller and are read when a file arrives, so a change between
  // two receive() calls applies to the next file.
  void setMode(int scanMode, int documentFormat = 1) {
    scan.m_ScanningSettingForKRCrop.iScanType = scanMode;
    scan.m_ScanningSettingForKRCrop.iFileFormatInDocument = documentFormat;
  }

  KrFakeScanController scan;
  KRUIController hub;
  RecordingPlugIn plugIn;
  // Declared after the hub and the scan controller whose addresses it takes: they are built before
  // it and outlive it.
  CountingController controller{&hub, &scan};
  std::filesystem::path dir;
};

// ----- the records ---------------------------------------------------------------------------------

TEST_F(DeliveryTest, ARecordCarriesTheFilesOwnValues) {
  setMode(0);
  const QVariantMap sheet = jpegSheet(7, 1);
  receive(sheet);
  ASSERT_EQ(plugIn.batches().size(), 1u);
  const QVariantList batch = plugIn.batches().front();
  // Both faces of a sheet travel in one delivery: two records, front first, not two calls of the
  // plug-in.
  ASSERT_EQ(batch.size(), 2);
  const QString paths[] = {sheet.value("Document Path").toString(), sheet.value("BackImagePath").toString()};
  for (int i = 0; i < 2; ++i) {
    const QVariantMap r = batch[i].toMap();
    struct statx st {};
    // Birth and modification time are both requested because createTimeOfFile chooses between
    // them. The expected time comes from that same function, so this test checks that the record
    // carries the file's time; the rule for choosing it is tested separately below.
    ASSERT_EQ(statx(AT_FDCWD, paths[i].toUtf8().constData(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &st), 0);
    // QVariantMap returns its keys sorted, hence the alphabetical list. Comparing the full list
    // also shows that the back, preview and thumbnail paths of the incoming sheet are not passed
    // on to the plug-in.
    EXPECT_EQ(r.keys(), QStringList({"Create Time", "Document Path", "Document Type", "File Size", "File Type",
                                     "Page Count", "ScannedIndex"}));
    EXPECT_EQ(r.value("Document Path").toString(), paths[i]);
    EXPECT_EQ(r.value("Document Type").toInt(), 1);
    EXPECT_EQ(r.value("File Type").toInt(), 0);
    EXPECT_EQ(r.value("Page Count").toInt(), 1);
    EXPECT_EQ(r.value("File Size").toLongLong(), QFileInfo(paths[i]).size());
    EXPECT_GT(r.value("File Size").toLongLong(), 0);
    EXPECT_EQ(r.value("Create Time").toDateTime(), KRMainController::createTimeOfFile(st));
    // The index belongs to the sheet, so front and back both carry 7.
    EXPECT_EQ(r.value("ScannedIndex").toInt(), 7);
  }
}

TEST_F(DeliveryTest, CreateTimeIsTheBirthTimeOrElseTheModificationTime) {
  const std::string file = writeJpeg(dir / "timed.jpg");
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &st), 0);
  // Distinct times, so that the wrong one cannot pass.
  st.stx_btime = {1394010423, 250000000, 0};
  st.stx_mtime = {1394096823, 0, 0};
  // The mask bits are set by hand because the file system under the test may not report a birth
  // time, and the mask is what createTimeOfFile goes by.
  st.stx_mask |= STATX_BTIME | STATX_MTIME;
  // Seconds and nanoseconds are joined to milliseconds: 1394010423 s gives 1394010423000, and
  // 250000000 ns adds 250.
  EXPECT_EQ(KRMainController::createTimeOfFile(st).toMSecsSinceEpoch(), 1394010423250LL);
  // The birth time fields keep their values; clearing the bit alone has to switch the result to
  // the modification time, 1394096823 s or 1394096823000 ms.
  st.stx_mask &= ~STATX_BTIME;  // a file system that keeps no birth time
  const QDateTime fallback = KRMainController::createTimeOfFile(st);
  EXPECT_TRUE(fallback.isValid());
  EXPECT_EQ(fallback.toMSecsSinceEpoch(), 1394096823000LL);
}

TEST_F(DeliveryTest, ADocumentPdfGoesAtOnceWithItsPageCount) {
  setMode(0);
  const QVariantMap pdf = pdfFile(1, 0, 3);
  // Document type 0 in mode 0 is what makes JPEGs wait as a run. A PDF of the same type is not
  // held, so the batch is there straight away.
  receive(pdf);
  ASSERT_EQ(plugIn.batches().size(), 1u);
  const QVariantList batch = plugIn.batches().front();
  ASSERT_EQ(batch.size(), 1);
  const QVariantMap r = batch.front().toMap();
  EXPECT_EQ(r.value("Document Path"), pdf.value("Document Path"));
  EXPECT_EQ(r.value("File Type").toInt(), 1);
  EXPECT_EQ(r.value("Page Count").toInt(), 3);

  // A receipt PDF goes the same way; a file that is no PDF counts 0 pages.
  const std::filesystem::path broken = dir / "broken.pdf";
  kr::test::writeFile(broken, "not a pdf");
  receive({{"Document Path", QString::fromStdString(broken.string())}, {"BackImagePath", ""}, {"Document Type", 2},
           {"ScannedIndex", 2}});
  ASSERT_EQ(plugIn.batches().size(), 2u);
  ASSERT_EQ(plugIn.batches()[1].size(), 1);
  // The content is plain text and the type is still 1, so the type does not come from what the
  // file contains. An unreadable PDF is delivered with 0 pages rather than dropped.
  EXPECT_EQ(plugIn.batches()[1].front().toMap().value("File Type").toInt(), 1);
  EXPECT_EQ(plugIn.batches()[1].front().toMap().value("Page Count").toInt(), 0);
  // Unlike a JPEG sheet sent alone in this mode, the PDFs leave no index behind for the finish
  // step.
  EXPECT_TRUE(hub.getRecordMissingIndex().isEmpty());
}

TEST_F(DeliveryTest, OnlyFacesWhoseFilesExistBecomeRecords) {
  setMode(0);
  // An empty back path: the front record only.
  QVariantMap card = jpegSheet(1, 1, false);
  receive(card);
  ASSERT_EQ(plugIn.batches().size(), 1u);
  EXPECT_EQ(pathsOf(plugIn.batches().front()), QStringList{card.value("Document Path").toString()});

  // A face whose file is gone, and a record without a document type, give nothing.
  QVariantMap photo = jpegSheet(2, 3);
  // The path stays in the sheet while the file goes, so this covers a missing file as opposed to
  // the empty path above.
  std::filesystem::remove(photo.value("BackImagePath").toString().toStdString());
  receive(photo);
  ASSERT_EQ(plugIn.batches().size(), 2u);
  EXPECT_EQ(pathsOf(plugIn.batches()[1]), QStringList{photo.value("Document Path").toString()});
  // The front file does exist here, so the missing "Document Type" alone has to make the result
  // empty.
  EXPECT_FALSE(controller.createDictionaryForSend(
      {{"Document Path", card.value("Document Path")}, {"ScannedIndex", 1}}, 0, false));
  // The last argument selects the back face, whose file was removed above; the front of the same
  // sheet was delivered.
  EXPECT_FALSE(controller.createDictionaryForSend(photo, 0, true));
}

// ----- the automatic mode's runs of document JPEGs --------------------------------------------------------

TEST_F(DeliveryTest, ConsecutiveDocumentJpegsAreHeldForTheFinish) {
  setMode(0);
  QStringList expected;
  for (int i = 1; i <= 3; ++i) {
    const QVariantMap sheet = jpegSheet(i, 0);
    expected << sheet.value("Document Path").toString() << sheet.value("BackImagePath").toString();
    receive(sheet);
  }
  EXPECT_TRUE(plugIn.batches().empty());
  // The run keeps scan order with front before back, so three duplex sheets give six paths in one
  // flat list.
  EXPECT_EQ(pathsOf(hub.getDocuJpgArrayWhenAutoMode()), expected);
  EXPECT_TRUE(hub.m_bDocumentJpgInAutoMode);
  EXPECT_TRUE(hub.getDocumentFiles().isEmpty());
}

// Sheet 3 does follow sheet 2, so it is the change of document type, not a gap in the numbers,
// that closes the run here. The four held faces go out as one batch before the card's own two.
TEST_F(DeliveryTest, AnotherKindOfSheetSendsTheHeldRunFirst) {
  setMode(0);
  const QVariantMap s1 = jpegSheet(1, 0), s2 = jpegSheet(2, 0), card = jpegSheet(3, 1);
  receive(s1);
  receive(s2);
  receive(card);
  const std::vector<QVariantList> batches = plugIn.batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(pathsOf(batches[0]), QStringList({s1.value("Document Path").toString(), s1.value("BackImagePath").toString(),
                                              s2.value("Document Path").toString(), s2.value("BackImagePath").toString()}));
  EXPECT_EQ(pathsOf(batches[1]),
            QStringList({card.value("Document Path").toString(), card.value("BackImagePath").toString()}));
  // List and flag are reset together once the run has been sent; otherwise the same faces would be
  // delivered again with the next run.
  EXPECT_TRUE(hub.getDocuJpgArrayWhenAutoMode().isEmpty());
  EXPECT_FALSE(hub.m_bDocumentJpgInAutoMode);
  // The card was sent alone: its index is kept for the finish step.
  EXPECT_EQ(hub.getRecordMissingIndex(), QVariantList{3});
}

TEST_F(DeliveryTest, ASheetThatDoesNotFollowStartsANewRun) {
  setMode(0);
  const QVariantMap s1 = jpegSheet(1, 0), s3 = jpegSheet(3, 0);  // sheet 2 skipped as blank
  // After sheet 1 the run expects 2. Index 3 breaks it, so sheet 1 is sent and sheet 3 is held as
  // the start of the next run.
  receive(s1);
  receive(s3);
  const std::vector<QVariantList> batches = plugIn.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(pathsOf(batches[0]), QStringList({s1.value("Document Path").toString(), s1.value("BackImagePath").toString()}));
  EXPECT_EQ(pathsOf(hub.getDocuJpgArrayWhenAutoMode()),
            QStringList({s3.value("Document Path").toString(), s3.value("BackImagePath").toString()}));
}

TEST_F(DeliveryTest, WhenSingleFilesAreRecordedForTheFinish) {
  // The index of a file sent alone is kept unless the automatic mode saves documents as JPEG.
  const struct {
    int scanMode, documentFormat, documentType;
    bool recorded;
  } cases[] = {
      {0, 1, 1, true}, {0, 2, 1, false}, {0, 2, 3, false}, {3, 2, 1, true}, {4, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.scanMode << " format " << c.documentFormat << " type "
                                    << c.documentType);
    // The getter gives access to the hub's own list, so clearing it here removes the 5 left by the
    // case before, which would otherwise be taken for this case's result.
    hub.getRecordMissingIndex().clear();
    setMode(c.scanMode, c.documentFormat);
    receive(jpegSheet(5, c.documentType));
    EXPECT_EQ(hub.getRecordMissingIndex(), c.recorded ? QVariantList{5} : QVariantList{});
  }
  // The types in the table are all other than 0, so each sheet is sent at once, including the two
  // whose index is not recorded.
  EXPECT_EQ(plugIn.batches().size(), std::size(cases));
}

TEST_F(DeliveryTest, DocumentsAsJpegWaitForTheFinishStep) {
  setMode(2);
  const QVariantMap s1 = jpegSheet(1, 0), s2 = jpegSheet(2, 0);
  receive(s1);
  receive(s2);
  EXPECT_TRUE(plugIn.batches().empty());
  EXPECT_TRUE(hub.getDocuJpgArrayWhenAutoMode().isEmpty());
  EXPECT_FALSE(hub.m_bDocumentJpgInAutoMode);
  // In mode 2 the sheets gather in the documents list, where consecutive numbers play no part. The
  // list and flag of the automatic run must stay untouched.
  EXPECT_EQ(pathsOf(hub.getDocumentFiles()),
            QStringList({s1.value("Document Path").toString(), s1.value("BackImagePath").toString(),
                         s2.value("Document Path").toString(), s2.value("BackImagePath").toString()}));
}

TEST_F(DeliveryTest, WithoutTheCheckFlagNothingIsSentAtOnce) {
  setMode(0);
  // A card and a document PDF are the two kinds sent at once in mode 0 elsewhere in these tests,
  // so the flag alone accounts for the silence.
  hub.m_bCheckMavlorinExistBeforeSend = false;
  receive(jpegSheet(1, 1));
  receive(pdfFile(2, 0, 1));
  EXPECT_TRUE(plugIn.batches().empty());
}

// ----- delivery errors ---------------------------------------------------------------------------------

TEST_F(DeliveryTest, ARefusedDeliveryStoresItsScanErrorAndCancelsTheJob) {
  // No single offset leads from the plug-in's result to the stored error: -1001 gives 4164 and
  // -1002 gives 4163, yet -1005 gives 4165. Each result therefore needs its own row.
  const struct {
    int result;
    int16_t stored;
  } cases[] = {{-1002, 4163}, {-1005, 4165}, {-1001, 4164}};
  setMode(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    scan.clear();
    // Reset for each case, so an error stored by the case before cannot satisfy the check.
    scan.m_errSendMavlorin = 0;
    plugIn.sendFileResult = c.result;
    receive(pdfFile(1, 0, 1));
    EXPECT_EQ(scan.m_errSendMavlorin, c.stored);
    EXPECT_EQ(scan.callsOf("cancelScan").size(), 1u);
  }
  // A held run refused when it is sent: the same.
  scan.clear();
  scan.m_errSendMavlorin = 0;
  plugIn.sendFileResult = -1002;
  receive(jpegSheet(1, 0));
  // Holding a sheet calls no plug-in, so the refusal can't show until something closes the run.
  // The PDF does that below, and both deliveries are then refused.
  EXPECT_TRUE(scan.callsOf("cancelScan").empty());
  receive(pdfFile(2, 0, 1));
  EXPECT_EQ(scan.m_errSendMavlorin, 4163);
  EXPECT_EQ(scan.callsOf("cancelScan").size(), 2u);  // the run, then the PDF
  // An accepted delivery leaves the job alone.
  scan.clear();
  scan.m_errSendMavlorin = 0;
  plugIn.sendFileResult = 0;
  receive(pdfFile(3, 0, 1));
  EXPECT_EQ(scan.m_errSendMavlorin, 0);
  EXPECT_TRUE(scan.callsOf("cancelScan").empty());
}

TEST_F(DeliveryTest, FilesArrivingOnTheTransferThreadAreDeliveredThere) {
  setMode(0);
  const QVariantMap card = jpegSheet(1, 1);
  std::thread::id transferThread;
  std::thread transfer([&] {
    transferThread = std::this_thread::get_id();
    receive(card);
  });
  // The join comes before the checks, so the thread id and the plug-in's records are read after
  // the transfer thread has finished. No event loop runs, so a delivery passed over to the main
  // thread would be missing here.
  transfer.join();
  ASSERT_EQ(plugIn.batches().size(), 1u);
  EXPECT_EQ(plugIn.batches().front().size(), 2);
  EXPECT_EQ(plugIn.threads(), std::vector<std::thread::id>{transferThread});
}

// ----- the plug-in's requests ------------------------------------------------------------------------------

// Runs the event loop until a notification named `name` has been posted; its user information.
std::optional<std::optional<QVariantMap>> awaitPosted(const QString& name, const std::function<void()>& trigger) {
  // The outer optional says whether the notification came at all, the inner one whether it carried
  // user information. After a timeout the outer one is empty; after a plain post it is set and the
  // inner one is empty.
  std::optional<std::optional<QVariantMap>> seen;
  KRNotificationCenter& center = KRNotificationCenter::defaultCenter();
  // Registered before the trigger runs, since a notification posted during the trigger would
  // otherwise be missed.
  const KRObserverToken token =
      center.addObserver(name, nullptr, [&](const KRNotification& n) { seen = n.userInfo; });
  trigger();
  (void)QTest::qWaitFor([&] { return seen.has_value(); }, 10000);
  // The handler writes to a local variable by reference, so it has to be gone before this function
  // returns.
  center.removeObserver(token);
  return seen;
}

TEST_F(DeliveryTest, ThePlugInsRequestsBecomeMonitorCommands) {
  // The name is arbitrary: the handlers are called directly and must post the right command
  // whatever the incoming notification is called.
  const KRNotification plain{QStringLiteral("x"), nullptr, std::nullopt};
  const struct {
    const char* bridgeName;
    std::function<void()> trigger;
  } cases[] = {
      {"MavlorinPowerSaving", [&] { controller.bundlePowerSavingNotification(plain); }},
      {"UpdateScannerInfo", [&] { controller.bundleUpdatePageRollerCount(plain); }},
      {"Resetrollcount", [&] { controller.bundleResetRollCountNotification(plain); }},
      {"UpdateWifiInfoWhenReceiveNotifi", [&] { controller.updateWifiViewInfo(plain); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bridgeName);
    const auto seen = awaitPosted(QString::fromLatin1(c.bridgeName), c.trigger);
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->has_value());
  }
  // "Get Scanner Info" with user information passes it on.
  const QVariantMap info{{"Scanner Mac Address", "00:11:22:33:44:55"}};
  const auto seen = awaitPosted(QStringLiteral("UpdateWifiInfoWhenReceiveNotifi"), [&] {
    controller.updateWifiViewInfo(KRNotification{QStringLiteral("Get Scanner Info"), nullptr, info});
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, std::optional<QVariantMap>(info));
  EXPECT_EQ(controller.terminated, 0);
}

TEST_F(DeliveryTest, QuitAndTheResetSheet) {
  controller.bundleQuitTheApplication(KRNotification{QStringLiteral("Exit Korrivan Mavlorin Edition"), &plugIn, {}});
  EXPECT_EQ(controller.terminated, 1);

  // Returns the hub's state after the call, not whether the call did anything. An ignored
  // notification therefore gives back what the call before it left, which is how the second check
  // below gets true.
  const auto sheet = [&](std::optional<QVariantMap> info) {
    controller.openResetScannerInfoSheet(KRNotification{QStringLiteral("open reset_window notification"), nullptr, info});
    return hub.getResetScannerSheetOpenStatus();
  };
  EXPECT_TRUE(sheet(QVariantMap{{"open reset window", 1}}));
  EXPECT_TRUE(sheet(std::nullopt));  // without user information: ignored
  EXPECT_FALSE(sheet(QVariantMap{{"open reset window", 0}}));
  EXPECT_FALSE(sheet(QVariantMap{{"open reset window", 2}}));
  // Opened by hand first, so the false below is a real change and not the state left by the
  // previous call. An empty map closes the sheet, whereas missing user information leaves it
  // alone.
  hub.setResetScannerSheetOpen(true);
  EXPECT_FALSE(sheet(QVariantMap{}));
}

}  // namespace
