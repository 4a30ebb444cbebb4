// Small sheets through whole scan jobs (krprobe scanjob run on the simulated
// scanner): a till receipt and a business card rendered here, 1 to 3 degrees
// crooked on the dark plate of the feeder's width at 300 dpi, with the job's
// own tones (the device profile's colour world and the document gamma table).
// The receipt, fed lengthwise or across, comes out of a searchable job upright
// with its words in the text layer; the card, fed upside down, comes out of a
// JPEG job upright.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KrImgFixtures.h"
#include "KrProbeTestSupport.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace fx = kr::img::fixtures;
using namespace std::chrono_literals;

namespace {

constexpr int kDpi = 300;

// A feeder scan of `sheet`: the plate 220 mm wide and the sheet's length and
// 15 mm long, the sheet turned by `angle` degrees; written as the scanner's JPEG.
fs::path writeFeederScan(const fs::path& dir, const std::string& name, const QImage& sheet, double angle) {
  const QImage scan = fx::onScannerPlate(sheet, angle, 220, sheet.height() * 25.4 / kDpi + 15, 0, 0, 17);
  const std::vector<uint8_t> jpeg = fx::toJpeg(scan, kDpi, 85);
  const fs::path p = dir / name;
  kr::test::writeFile(p, std::string(jpeg.begin(), jpeg.end()));
  return p;
}

// The words of `text` with the punctuation at their ends taken off.
QSet<QString> wordsOf(const QString& text) {
  QSet<QString> out;
  static const QRegularExpression ends(QStringLiteral("^[^\\w]+|[^\\w]+$"));
  for (QString w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    w.remove(ends);
    if (!w.isEmpty()) out.insert(w);
  }
  return out;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(ScanJobSmallSheets, ASearchableReceiptComesOutUprightWithItsWords) {
  QStringList printed;
  const QImage receipt = fx::receipt(kDpi, 80, 180, &printed);
  const QSet<QString> want = wordsOf(printed.join(QLatin1Char(' ')));
  // Fed lengthwise as receipts are, and across the feeder.
  for (int fedTurns : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "fed turned " << fedTurns);
    const fs::path dir = kr::test::freshDir("scanjob-receipt");
    const fs::path save = kr::test::freshDir("scanjob-receipt-save");
    const fs::path scan = writeFeederScan(dir, "receipt.jpg", fx::turned(receipt, fedTurns), 2.0);
    const krprobetest::ProbeRun r = krprobetest::probe({"scanjob", "run", "--searchable", "--simplex", "--sheets",
                                                        "1", "--front", scan.string(), "--save-folder", save.string(),
                                                        "--idle", "120"},
                                                       {}, 300s);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<fs::path> saved = filesIn(save);
    ASSERT_EQ(saved.size(), 1u) << r.out;
    int status = -1;
    // Upright: a page taller than wide (a quarter turn would lay it down).
    const std::string info = kr::test::runToEnd("/usr/bin/pdfinfo", {saved[0].string()}, &status);
    double width = 0, height = 0;
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height), 2) << info;
    EXPECT_GT(height, 1.5 * width) << info;
    // Its words are found in the text layer (an upside-down page's would not be).
    const QString text =
        QString::fromStdString(kr::test::runToEnd("/usr/bin/pdftotext", {saved[0].string(), "-"}, &status));
    const QSet<QString> found = wordsOf(text);
    QStringList missing;
    for (const QString& w : want)
      if (!found.contains(w)) missing << w;
    EXPECT_GE(want.size() - missing.size(), 0.9 * want.size())
        << missing.size() << " of " << want.size()
        << " words missing: " << missing.join(QLatin1Char(' ')).toStdString() << "\ntext layer:\n"
        << text.toStdString();
  }
}

TEST(ScanJobSmallSheets, ABusinessCardFedUpsideDownComesOutOfAJpegJobUpright) {
  const fs::path dir = kr::test::freshDir("scanjob-card");
  const fs::path save = kr::test::freshDir("scanjob-card-save");
  const QImage card = fx::businessCard(kDpi);
  const fs::path scan = writeFeederScan(dir, "card.jpg", fx::turned(card, 2), -1.5);
  const krprobetest::ProbeRun r =
      krprobetest::probe({"scanjob", "run", "--simplex", "--sheets", "1", "--front", scan.string(), "--save-folder",
                          save.string(), "--idle", "60"},
                         {}, 150s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<fs::path> saved = filesIn(save);
  ASSERT_EQ(saved.size(), 1u) << r.out;
  EXPECT_EQ(saved[0].extension(), ".jpg");
  const std::string bytes = kr::test::readFile(saved[0]);
  ImageDescriptionHandle desc = nullptr;
  KRIMG* img = nullptr;
  ASSERT_EQ(KrSvcReadJPEG(bytes.data(), static_cast<uint32_t>(bytes.size()), &desc, &img, kDpi), 0);
  std::string why;
  EXPECT_TRUE(fx::showsUpright(fx::toQImage(*img), card, &why)) << why;
  KrSvcDisposeKRIMG(img);
  KrSvcDisposeHandle(desc);
}
