// kr-demo: the demonstration scan. Inside a fresh sandbox root it renders a
// paper stack, loads it into the simulated scanner, starts the real manager
// from a staged bundle (with its plug-in, OCR controller and clients), presses
// the scanner's button and follows the job from outside: sheets fed, files in
// the save folder, pages recognised, the note-export file imported by the
// partner application's stand-in. Once the partner has the batch it asks the
// manager to quit, then reads the results back and prints a summary. With
// --visible the manager's windows are on the display, and the error dialog of
// --unplug stays there a few seconds before it is answered.
//
// Usage: kr-demo --out <folder> [--bundle <manager .app>] [--unplug] [--visible [--dialog-hold <s>]]
//                [--started <epoch s>]
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KRMVSettingsInfo.h"
#include "KrDemoPages.h"
#include "KrDemoReport.h"
#include "KrDemoWatch.h"
#include "KrFolders.h"
#include "KrLaunch.h"
#include "KrPrefs.h"

namespace fs = std::filesystem;
using namespace kr::demo;

namespace {

constexpr const char* kUsage =
    "usage: kr-demo --out <folder> [--bundle <manager .app>] [--unplug] [--visible [--dialog-hold <seconds>]]\n"
    "              [--started <epoch seconds>]\n";

// The sheet during whose pass --unplug pulls the scanner out.
constexpr int kUnplugAtSheet = 2;
// With --unplug the scanner's bus is paced (bytes a second) so that that
// sheet's pages take over a second to come through: the scanner is pulled
// out in their middle, not after them.
constexpr const char* kUnplugRate = "400000";
// With --visible the error dialog of the pulled-out scanner stays on screen
// this long before the demonstration answers it, so that a viewer can read it
// (--dialog-hold sets another time).
constexpr qint64 kVisibleDialogMs = 3000;

// Set by SIGINT and SIGTERM: the run stops and ends the programs it started.
volatile sig_atomic_t g_interrupted = 0;
void onSignal(int) { g_interrupted = 1; }

QElapsedTimer g_clock;
double g_clockOffset = 0;  // seconds the whole command ran before kr-demo started
FILE* g_summary = nullptr;

// One progress line: the seconds since the start and the stage.
void say(const char* stage, const QString& text) {
  std::printf("[%6.1f s] %-9s %s\n", g_clockOffset + g_clock.elapsed() / 1000.0, stage, text.toUtf8().constData());
  std::fflush(stdout);
}
// A line of the closing summary, also kept in summary.txt.
void summary(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  if (g_summary) std::fprintf(g_summary, "%s\n", text.toUtf8().constData());
}
int fail(const QString& why) {
  std::fprintf(stderr, "demo: %s\n", why.toUtf8().constData());
  return 1;
}

struct Options {
  fs::path bundle, out;
  bool unplug = false, visible = false;
  qint64 dialogHoldMs = kVisibleDialogMs;
  double started = 0;
};

std::optional<Options> parse(const QStringList& args) {
  Options o;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    auto value = [&]() -> std::optional<QString> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == QLatin1String("--unplug")) {
      o.unplug = true;
    } else if (a == QLatin1String("--visible")) {
      o.visible = true;
    } else if (a == QLatin1String("--dialog-hold")) {
      const std::optional<QString> v = value();
      bool ok = false;
      const double seconds = v ? v->toDouble(&ok) : 0;
      if (!ok || seconds < 0 || seconds > 600) return std::nullopt;
      o.dialogHoldMs = static_cast<qint64>(seconds * 1000);
    } else if (a == QLatin1String("--bundle") || a == QLatin1String("--out") || a == QLatin1String("--started")) {
      const std::optional<QString> v = value();
      if (!v) return std::nullopt;
      if (a == QLatin1String("--bundle")) o.bundle = v->toStdString();
      else if (a == QLatin1String("--out")) o.out = v->toStdString();
      else o.started = v->toDouble();
    } else {
      return std::nullopt;
    }
  }
  if (o.out.empty()) return std::nullopt;
  if (o.bundle.empty()) o.bundle = KR_DEMO_MANAGER_APP;
  return o;
}

// What a real job reads from the bundle: the programs and engines, the gamma
// tables, the scanner's colour profile, the scanner-parameter table and the
// manager's Dock pictures. The first one missing, or nullopt.
std::optional<std::string> missingResource(const fs::path& app) {
  static const char* const kNeeded[] = {
      "Contents/MacOS/Korrivan Manager Mavlorin Edition",
      "Contents/Info.plist",
      "Contents/PlugIns/KorrivanMavlorinEdition.bundle",
      "Contents/Resources/OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin",
      "Contents/Frameworks/libKrSvcOCRFrmwk.so",
      "Contents/Lib/libReadEngine.so",
      "Contents/Resources/Docmode.gmm",
      "Contents/Resources/CSNmlMode.gmm",
      "Contents/Resources/CSDocMode.gmm",
      "Contents/Resources/Bizmode.gmm",
      "Contents/Resources/Korrivan Yumbo.icm",
      "Contents/Resources/KrCropUpdate",
      "Contents/Resources/en.lproj/Localizable.strings",
      "Contents/Resources/Pictures/KorrivanMavlorin.icns",
      "Contents/Resources/Pictures/DisconnectedKorrivanMonitor.icns",
      "Contents/Resources/Pictures/BusPowerKorrivanMavlorin.icns",
      "Contents/Resources/Pictures/OccupyKorrivanMonitor.icns",
      "Contents/Resources/Pictures/MultiConnectKorrivanMonitor.icns",
  };
  for (const char* rel : kNeeded) {
    std::error_code ec;
    if (!fs::exists(app / rel, ec)) return std::string(rel);
  }
  return std::nullopt;
}

// The partner profiles of the demonstration, saved the way the plug-in's
// settings window saves them: automatic mode, every page kept in the save
// folder and handed to the partner, documents and receipts as searchable PDFs,
// both sides with blank pages skipped, 300 dpi.
bool storeSettings(const fs::path& saveFolder) {
  // The system language the manager, the plug-in and the OCR follow.
  kr::prefs::KrPrefsDomain global(QStringLiteral(".GlobalPreferences"));
  if (global.setValue(QStringLiteral("AppleLanguages"), QVariantList{QStringLiteral("en")}) != kr::prefs::PrefsStatus::Ok)
    return false;
  KRMVSettingsInfo::updatePlistFormat();
  std::unique_ptr<KRMVSettingsInfo> info = KRMVSettingsInfo::create();
  if (!info) return false;
  info->setScanMode(kKRMVScanModeAuto);
  KRMVCommonSettingsInfo* common = info->commonSettings();
  common->setShouldSaveToFolder(1);
  common->setNotUploadToMavlorin(0);
  common->setContinueScan(0);
  common->setStrFolderPath(QString::fromStdString(saveFolder.string()));
  for (int type = kKRMVDocumentTypeDocument; type <= kKRMVDocumentTypePhotograph; ++type) {
    KRMVDocumentTypeSettingsInfo* p = info->settingsForDocumentType(type);
    if (!p) return false;
    p->setImageQuality(1);
    p->setScanSide(0);
    p->setBlankRemove(1);
    p->setAutoRotate(1);
    if (type == kKRMVDocumentTypeDocument || type == kKRMVDocumentTypeReceipt) {
      p->setFileFormat(1);
      p->setPdfSearchable(1);
    }
  }
  return info->saveInfoPlist() == 0;
}

// The partner application's desktop entry in the root's applications folder:
// its program imports the export file it is opened with into `notes`.
bool installPartner(const fs::path& program, const fs::path& notes) {
  const fs::path dir = fs::path(kr::folders::path(kr::folders::Folder::Home)) / ".local/share/applications";
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream entry(dir / (std::string(KR_PARTNER_BUNDLE_ID) + ".desktop"));
  entry << "[Desktop Entry]\nType=Application\nName=Partner notes (stand-in)\nExec="
        << kr::launch::quoteExec({QString::fromStdString(program.string()), QStringLiteral("--out"),
                                  QString::fromStdString(notes.string())})
               .toStdString()
        << " %f\nNoDisplay=true\n";
  return static_cast<bool>(entry.flush());
}

// Ends a child: SIGTERM, then SIGKILL after `graceMs`.
void endProcess(QProcess& p, int graceMs) {
  if (p.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(graceMs)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

class Demo {
 public:
  explicit Demo(const Options& o) : o_(o) {}
  ~Demo() {
    // A manager with a dialog open refuses SIGTERM: after an interruption it is not waited for long.
    endProcess(manager_, g_interrupted ? 3000 : 20000);
    endProcess(sim_, 5000);
  }
  int run();

 private:
  int prepare();
  int startScanner();
  int startManager();
  int scan();
  int answerAlert(pid_t pid);
  int finish();
  fs::path bin(const char* name) const { return fs::path(QCoreApplication::applicationDirPath().toStdString()) / name; }
  QString managerLogTail() const;

  Options o_;
  fs::path root_, saveFolder_, notes_, work_, logs_;
  std::vector<DemoSheet> sheets_;
  QProcess sim_, manager_;
  std::string control_;
  int fed_ = 0;
  bool unplugged_ = false;
  UnplugFacts unplug_;
  // The error dialog's state during the job: the button that answers it once
  // it is seen, how long it has been seen, and whether it was answered.
  QString finishButton_;
  QElapsedTimer dialogSeen_, sinceAlertLook_, sinceFinish_;
  bool finishPressed_ = false;
  double scanSeconds_ = 0;
};

int Demo::prepare() {
  say("prepare", QStringLiteral("checking the bundle %1").arg(QString::fromStdString(o_.bundle.string())));
  if (const auto missing = missingResource(o_.bundle))
    return fail(QStringLiteral("the manager's bundle lacks %1 (%2); rebuild it with scripts/build.sh")
                    .arg(QString::fromStdString(*missing), QString::fromStdString((o_.bundle / *missing).string())));
  for (const char* tool : {"pdftotext", "pdfinfo"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
      return fail(QStringLiteral("%1 is missing (package poppler-utils)").arg(QLatin1String(tool)));
  for (const char* program : {"kr-scanner-sim", "kr-partner-standin"})
    if (!fs::exists(bin(program))) return fail(QStringLiteral("%1 is missing beside kr-demo").arg(QLatin1String(program)));

  std::error_code ec;
  // A fresh root, save folder and notes folder on every run.
  root_ = o_.out / "root";
  saveFolder_ = o_.out / "Scans";
  notes_ = o_.out / "Notes";
  work_ = o_.out / "stack";
  logs_ = o_.out / "logs";
  for (const fs::path& d : {root_, saveFolder_, notes_, work_, logs_}) {
    fs::remove_all(d, ec);
    if (ec) return fail(QStringLiteral("cannot clear %1: %2").arg(QString::fromStdString(d.string()), QString::fromStdString(ec.message())));
    fs::create_directories(d, ec);
    if (ec) return fail(QStringLiteral("cannot make %1: %2").arg(QString::fromStdString(d.string()), QString::fromStdString(ec.message())));
  }
  fs::permissions(root_, fs::perms::owner_all, ec);
  fs::remove(o_.out / "summary.txt", ec);
  if (int st = kr::folders::ensure(kr::folders::Folder::Runtime))
    return fail(QStringLiteral("cannot make the root's runtime folder: %1").arg(QString::fromLocal8Bit(std::strerror(st))));

  say("prepare", QStringLiteral("sandbox root %1 (English)").arg(QString::fromStdString(root_.string())));
  if (!storeSettings(saveFolder_)) return fail(QStringLiteral("the partner settings could not be saved below the root"));
  if (!installPartner(bin("kr-partner-standin"), notes_))
    return fail(QStringLiteral("the partner application's desktop entry could not be written"));

  sheets_ = renderStack(work_);
  if (sheets_.empty()) return fail(QStringLiteral("the paper stack could not be drawn into %1").arg(QString::fromStdString(work_.string())));
  QStringList labels;
  for (const DemoSheet& s : sheets_) labels << s.label;
  say("prepare", QStringLiteral("paper stack of %1 sheets, both sides: %2").arg(sheets_.size()).arg(labels.join(QStringLiteral(", "))));
  return 0;
}

int Demo::startScanner() {
  const fs::path script = work_ / "scanner.script";
  {
    std::ofstream out(script);
    out << stackScript(sheets_);
    if (!out.flush()) return fail(QStringLiteral("cannot write %1").arg(QString::fromStdString(script.string())));
  }
  sim_.setProcessChannelMode(QProcess::SeparateChannels);
  sim_.setStandardErrorFile(QString::fromStdString((logs_ / "scanner-sim.log").string()));
  QStringList args{QStringLiteral("--name"), QStringLiteral("demo"), QStringLiteral("--script"),
                   QString::fromStdString(script.string())};
  if (o_.unplug) args << QStringLiteral("--rate") << QLatin1String(kUnplugRate);
  sim_.start(QString::fromStdString(bin("kr-scanner-sim").string()), args);
  if (!sim_.waitForStarted(10000)) return fail(QStringLiteral("the simulated scanner did not start"));
  QByteArray ready;
  QElapsedTimer t;
  t.start();
  while (!ready.contains('\n') && t.elapsed() < 20000 && sim_.state() == QProcess::Running && !g_interrupted)
    if (sim_.waitForReadyRead(500)) ready += sim_.readAllStandardOutput();
  const QString line = QString::fromUtf8(ready).section(u'\n', 0, 0);
  const qsizetype at = line.indexOf(QStringLiteral("control="));
  if (!line.startsWith(QStringLiteral("ready ")) || at < 0)
    return fail(QStringLiteral("the simulated scanner did not come up (see %1)").arg(QString::fromStdString((logs_ / "scanner-sim.log").string())));
  control_ = line.mid(at + 8).section(u' ', 0, 0).toStdString();
  say("scanner", QStringLiteral("simulated scanner plugged in over its USB link"));
  return 0;
}

int Demo::startManager() {
  const fs::path exe = o_.bundle / "Contents/MacOS/Korrivan Manager Mavlorin Edition";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (o_.visible) {
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")) == QLatin1String("offscreen")) env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  } else {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
  manager_.setProcessEnvironment(env);
  manager_.setProcessChannelMode(QProcess::MergedChannels);
  manager_.setStandardOutputFile(QString::fromStdString((logs_ / "manager.log").string()));
  manager_.start(QString::fromStdString(exe.string()), {});
  if (!manager_.waitForStarted(10000)) return fail(QStringLiteral("the manager did not start"));
  const pid_t pid = static_cast<pid_t>(manager_.processId());
  say("manager", QStringLiteral("started (process %1)%2").arg(pid).arg(o_.visible ? QString() : QStringLiteral(", off screen")));

  const fs::path frames = fs::path(kr::folders::path(kr::folders::Folder::UserLogs)) / "usbsim/demo.frames.log";
  QElapsedTimer t;
  t.start();
  bool listening = false;
  for (;;) {
    if (g_interrupted) return fail(QStringLiteral("interrupted"));
    if (manager_.waitForFinished(200))
      return fail(QStringLiteral("the manager ended at start (exit %1): %2").arg(manager_.exitCode()).arg(managerLogTail()));
    if (!listening && managerListens(pid)) {
      listening = true;
      say("manager", QStringLiteral("listening for events"));
    }
    const FrameLogState st = readFrameLog(frames);
    if (listening && st.statusPolls >= 2 && st.powerOffSetupDone) break;
    if (const auto alert = listening ? managerAlert(pid) : std::nullopt)
      return fail(QStringLiteral("the manager shows an alert at start: \"%1\" %2").arg(alert->text, alert->informative));
    if (t.elapsed() > 60000)
      return fail(QStringLiteral("the manager did not take the scanner within 60 s: %1").arg(managerLogTail()));
  }
  say("manager", QStringLiteral("has opened the scanner and polls its button"));
  return 0;
}

int Demo::scan() {
  const pid_t pid = static_cast<pid_t>(manager_.processId());
  const int total = static_cast<int>(sheets_.size());
  if (simControl(control_, "press button") != std::optional<std::string>("ok"))
    return fail(QStringLiteral("the scanner's button could not be pressed"));
  QElapsedTimer scanClock;
  scanClock.start();
  say("scan", QStringLiteral("button pressed"));

  std::set<fs::path> seen;
  size_t ocrLines = 0;
  bool imported = false;
  QElapsedTimer sinceOcrRead;
  sinceOcrRead.start();
  sinceAlertLook_.start();
  while (!imported) {
    if (g_interrupted) return fail(QStringLiteral("interrupted"));
    // Until the scanner is pulled out nothing else is looked at, so that the moment is not missed.
    const bool unplugPending = o_.unplug && !unplugged_;
    if (manager_.waitForFinished(unplugPending ? 1 : 250))
      return fail(QStringLiteral("the manager ended during the job (exit %1): %2").arg(manager_.exitCode()).arg(managerLogTail()));
    if (scanClock.elapsed() > 15 * 60 * 1000) return fail(QStringLiteral("the job did not reach the partner within 15 minutes"));
    if (finishPressed_ && sinceFinish_.elapsed() > 120000)
      return fail(QStringLiteral("nothing reached the partner within 2 minutes of the answer \"Finish\": %1").arg(managerLogTail()));

    if (!unplugged_) {
      // With --unplug the hopper is watched closely until the sheet meant is
      // taken in, and the scanner is pulled out at once, while its pages come through.
      QElapsedTimer burst;
      burst.start();
      do {
        const std::optional<int> left = sheetsLeft(control_);
        while (left && total - *left > fed_) {
          ++fed_;
          say("scan", QStringLiteral("sheet %1 of %2 fed (%3)").arg(fed_).arg(total).arg(sheets_[static_cast<size_t>(fed_ - 1)].label));
        }
        if (o_.unplug && fed_ >= kUnplugAtSheet) {
          simControl(control_, "vanish now");
          unplugged_ = true;
          unplug_.atSheet = fed_;
          say("unplug", QStringLiteral("the scanner is pulled out while sheet %1 goes through").arg(fed_));
          break;
        }
        if (o_.unplug) QThread::msleep(10);
      } while (o_.unplug && !g_interrupted && burst.elapsed() < 250);
      if (o_.unplug && !unplugged_) continue;
    }
    for (const fs::path& f : filesIn(saveFolder_))
      if (seen.insert(f).second) say("saved", QString::fromStdString(f.filename().string()));
    if (sinceOcrRead.elapsed() > 1000) {
      sinceOcrRead.restart();
      const std::vector<std::string> lines = traceLines("OCR window page ");
      static const QRegularExpression page(QStringLiteral(R"(OCR window page (\d+) of (\d+))"));
      for (size_t i = ocrLines; i < lines.size(); ++i)
        if (const auto m = page.match(QString::fromStdString(lines[i])); m.hasMatch())
          say("ocr", QStringLiteral("page %1 of %2 recognised").arg(m.captured(1), m.captured(2)));
      ocrLines = std::max(ocrLines, lines.size());
    }
    if (int rc = answerAlert(pid)) return rc;
    std::ifstream log(notes_ / "import.log");
    for (std::string l; std::getline(log, l);) {
      say("partner", QString::fromStdString(l));
      imported = true;
    }
  }
  scanSeconds_ = scanClock.elapsed() / 1000.0;
  return 0;
}

// Looks for the manager's alert now and then. The only answer the
// demonstration gives is finishing a job whose scanner it pulled out; with
// --visible the dialog is left on screen for the hold time first. Any
// other alert ends the run.
int Demo::answerAlert(pid_t pid) {
  if (finishButton_.isEmpty()) {
    if (sinceAlertLook_.elapsed() <= 1500) return 0;
    sinceAlertLook_.restart();
    const auto alert = managerAlert(pid);
    if (!alert) return 0;
    QString finish;
    for (const QString& b : alert->buttons)
      if (b.contains(QStringLiteral("Finish"), Qt::CaseInsensitive)) finish = b;
    if (!unplugged_ || finish.isEmpty() || finishPressed_)
      return fail(QStringLiteral("the manager shows an alert: \"%1\" %2 [%3]")
                      .arg(alert->text, alert->informative, alert->buttons.join(QStringLiteral(" | "))));
    say("unplug", QStringLiteral("the manager reports \"%1\"").arg(alert->informative.isEmpty() ? alert->text : alert->informative));
    finishButton_ = finish;
    dialogSeen_.start();
    if (o_.visible) say("unplug", QStringLiteral("the dialog stays on screen for %1 s").arg(o_.dialogHoldMs / 1000.0, 0, 'f', 1));
  }
  if (o_.visible && dialogSeen_.elapsed() < o_.dialogHoldMs) return 0;
  const qint64 shownMs = dialogSeen_.elapsed();
  if (!managerAlert(pid, finishButton_)) return fail(QStringLiteral("the error dialog could not be answered"));
  finishPressed_ = true;
  sinceFinish_.start();
  unplug_.finishAnswered = true;
  say("unplug", o_.visible ? QStringLiteral("answered \"%1\" after %2 s on screen").arg(finishButton_).arg(shownMs / 100 / 10.0, 0, 'f', 1)
                           : QStringLiteral("answered \"%1\"").arg(finishButton_));
  finishButton_.clear();
  return 0;
}

int Demo::finish() {
  const pid_t pid = static_cast<pid_t>(manager_.processId());
  QElapsedTimer t;
  t.start();
  int status = 0;
  // The manager refuses to quit while its job still runs (the OCR of the last
  // file, the finish): ask again until it accepts.
  while (!askToQuit(pid, &status)) {
    if (g_interrupted) return fail(QStringLiteral("interrupted"));
    if (manager_.waitForFinished(1000)) break;
    if (t.elapsed() > 120000) return fail(QStringLiteral("the manager did not accept the quit event within 2 minutes (status %1)").arg(status));
  }
  say("manager", QStringLiteral("idle: quit event accepted"));
  for (QElapsedTimer end; !manager_.waitForFinished(200);) {
    if (!end.isValid()) end.start();
    if (g_interrupted) return fail(QStringLiteral("interrupted"));
    if (end.elapsed() > 60000) return fail(QStringLiteral("the manager did not end within 60 s of its quit"));
  }
  if (manager_.exitStatus() != QProcess::NormalExit || manager_.exitCode() != 0)
    return fail(QStringLiteral("the manager ended with exit %1: %2").arg(manager_.exitCode()).arg(managerLogTail()));
  say("manager", QStringLiteral("ended"));
  endProcess(sim_, 5000);
  // An import still under way keeps its hidden work folder in the notes folder.
  for (QElapsedTimer t2; ; QThread::msleep(100)) {
    if (!t2.isValid()) t2.start();
    bool busy = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(notes_, ec))
      busy = busy || e.path().filename().string().rfind(".kr-partner-import-", 0) == 0;
    if (!busy) break;
    if (g_interrupted || t2.elapsed() > 60000) return fail(QStringLiteral("the partner's stand-in did not finish its import"));
  }
  return 0;
}

QString Demo::managerLogTail() const {
  std::ifstream in(logs_ / "manager.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return QString::fromStdString(text.substr(text.size() > 1500 ? text.size() - 1500 : 0)).trimmed() +
         QStringLiteral("\n(whole log: %1)").arg(QString::fromStdString((logs_ / "manager.log").string()));
}

int Demo::run() {
  if (int rc = prepare()) return rc;
  if (int rc = startScanner()) return rc;
  if (int rc = startManager()) return rc;
  if (int rc = scan()) return rc;
  if (int rc = finish()) return rc;

  const DemoResults r = readResults(saveFolder_, notes_);
  if (o_.unplug) unplug_.wantedSheet = kUnplugAtSheet;
  const std::vector<Check> checks = checkResults(r, sheets_, fed_, unplug_);

  g_summary = std::fopen((o_.out / "summary.txt").c_str(), "w");
  std::map<QString, int> kinds, noteKinds;
  int pages = 0, words = 0;
  for (const SavedFile& f : r.saved) {
    ++kinds[f.pdf ? QStringLiteral("PDF") : QStringLiteral("JPEG")];
    pages += static_cast<int>(f.pages.size());
    words += f.wordCount;
  }
  for (const UnpackedNote& n : r.notes) ++noteKinds[n.typeWord];
  auto list = [](const std::map<QString, int>& m) {
    QStringList parts;
    for (const auto& [k, n] : m) parts << QStringLiteral("%1 %2").arg(n).arg(k);
    return parts.join(QStringLiteral(", "));
  };
  summary(QString());
  summary(QStringLiteral("Demonstration scan%1: results in %2").arg(unplugged_ ? QStringLiteral(" (scanner unplugged)") : QString(),
                                                                   QString::fromStdString(o_.out.string())));
  summary(QStringLiteral("  scans   %1 (%2 files: %3)").arg(QString::fromStdString(saveFolder_.string())).arg(r.saved.size()).arg(list(kinds)));
  summary(QStringLiteral("  notes   %1 (%2 notes: %3)").arg(QString::fromStdString(notes_.string())).arg(r.notes.size()).arg(list(noteKinds)));
  summary(QStringLiteral("  pages   %1, from %2 sheets fed").arg(pages).arg(fed_));
  summary(QStringLiteral("  words   %1 found by pdftotext in the PDFs").arg(words));
  for (const SavedFile& f : r.saved)
    if (f.pdf && !f.keywords.isEmpty())
      summary(QStringLiteral("  keywords of %1: %2").arg(QString::fromStdString(f.path.filename().string()), f.keywords));
  const double whole = g_clockOffset + g_clock.elapsed() / 1000.0;
  summary(QStringLiteral("  time    %1 s from the button to the partner's import, %2 s in all")
              .arg(scanSeconds_, 0, 'f', 1)
              .arg(whole, 0, 'f', 1));
  summary(QStringLiteral("  logs    %1").arg(QString::fromStdString(logs_.string())));
  bool all = true;
  summary(QStringLiteral("Checks:"));
  for (const Check& c : checks) {
    summary(QStringLiteral("  %1 %2").arg(c.ok ? QStringLiteral("ok    ") : QStringLiteral("FAILED"), c.text));
    all = all && c.ok;
  }
  if (g_summary) std::fclose(g_summary);
  g_summary = nullptr;
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  g_clock.start();
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const std::optional<Options> options = parse(args);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options->visible && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs("demo: --visible needs a display (DISPLAY or WAYLAND_DISPLAY)\n", stderr);
    return 2;
  }
  // The stack is drawn off screen; the manager's own platform comes from its environment.
  // The results folder is ours alone: new, empty, or one an earlier run made
  // (its sub-folders are replaced, so a folder of the user's is never cleared).
  std::error_code ec;
  const fs::path out = fs::absolute(options->out, ec);
  const fs::path marker = out / ".kr-demo-output";
  if (fs::exists(out, ec) && !fs::is_empty(out, ec) && !fs::exists(marker, ec))
    return fail(QStringLiteral("%1 holds other files; name a new or empty folder with --out")
                    .arg(QString::fromStdString(out.string())));
  fs::create_directories(out, ec);
  if (!(std::ofstream(marker) << "made by kr-demo; its sub-folders are replaced on every run\n"))
    return fail(QStringLiteral("cannot write into %1").arg(QString::fromStdString(out.string())));

  // Everything runs inside the root (out/root), in English.
  const fs::path root = out / "root";
  qputenv("KR_ROOT", QByteArray::fromStdString(root.string()));
  kr::folders::confineEnvironmentToRoot();
  qputenv("LANG", "C.UTF-8");
  qputenv("LANGUAGE", "en");
  qunsetenv("LC_ALL");
  qunsetenv("LC_MESSAGES");
  static char self[] = "kr-demo", platform[] = "-platform", offscreen[] = "offscreen";
  static char* guiArgv[] = {self, platform, offscreen, nullptr};
  int guiArgc = 3;
  QGuiApplication app(guiArgc, guiArgv);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  Options o = *options;
  if (o.started > 0) g_clockOffset = std::max(0.0, QDateTime::currentMSecsSinceEpoch() / 1000.0 - o.started);
  o.bundle = fs::absolute(o.bundle, ec);
  o.out = fs::absolute(o.out, ec);
  Demo demo(o);
  return demo.run();
}
