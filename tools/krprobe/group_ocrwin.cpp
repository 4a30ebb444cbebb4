// krprobe ocrwin: the OCR progress window's remaining-time estimate, the
// window opened offscreen for a job over a stand-in scan controller, and the
// hub's OCR engine check for a language number over the staged engine
// library. Texts come from the manager's bundle (KR_MANAGER_APP, else the
// staged one).
#include <QApplication>
#include <QPixmap>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>

#include "KRCommonLanguage.h"
#include "KRCommonOCRState.h"
#include "KRSearchablePDFWndController.h"
#include "KRUIController.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "KrProbeScanController.h"
#include "KrSvcOCRFrmwk.h"

namespace {

// Prints what the OCR progress window and the engine check would show, without a visible window or
// a running job. run strips the subcommand and passes the rest to one of three commands: a bare
// estimate, a window driven through the hub, or an engine check. They share no job state, but the
// engine command works on the process-wide g_StructOCRParam. Text is printed through one static
// buffer that the next conversion overwrites, so a printf call can hold only one converted string
// at a time.
const char* utf8(const QString& s) {
  static QByteArray keep;
  keep = s.toUtf8();
  return keep.constData();
}

bool int32Arg(const std::string& text, int32_t* out) { return krprobe::parseInt32(text, out); }

// ocrwin remain <finished> <total> <time ms> <processes> [--last S]
int cmdRemain(const krprobe::Args& a) {
  int32_t finished = 0, total = 0, time = 0, processes = 0;
  if (a.size() < 4 || !int32Arg(a[0], &finished) || !int32Arg(a[1], &total) || !int32Arg(a[2], &time) ||
      !int32Arg(a[3], &processes))
    return krprobe::usageError("ocrwin", "remain needs <finished> <total> <time ms> <processes>");
  // Optional rather than a sentinel number, so that "--last 0" still prints the held line.
  std::optional<int32_t> last;
  // Exactly four or six arguments are accepted. "--last" without its number makes five and ends in
  // the usage error below.
  if (a.size() == 6 && a[4] == "--last") {
    int32_t v = 0;
    if (!int32Arg(a[5], &v)) return krprobe::usageError("ocrwin", "--last takes whole seconds");
    last = v;
  } else if (a.size() != 4) {
    return krprobe::usageError("ocrwin", "remain takes only --last S");
  }
  // Selected before the estimate is made, because its key is turned into text from the bundle.
  krprobe::useManagerBundle();
  const KRRemainTimeEstimate e = KRSearchablePDFEstimateRemainTime(finished, total, time, processes);
  std::printf("key %s\n", utf8(e.key));
  QStringList args;
  for (const QVariant& v : e.args) args.append(v.toString());
  std::printf("args %s\n", utf8(args.join(QLatin1Char(' '))));
  std::printf("seconds %d\n", e.seconds);
  std::printf("text %s\n", utf8(KRSearchablePDFRemainText(e)));
  // Compares the new estimate with the seconds given as the last ones shown; 1 means the text on
  // show would stay.
  if (last) std::printf("held %d\n", KRSearchablePDFHoldsRemainText(e.seconds, *last, finished) ? 1 : 0);
  return 0;
}

// ocrwin open <pages> [--finished F --time MS --procs N] [--shot FILE]
int cmdOpen(const krprobe::Args& a) {
  // -1 stands for "no --finished given". The option itself accepts only 0 and up, so the two
  // cannot be confused.
  int32_t pages = 0, finished = -1, time = 0, procs = 1;
  QString shot;
  if (a.empty() || !int32Arg(a[0], &pages) || pages < 0)
    return krprobe::usageError("ocrwin", "open needs a page count");
  // Options come in pairs, hence the step of 2. A name at the end without a value is caught before
  // a[i + 1] is read.
  for (size_t i = 1; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return krprobe::usageError("ocrwin", "option without a value: " + a[i]);
    bool ok = true;
    if (a[i] == "--finished") ok = int32Arg(a[i + 1], &finished) && finished >= 0;
    else if (a[i] == "--time") ok = int32Arg(a[i + 1], &time);
    else if (a[i] == "--procs") ok = int32Arg(a[i + 1], &procs);
    else if (a[i] == "--shot") shot = QString::fromStdString(a[i + 1]);
    else return krprobe::usageError("ocrwin", "unknown option " + a[i]);
    if (!ok) return krprobe::usageError("ocrwin", "bad number for " + a[i]);
  }
  // Qt needs the application object before any widget. Being declared first, it is also destroyed
  // last, after the hub and its window.
  const std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();

  krprobe::ProbeScanController scan;
  // The page count and the searchable PDF setting are filled in before the hub is created and
  // opens its window for the job.
  scan.m_u32PDFPageCnt = static_cast<uint32_t>(pages);
  scan.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = 1;
  KRUIController hub;
  hub.initOCRWindow();
  KRSearchablePDFWndController* w = hub.searchablePDFWindow();
  if (!w) return 1;
  w->setCloseHoldMs(0);
  hub.openSearchablePDFWindow();
  std::printf("opened %d\nwindow type %d\n", w->isWindowOpenning() ? 1 : 0, hub.getScanIntValueWithType(kWindowType));
  // A window that did not open is a finding, not a failure of the command: it has been printed as
  // "opened 0", and the status is 0.
  if (!w->isWindowOpenning()) return 0;
  // Without --finished there is no refresh, so --time and --procs have no effect and the texts
  // below are those of the freshly opened window.
  if (finished >= 0)
    hub.refreshSearchablePDFWindow(
        {{"FinishedPage", finished}, {"TotalPage", pages}, {"TotalTime", time}, {"MaxProcessNumber", procs}});
  std::printf("title %s\n", utf8(w->titleText()->text()));
  std::printf("page %s\n", utf8(w->pageText()->text()));
  std::printf("remain %s\n", utf8(w->remainText()->text()));
  std::printf("progress %g of %d\n", w->progressValue(), w->fullPageCount());
  std::printf("estimate %d\n", w->lastRemainTime());
  int status = 0;
  if (!shot.isEmpty()) {
    // Delivers queued events first, so that pending layout and show work is done before the
    // picture is taken.
    QApplication::processEvents();
    const bool saved = w->window()->grab().save(shot, "PNG");
    std::printf("shot %s %s\n", utf8(shot), saved ? "saved" : "failed");
    // Only the status changes. The window is still closed and its type printed, so the output
    // keeps its last line.
    if (!saved) status = 1;
  }
  hub.closeSearchablePDFWindow();
  std::printf("window type after %d\n", hub.getScanIntValueWithType(kWindowType));
  return status;
}

// ocrwin engine <language number> [--unloaded]
int cmdEngine(const krprobe::Args& a) {
  int32_t language = 0;
  if (a.empty() || a.size() > 2 || !int32Arg(a[0], &language) || (a.size() == 2 && a[1] != "--unloaded"))
    return krprobe::usageError("ocrwin", "engine needs <language number> [--unloaded]");
  // The load code is printed but not acted on. What follows depends on the library flag in the
  // parameter structure, so a failed load is reported like an unloaded library.
  if (a.size() == 1) std::printf("load %d\n", KrSvcOCRLoadLibrary(&g_StructOCRParam));
  const bool loaded = g_StructOCRParam.bIsLoadLibrary != 0;
  // As the hub reads it: the installed engines only while the library is loaded.
  const int32_t mask = loaded ? KrSvcGetEngineIDInUse() : 0;
  std::printf("loaded %d\nmask 0x%x\n", loaded ? 1 : 0, static_cast<unsigned>(mask));
  std::printf("language id %d\n", OCRLanguageIDForLanguage(language));
  // The check is static and takes the mask as an argument, so no hub is needed. With --unloaded it
  // normally runs on mask 0.
  std::printf("result %u\n", KRUIController::checkOCREngineForLanguage(language, mask));
  if (loaded) KrSvcOCRUnLoadLibrary(&g_StructOCRParam);
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("ocrwin", "missing subcommand");
  // Each command counts its arguments from a[0] without the subcommand. The empty test above has
  // to come first, since begin() + 1 is invalid on an empty list.
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (a[0] == "remain") return cmdRemain(rest);
  if (a[0] == "open") return cmdOpen(rest);
  if (a[0] == "engine") return cmdEngine(rest);
  return krprobe::usageError("ocrwin", "unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroup(
    "ocrwin",
    "  ocrwin remain <finished> <total> <time ms> <processes> [--last S]\n"
    "                           the OCR window's remaining-time estimate: its key, arguments, seconds and\n"
    "                           text; with --last, whether the text shown is held back after S seconds\n"
    "  ocrwin open <pages> [--finished F --time MS --procs N] [--shot FILE]\n"
    "                           opens the OCR progress window offscreen for a job of that many PDF pages,\n"
    "                           refreshes it with the progress given, prints its texts and window types,\n"
    "                           and with --shot saves a picture of it as PNG\n"
    "  ocrwin engine <language number> [--unloaded]\n"
    "                           loads the staged OCR engine library (not with --unloaded) and prints the\n"
    "                           engine mask, the language's OCR id and the engine check (0, or 151)\n",
    run);

}  // namespace
