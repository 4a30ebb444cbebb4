// krprobe jobfiles: the scan controller's renaming of a job's output files.
// "serial" renumbers same-second PDF files as one job's output list (the step
// run when the crop message window closes); "rename" renames files as the
// confirmed rename panel does, into the first file's folder. The configuration
// is opened for the manager's bundle (KR_MANAGER_APP, else the staged one);
// the options change it in memory only. The panel's alerts are shown on the
// offscreen platform unless QT_QPA_PLATFORM names another, answered at once
// and printed by their string key ("alert <key>").
#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>
#include <string>

#include "KRAppGlobals.h"
#include "KRLocalizedString.h"
#include "KRScanController.h"
#include "KRScanControllerRename.h"
#include "KRUIControllerBase.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "NConfigMethods.h"

namespace {

const char kGroup[] = "jobfiles";

// The keys of the texts the rename panel's alerts show.
const char* const kAlertKeys[] = {"InputFileName", "RenameContextLength", "RenameContextNameError", "CanNotSaveFile",
                                  "RenameContextCancel"};

QList<QUrl> urlsOf(const krprobe::Args& files) {
  QList<QUrl> urls;
  for (const std::string& f : files) urls.append(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(f)).absoluteFilePath()));
  return urls;
}

void printMoves(const QList<QUrl>& before, const QList<QUrl>& after) {
  for (qsizetype i = 0; i < before.size() && i < after.size(); ++i)
    std::printf("%s \u2192 %s\n", before[i].toLocalFile().toUtf8().constData(),
                after[i].toLocalFile().toUtf8().constData());
}

int openConfig() {
  krprobe::useManagerBundle();
  const unsigned char device = DEFAULT_DEVICE_TYPE ? DEFAULT_DEVICE_TYPE : 16;
  const int rc = NConfigMethods::OpenConfig(device);
  if (rc != 0) std::printf("open config 0x%08X\n", static_cast<unsigned>(rc));
  return rc;
}

// jobfiles serial [--at T] [--method N] [--format N] FILE...
int cmdSerial(krprobe::Args a) {
  std::optional<time_t> at;
  std::string error;
  if (!krprobe::takeAtOption(a, &at, &error)) return krprobe::usageError(kGroup, error);
  std::optional<int32_t> method;
  int32_t format = 1;
  size_t i = 0;
  for (; i < a.size() && a[i].rfind("--", 0) == 0; i += 2) {
    int32_t v = 0;
    if (i + 1 >= a.size() || !krprobe::parseInt32(a[i + 1], &v))
      return krprobe::usageError(kGroup, a[i] + " takes a number");
    if (a[i] == "--method") method = v;
    else if (a[i] == "--format") format = v;
    else return krprobe::usageError(kGroup, "unknown option " + a[i]);
  }
  if (i >= a.size()) return krprobe::usageError(kGroup, "serial takes files");
  krprobe::FixedClock clock(at);
  // The settings go into the current profile, where the getters read them
  // while no quick-launch setting is chosen.
  KRUIControllerBase hub;
  hub.construct();
  hub.m_bPickPane = 0;
  if (openConfig() != 0) return 1;
  NConfigMethods::SetConfig(kr::config::kind::FileFormat, static_cast<long>(format));
  if (method) NConfigMethods::SetConfig(3, static_cast<long>(*method));

  KRScanController sc;
  sc.m_ArrayFilesURL = urlsOf(krprobe::Args(a.begin() + static_cast<std::ptrdiff_t>(i), a.end()));
  const QList<QUrl> before = sc.m_ArrayFilesURL;
  sc.modifySerialNumberForArray();
  printMoves(before, sc.m_ArrayFilesURL);
  NConfigMethods::CloseConfig();
  return 0;
}

// jobfiles rename --base NAME [--digits N] [--extension-shown] FILE...
int cmdRename(const krprobe::Args& a) {
  std::optional<std::string> base;
  int32_t digits = 0;
  bool extensionShown = false;
  size_t i = 0;
  for (; i < a.size() && a[i].rfind("--", 0) == 0; ++i) {
    if (a[i] == "--extension-shown") {
      extensionShown = true;
    } else if (a[i] == "--base" && i + 1 < a.size()) {
      base = a[++i];
    } else if (a[i] == "--digits" && i + 1 < a.size()) {
      if (!krprobe::parseInt32(a[++i], &digits)) return krprobe::usageError(kGroup, "--digits takes a number");
    } else {
      return krprobe::usageError(kGroup, "unknown or incomplete option " + a[i]);
    }
  }
  if (!base) return krprobe::usageError(kGroup, "rename needs --base NAME");
  if (i >= a.size()) return krprobe::usageError(kGroup, "rename takes files");

  const std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();

  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    QString key = box->informativeText();
    for (const char* k : kAlertKeys)
      if (KRLocalizedString(QString::fromLatin1(k)) == box->informativeText()) key = QString::fromLatin1(k);
    std::printf("alert %s\n", key.toUtf8().constData());
    if (QAbstractButton* b = box->defaultButton()) b->click();
    else box->done(0);
  });
  answer.start(10);

  KRScanController sc;
  QList<QUrl> files = urlsOf(krprobe::Args(a.begin() + static_cast<std::ptrdiff_t>(i), a.end()));
  const QList<QUrl> before = files;
  const QFileInfo first(files.first().toLocalFile());
  const QString extension = first.suffix();
  KRSavePanelState panel;
  const QString typed = QString::fromStdString(*base);
  panel.url = QUrl::fromLocalFile(first.path() + QLatin1Char('/') + typed +
                                  (extension.isEmpty() || extensionShown ? QString() : QLatin1Char('.') + extension));
  panel.nameFieldStringValue = typed;
  panel.extensionShown = extensionShown;
  const uint32_t result = sc.savePanelDidEnd(&panel, 1, digits, &files);
  printMoves(before, files);
  std::printf("result 0x%08X\n", result);
  return result == 0 ? 0 : 1;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError(kGroup, "missing subcommand");
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (a[0] == "serial") return cmdSerial(rest);
  if (a[0] == "rename") return cmdRename(rest);
  return krprobe::usageError(kGroup, "unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup group(
    kGroup,
    "  jobfiles serial [--at T] [--method N] [--format N] FILE...  renumber same-second PDF files as one\n"
    "                           job's output list (stamp, stamp000, ... become stamp_001, ...); prints\n"
    "                           'old \u2192 new' per file\n"
    "      --method N: the file naming method (1 localized, 2 yyyymmddhhmmss, 4 yyyy-mm-dd-hh-mm-ss;\n"
    "                  default the configured one); --format N: the file format (default 1 PDF, 2 JPEG);\n"
    "      --at T: the clock stands still at local time T (YYYY-MM-DDTHH:MM:SS)\n"
    "  jobfiles rename --base NAME [--digits N] [--extension-shown] FILE...  rename the files as the\n"
    "                           confirmed rename panel does, into the first file's folder with the\n"
    "                           first file's extension (N digits, default 0: none); prints 'old \u2192 new'\n"
    "                           per file and 'result 0x...', and 'alert <key>' for each alert shown\n"
    "      --extension-shown: NAME carries the extension, as a panel that shows extensions hands it\n",
    run);

}  // namespace
