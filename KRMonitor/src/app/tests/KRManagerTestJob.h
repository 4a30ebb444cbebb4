// What the manager's scan end-to-end tests drive a running manager with: its
// program in the staged bundle, krprobe, the scanner's frame-log lines they
// look for, the sheet pages the simulated scanner delivers and the partner
// settings of plain test profiles. Header-only, beside KRManagerTestLog.h.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KRDevCtlPageMaker.h"
#include "KRMVSettingsInfo.h"
#include "KRManagerTestLog.h"
#include "KrPartnerSettings.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace kr::test::job {

// The profile resolution the tests scan at ("Resolutions" 3).
inline constexpr uint32_t kDpi = 150;
inline constexpr double kMm = kDpi / 25.4;

inline std::filesystem::path managerExe() {
  return managerApp() / "Contents/MacOS/Korrivan Manager Mavlorin Edition";
}
inline std::vector<std::string> errorWindows() { return ringLines("Error window "); }

// krprobe to its end; its standard output.
inline std::string probe(const std::vector<std::string>& args, int* status) {
  return runToEnd(binaryDir() / "bin/krprobe", args, status, {}, std::chrono::seconds(60));
}

// ----- the scanner's frame log -------------------------------------------------------------
// The batch-mode page (0x2C) as the host sends it: on (mode 4) and off (5).
inline const QRegularExpression kBatchOn(QStringLiteral(R"(rx c\d+ seq=\d+ BULK_OUT .*data=[0-9a-f]{8}2c0604)"));
inline const QRegularExpression kBatchOff(QStringLiteral(R"(rx c\d+ seq=\d+ BULK_OUT .*data=[0-9a-f]{8}2c0605)"));
inline const QRegularExpression kScanCommand(QStringLiteral("command op=0x1b name=SCAN "));
inline const QRegularExpression kPaperLoad(QStringLiteral("command op=0x31 name=OBJECT_POSITION cdb=3101"));
inline const QRegularExpression kHardwareStatus(QStringLiteral("name=HARDWARE_STATUS"));
// The power-off time's parameter list as the host sends it ("SET POWOFF TIME " in hex).
inline const QRegularExpression kSetPowerOff(
    QStringLiteral("BULK_OUT .*data=[0-9a-f]*53455420504f574f46462054494d4520"));

inline bool matches(const std::string& line, const QRegularExpression& re) {
  return re.match(QString::fromStdString(line)).hasMatch();
}
// Positions (line numbers) of the first line matching `re` at or after
// `from`, and of the last one; -1 when none.
inline long findLine(const std::vector<std::string>& log, const QRegularExpression& re, size_t from = 0) {
  for (size_t i = from; i < log.size(); ++i)
    if (matches(log[i], re)) return long(i);
  return -1;
}
inline long lastLine(const std::vector<std::string>& log, const QRegularExpression& re) {
  for (size_t i = log.size(); i-- > 0;)
    if (matches(log[i], re)) return long(i);
  return -1;
}
inline size_t countLines(const std::vector<std::string>& log, const QRegularExpression& re) {
  size_t n = 0;
  for (const std::string& l : log) n += matches(l, re) ? 1 : 0;
  return n;
}
// When the edition's scanner connects, the manager writes its power-off time
// and then restarts its power-off timer with a batch begin and end. The
// position of that batch end, -1 while it has not come.
inline long powerOffSetupEnd(const std::vector<std::string>& log) {
  const long set = findLine(log, kSetPowerOff);
  const long on = set < 0 ? -1 : findLine(log, kBatchOn, size_t(set));
  return on < 0 ? -1 : findLine(log, kBatchOff, size_t(on));
}
// The log after that setup: what the jobs sent (the whole log without a setup).
inline std::vector<std::string> afterPowerOffSetup(const std::vector<std::string>& log) {
  const long end = powerOffSetupEnd(log);
  return end < 0 ? log : std::vector<std::string>(log.begin() + end + 1, log.end());
}

// ----- what the scanner scans and how the profiles keep it ---------------------------------
// A sheet's face as the scanner delivers it: a page of `w` x `h` mm on the
// dark background (the pipeline finds its edges and judges its kind by them).
inline std::string pageJpeg(double wMm, double hMm, uint32_t seed) {
  const std::vector<uint8_t> b = KRDocumentPageJpeg(uint32_t(wMm * kMm), uint32_t(hMm * kMm), kDpi, seed);
  return std::string(b.begin(), b.end());
}

// Every profile at 150 dpi with blank-page skipping and rotation off, so that
// each face of a test page is kept as it is; `side` 0 duplex, 1 simplex.
inline std::function<void(KRMVDocumentTypeSettingsInfo&)> plainProfiles(
    int side, std::function<void(KRMVDocumentTypeSettingsInfo&)> more = {}) {
  return [side, more](KRMVDocumentTypeSettingsInfo& p) {
    p.setImageQuality(3);
    p.setScanSide(side);
    p.setBlankRemove(0);
    p.setAutoRotate(0);
    p.setPdfSearchable(0);
    if (more) more(p);
  };
}

// Settings of scan mode `scanMode` over plainProfiles(side, more).
inline PartnerSettings settings(int scanMode, int side, std::function<void(KRMVDocumentTypeSettingsInfo&)> more = {}) {
  PartnerSettings s;
  s.scanMode = scanMode;
  s.profile = plainProfiles(side, std::move(more));
  return s;
}
// Documents as JPEG files.
inline void documentJpeg(KRMVDocumentTypeSettingsInfo& p) {
  if (p.type() == kKRMVDocumentTypeDocument) p.setFileFormat(0);
}

}  // namespace kr::test::job
