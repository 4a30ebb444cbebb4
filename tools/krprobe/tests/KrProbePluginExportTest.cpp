// krprobe plugin export: the note-export file the probe writes is, byte for
// byte, the one the plug-in's writer gives here for the same records at the
// same local time, and each call's result is the writer's.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KRMVCommonFuc.h"
#include "KRMVMvscanDocument.h"
#include "KRMVPartnerTestSupport.h"
#include "KrClock.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace krmv::test;

namespace {

struct Written {
  std::string report;  // the probe's lines after "file <path>"
  std::string bytes;   // the note-export file
};

// What the writer gives, in the probe's words.
Written library(const std::vector<QVariantList>& deliveries, bool finish, time_t at) {
  kr::clock::KrFakeClock clock(at);
  kr::clock::install(&clock);
  KRMVMvscanDocument* doc = KRMVMvscanDocument::defaultMvscanDocument();
  Written w;
  for (size_t d = 0; d < deliveries.size(); ++d) {
    const int result = doc->saveMvscan(&deliveries[d], 0, true);
    w.report += "delivery " + std::to_string(d + 1) + " result " + std::to_string(result) + " notes " +
                std::to_string(doc->getNoteCount()) + "\n";
  }
  if (finish) w.report += "finish result " + std::to_string(doc->saveMvscan(nullptr, 0, false)) + "\n";
  const QString path = doc->getFilePath();
  delete doc;
  kr::clock::install(nullptr);
  w.bytes = kr::test::readFile(path.toStdString());
  return w;
}

// The probe's report and the file it names.
Written probe(const std::vector<std::string>& args, int* status) {
  const krprobetest::ProbeRun r = krprobetest::probe(krprobetest::joined({"plugin", "export"}, args));
  *status = r.status;
  const std::string& out = r.out;
  Written w;
  std::istringstream in(out);
  std::string first;
  std::getline(in, first);
  if (first.rfind("file ", 0) != 0) {
    ADD_FAILURE() << "no file line: " << out;
    return w;
  }
  const QString path = QString::fromStdString(first.substr(5));
  EXPECT_EQ(QFileInfo(path).path(), KRMVCommonFuc::tempCacheFolderPath());
  EXPECT_TRUE(path.endsWith(".mvscan")) << first;
  w.report = out.substr(first.size() + 1);
  w.bytes = kr::test::readFile(path.toStdString());
  return w;
}

class KrProbePluginExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zone east of UTC: a time taken as UTC would show in the export date.
    setenv("TZ", "JST-9", 1);
    tzset();
    at_ = krprobetest::atTime();
    dir_ = kr::test::freshDir("export");
  }
  void TearDown() override { delete g_MvscanDocument; }

  std::string file(const std::string& name, const std::string& bytes) {
    return writeFixture(dir_, name, bytes).string();
  }

  time_t at_ = 0;
  fs::path dir_;
};

TEST_F(KrProbePluginExport, DeliveriesAndTheEndGiveTheWritersBytes) {
  const std::string a = file("R&D <1>.jpg", kJpegFixture), b = file("page 2.JPG", "");
  const std::string pdf = file("letter.pdf", kPdfFixture), card = file("card.jpg", kJpegFixture);
  const std::string missing = (dir_ / "gone.jpg").string();
  int status = -1;
  const Written got = probe({"--at", krprobetest::kAt, "--finish", a + "," + b + ":3", pdf + ":2",
                             missing, card + ":1:1"},
                            &status);
  const Written want = library({{fileRecord(a, 0, 0), fileRecord(b, 3, 0)},
                                {fileRecord(pdf, 2, 1)},
                                {fileRecord(missing, 0, 0)},
                                {fileRecord(card, 1, 1)}},
                               true, at_);
  EXPECT_EQ(got.report, want.report);
  EXPECT_EQ(got.bytes, want.bytes);
  EXPECT_EQ(status, 1);  // a refused record, and no partner application in the root
  // The writer's side: three notes, and the export date of 09:07:02 local time.
  EXPECT_NE(want.report.find("delivery 4 result 0 notes 3\n"), std::string::npos) << want.report;
  EXPECT_NE(want.bytes.find("export-date=\"202435T972Z\""), std::string::npos);
  EXPECT_TRUE(isWellFormedXml(QByteArray::fromStdString(want.bytes)));
}

TEST_F(KrProbePluginExport, AnOpenBatchAndGivenSizesAndTypesAreTheWritersToo) {
  const std::string pdf = file("scan.PDF", kPdfFixture), jpg = file("scan.jpg", kJpegFixture);
  int status = -1;
  // No end element without --finish; a PDF given as JPEG (file type 0) makes no PDF note;
  // a size beyond any disk is refused before anything is written.
  const Written got =
      probe({"--at", krprobetest::kAt, pdf + ":0:0", jpg + ":0:0:9223372036854775807", jpg}, &status);
  const QVariantMap huge = [&] {
    QVariantMap r = fileRecord(jpg, 0, 0);
    r.insert("File Size", static_cast<qlonglong>(9223372036854775807LL));
    return r;
  }();
  const Written want = library({{fileRecord(pdf, 0, 0)}, {huge}, {fileRecord(jpg, 0, 0)}}, false, at_);
  EXPECT_EQ(got.report, want.report);
  EXPECT_EQ(got.bytes, want.bytes);
  EXPECT_NE(want.report.find("delivery 2 result -1002"), std::string::npos) << want.report;
  EXPECT_EQ(status, 1);
}

TEST_F(KrProbePluginExport, MalformedTimesAndRecordsAreUsageErrors) {
  const std::string jpg = file("x.jpg", kJpegFixture);
  const std::vector<std::vector<std::string>> rows = {
      {"--at", "2024-02-30T10:00:00", jpg},  // no such day
      {"--at", "2024-3-05T09:07:02", jpg},
      {"--at", "2024-03-05 09:07:02", jpg},
      {jpg, "--at"},
      {jpg + ":a"},
      {jpg + ":0:1:2:3"},
      {jpg + ":0:1:-5"},
      {jpg + ",," + jpg},
      {":1"},
      {""},
      {"--at", krprobetest::kAt},  // no delivery
      {"--bogus", jpg},
  };
  for (const auto& args : rows) {
    const krprobetest::ProbeRun r = krprobetest::probe(krprobetest::joined({"plugin", "export"}, args));
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_EQ(r.status, 2) << args.back();
  }
  const krprobetest::ProbeRun r = krprobetest::probe({"plugin", "import", jpg});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
