/*
 * Runs one scan job against a simulated scanner and returns a record of what happened. run()
 * stores the partner settings, gives the simulator its pages over a Unix socket, and sets a
 * recording hub, dispatcher and plug-in around a KRScanController. Monitor codes reach the
 * dispatcher, which drives the controller's finish, cancel and OCR steps; scan-data notices go to
 * the plug-in, and a nonzero answer cancels the scan. All of them report into one State, from
 * which a polling loop works out how the job ended. The startup globals must exist before the
 * controller is built and be released after it is gone.
 */
#include "KrScanJobHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "KRDevCtl.h"
#include "KRMVBundleController.h"
#include "KRMainControllerIface.h"
#include "KRMonitorBridge.h"
#include "KRMonitorObservers.h"
#include "KRNotificationCenter.h"
#include "KROCRMainHandlers.h"
#include "KROCRProcess.h"
#include "KRScanController.h"
#include "KRStartupGlobals.h"
#include "KRTempFile.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrBenchSim.h"
#include "KrBundleQt.h"
#include "KrFolders.h"
#include "KrMessageServer.h"
#include "KrPrefs.h"
#include "KrRecordingPlugIn.h"

namespace kr::scanjob {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The time the simulator gets to come up and the scanner to be attached.
constexpr auto kSimStartBound = std::chrono::seconds(15);
// Bounds only the harness's own wait for the device; an attach function given in the options is
// not held to it.
constexpr auto kAttachBound = std::chrono::seconds(20);
// A job whose start ran but whose batch never came is "not started" after this quiet time.
constexpr auto kNotStartedQuiet = std::chrono::seconds(2);
// A cancelled or failed batch is over once the scan thread has stopped for this long.
constexpr auto kStoppedQuiet = std::chrono::milliseconds(800);
// A batch that stopped without any end code is "stopped" after this quiet time.
constexpr auto kStoppedWithoutEnd = std::chrono::seconds(5);

// Takes the high byte first: 0x73636c6b gives "sclk". A byte outside printable ASCII becomes '?',
// so the text is four characters long for any code.
std::string fourCCText(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    s[static_cast<size_t>(i)] = (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return s;
}

// Lower case without padding: 255 gives "0xff". The longest text, "0xffffffff", takes 11 bytes
// with its end mark.
std::string hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// ----- the simulator --------------------------------------------------------------------------

std::string controlSocketPath(const std::string& name) {
  return kr::folders::path(kr::folders::Folder::Runtime) + "/usbsim/control/" + name + ".sock";
}

// One control line and its answer line ("" when the simulator cannot be reached).
std::string askSimulator(const std::string& name, const std::string& line) {
  // Each call opens a connection of its own and closes it after one answer, so no state is kept
  // between questions.
  const std::string path = controlSocketPath(name);
  sockaddr_un addr{};
  // The path is copied with its terminating null, so one that fills sun_path exactly is already
  // too long. The caller then gets "", as for a simulator that is not there.
  if (path.size() >= sizeof addr.sun_path) return {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Close-on-exec keeps the socket out of programs started while it is open.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string out = line + "\n";
    size_t sent = 0;
    // A stream socket may take only part of the line at a time. When a write fails, sent stays
    // short, the answer is not waited for, and "" is returned.
    while (sent < out.size()) {
      const ssize_t n = write(fd, out.data() + sent, out.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // Reads one byte at a time up to the newline, which is left out of the answer. If the
    // connection ends first, what has arrived so far is returned.
    char c = 0;
    while (sent == out.size() && read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
  }
  close(fd);
  return answer;
}

// Owns the simulator's process. It cannot be copied, since two owners would both stop the same
// pid; its destructor ends the process on run()'s early returns too.
class SimProcess {
 public:
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { stop(); }

  // A started process is not enough: true is returned only once "ping" is answered with "ok"
  // within kSimStartBound. After a failed wait pid_ stays set, so the destructor still stops that
  // process.
  bool start(const std::string& program, const std::string& name, bool log, uint64_t rate) {
    std::vector<std::string> args = {program, "--name", name};
    if (!log) args.push_back("--no-log");
    pid_ = kr::bench::startSimulator(std::move(args), rate);
    if (pid_ < 0) return false;
    return kr::bench::waitForSimulator(pid_, kSimStartBound, [&] { return askSimulator(name, "ping") == "ok"; });
  }

  void stop() {
    // pid_ is -1 before a start and after a stop, so run()'s own stop() followed by the
    // destructor's does nothing the second time.
    if (pid_ <= 0) return;
    kr::bench::stopSimulator(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Looks beside the running program: /opt/tools/krprobe gives /opt/tools/kr-scanner-sim. If the
// link cannot be read, the bare name is returned.
std::string defaultSimProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("kr-scanner-sim") : (self.parent_path() / "kr-scanner-sim").string();
}

// ----- partner settings -----------------------------------------------------------------------

QVariantMap profile(int fileFormat, int side, bool searchable = false) {
  // The stored keys of one profile: PDF or JPEG, searchable or not, 300 dpi
  // automatic, automatic colour, normal quality, the side, rotation and
  // blank-page skip on (the plug-in's defaults for documents).
  return {{"File Format", fileFormat}, {"PDFSearchable", searchable ? 1 : 0}, {"Resolutions", 0},
          {"Color Mode", 0},           {"QTbl", 1},             {"Button Defination", side},
          {"Muki Hosei", 1},           {"Skip Blank Page", 1},  {"Reduce Bleed Through", 0}};
}

// Writes the keys one by one and stops at the first that fails, so the earlier ones stay written.
// The domain comes from the main bundle's identifier, so a caller that wants another bundle must
// set it before run().
bool writePartnerSettings(const KrScanJobOptions& o, std::string* failure) {
  kr::prefs::KrPrefsDomain domain(QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
  const int side = o.simplex ? 1 : 0;
  // Searchable output is always PDF, so asking for it alone also selects the PDF file format and
  // scan mode 1.
  const bool pdf = o.pdf || o.searchable;
  QVariantMap common{{"Should Save to Folder", o.saveFolder.isEmpty() ? 0 : 1},
                           {"Not Upload To Mavlorin", 0},
                           {"Save Folder", o.saveFolder},
                           {"Continue Scan", o.continueScan ? 1 : 0},
                           {"Page Size Code", 0},
                           {"CS Process Mode", 0},
                           {"CS Page Size Code", 0},
                           {"Mixed Paper Size Scan", 1},
                           {"PowerOff", 4}};
  // The OCR language: English.
  if (o.searchable) common.insert(QStringLiteral("PDFLagOcr"), 1);
  // A scanMode of 0 or more is used as given; a negative one means choose here, 1 for PDF and 2
  // otherwise. Only the Document profile follows the PDF and searchable options, while the side
  // applies to all four.
  const std::pair<const char*, QVariant> values[] = {
      {"ScanMode", o.scanMode >= 0 ? o.scanMode : (pdf ? 1 : 2)},
      {"Common", common},
      {"Document", profile(pdf ? 1 : 0, side, o.searchable)},
      {"Business Card", profile(0, side)},
      {"Receipt", profile(0, side)},
      {"Photograph", profile(0, side)},
  };
  for (const auto& [key, value] : values) {
    if (domain.setValue(QString::fromLatin1(key), value) != kr::prefs::PrefsStatus::Ok) {
      *failure = "the partner settings cannot be written to " + domain.filePath().toStdString();
      return false;
    }
  }
  return true;
}

// ----- pages ----------------------------------------------------------------------------------

const char* const kWords[] = {
    "the",      "scanner",  "feeds",   "each",     "sheet",    "through",  "rollers", "while",    "light",
    "reads",    "both",     "sides",   "of",       "paper",    "invoice",  "number",  "dated",    "March",
    "payment",  "within",   "thirty",  "days",     "please",   "quote",    "your",    "reference", "when",
    "writing",  "meeting",  "notes",   "agenda",   "review",   "budget",   "quarter", "results",  "office",
    "supplies", "delivery", "address", "customer", "account",  "balance",  "total",   "amount",   "signed",
    "contract", "terms",    "and",     "conditions", "apply",  "to",       "all",     "orders",   "received"};

// Builds a sentence from a pseudo-random sequence kept in *state, so equal states give equal text
// and the next call goes on from there. The unsigned arithmetic is meant to wrap.
std::string sentence(unsigned* state, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    *state = *state * 1103515245u + 12345u;
    // Uses the bits from 16 upwards, because the low bits of such a generator repeat after a short
    // cycle.
    std::string w = kWords[(*state >> 16) % (sizeof kWords / sizeof kWords[0])];
    // The cast matters because toupper is undefined for negative char values.
    if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    s += (i ? " " : "") + w;
  }
  return s + ".";
}

}  // namespace

// Draws a white 210 x 297 mm sheet with text on a dark surround, as a scanner sees it. At 300 dpi
// the sheet is 2480 x 3508 pixels and the margin 47, so the picture is 2574 x 3602. The same
// arguments give the same text; an empty vector means that encoding failed.
std::vector<uint8_t> renderTextPageJpeg(int dpi, unsigned seed, int quality) {
  const auto px = [dpi](double mm) { return static_cast<int>(mm * dpi / 25.4 + 0.5); };
  // At least 8 pixels, so the dark edge stays visible at a low resolution: 4 mm at 40 dpi would be
  // only 6.
  const int margin = std::max(8, px(4));
  QImage scan(px(210) + 2 * margin, px(297) + 2 * margin, QImage::Format_RGB888);
  scan.fill(QColor(24, 24, 24));
  {
    // The inner block ends the painter before the image is encoded.
    QPainter p(&scan);
    p.fillRect(margin, margin, px(210), px(297), Qt::white);
    p.setPen(Qt::black);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(px(6));
    heading.setBold(true);
    p.setFont(heading);
    // Multiplying by an odd number keeps different seeds apart even when the product wraps. Seed 0
    // works too and starts at 1.
    unsigned state = seed * 2654435761u + 1;
    p.drawText(margin + px(20), margin + px(30), QStringLiteral("Report %1").arg(seed));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(px(3.9));  // about 11 pt
    p.setFont(body);
    const int lineStep = px(6);
    int y = margin + px(45);
    // Leaves 20 mm free at the foot. At 300 dpi y runs from 531 in steps of 71 while it is below
    // 3272, both without the margin, which gives 39 lines. The step must not round to 0, or the
    // loop would not end.
    while (y < margin + px(297 - 20)) {
      // Lines have 9 to 12 words. The count is taken from the state before sentence() moves it on.
      p.drawText(margin + px(20), y, QString::fromStdString(sentence(&state, 9 + static_cast<int>(state % 4))));
      y += lineStep;
    }
  }
  // Resolution per metre, as QImage stores it: 300 dpi gives 11811.
  const int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
  scan.setDotsPerMeterX(dpm);
  scan.setDotsPerMeterY(dpm);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!scan.save(&buffer, "JPG", quality)) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ----- the stand-ins ----------------------------------------------------------------------------

struct KrScanJobHarness::State {
  KrScanJobOptions options;
  KrScanJobCallbacks callbacks;
  // Guards the recorded lists and the time stamps; the flags that are atomic can be read without
  // it.
  std::mutex mutex;
  KrScanJobResult result;
  // Moved on by every recorded event. The quiet times in run() count from here.
  Clock::time_point lastEvent = Clock::now();
  bool jobStarted = false;       // 'sclk' (or the direct start) ran doScan
  // The default value means that doScan has not returned yet; run() tests for it before it may
  // report "not started".
  Clock::time_point startReturned{};
  // Set once doScanFinish has returned. A job counts as finished only when statusEnded is set as
  // well.
  std::atomic<bool> finishHandled{false};
  std::atomic<bool> statusEnded{false};
  std::atomic<bool> continueOpened{false};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> failed{false};
  int ocrPagesIn = 0;  // OCR progress codes so far (main thread)
  // Monitor codes of a batch (all but the scan click and the device re-check).
  std::atomic<size_t> batchCodes{0};
  // Null while there is no controller to act on; the dispatcher then records codes without acting
  // on them.
  KRScanController* scan = nullptr;

  // Records an entry and restarts the quiet time under one lock. A null list means the line goes
  // to the callback only. The callback runs with the lock held, and the mutex is not recursive, so
  // it must not cause another event on the same thread.
  void event(const std::string& line, std::vector<std::string>* list, const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    if (list) list->push_back(entry);
    lastEvent = Clock::now();
    if (callbacks.event) callbacks.event(line);
  }
};

namespace {

using State = KrScanJobHarness::State;

// A plug-in call as the result lists it: "ScanStart",
// "checkMavlorinApplication -> 1", "SendFileToMavlorin 2 -> 0", "ScanEnd 0 -> 0".
std::string describePlugInCall(const kr::test::KrRecordingPlugIn::Call& c) {
  if (c.method == "ScanStart") return c.method;
  if (c.method == "checkMavlorinApplication") return c.method + " -> " + std::to_string(c.answer);
  return c.method + " " + std::to_string(c.argument) + " -> " + std::to_string(c.answer);
}

// The base hub with the job's dialogs recorded (none is shown). The scan
// window is a flag, as the live hub keeps it: while it is open the monitor
// status is "scanning" (unless the scan controller holds an absolute error),
// which the finish asks for.
class RecordingHub final : public KRUIControllerBase {
 public:
  RecordingHub(State* s, KRMVBundleController* plugIn) : s_(s), plugIn_(plugIn) {}
  // Sets the flag that updateMonitorStatus() reads and reports success; closeScanWindow() clears
  // it.
  int openScanWindow(int) override {
    m_bIsScanning = true;
    return 0;
  }
  void closeScanWindow() override { m_bIsScanning = false; }
  void updateMonitorStatus() override {
    const KRScanControllerDevice* sc = g_pScanControllerDevice;
    if (m_bIsScanning && !(sc && sc->m_bAbsoluteErr.load()))
      m_MonitorStatus.store(kKRMonitorStatusScanning);
    else
      KRUIControllerBase::updateMonitorStatus();
  }
  int32_t openErrorWindow(int32_t number, uint32_t detail, bool caution) override {
    call("openErrorWindow " + std::to_string(number) + " " + hex32(detail) + (caution ? " caution" : ""));
    return 0;
  }
  int32_t openContinueScanWindow(int32_t number, uint32_t detail) override {
    call("openContinueScanWindow " + std::to_string(number) + " " + hex32(detail));
    // Nobody answers the question here: the flag makes run() end the job as "continue".
    s_->continueOpened = true;
    return 0;
  }
  // The error dialog of a scan error: the job has ended with an error.
  int32_t doWithError(int32_t number, uint32_t detail) override {
    call("doWithError " + std::to_string(number) + " " + hex32(detail));
    s_->failed = true;
    return 0;
  }
  void openScanEndMavlorinError(int error) override { call("openScanEndMavlorinError " + std::to_string(error)); }
  // The base class does its work first, so run() cannot see statusEnded and take the job down
  // before that is done.
  void statusEndNotify() override {
    KRUIControllerBase::statusEndNotify();
    s_->statusEnded = true;
    call("statusEndNotify");
  }
  KRMVBundleController* getMavlorinBundle() const override { return plugIn_; }

 private:
  void call(const std::string& what) { s_->event("hub " + what, &s_->result.hubCalls, what); }
  State* s_;
  KRMVBundleController* plugIn_;
};

// The application delegate's part in a job: the monitor codes.
class Dispatcher final : public KRMainControllerIface {
 public:
  Dispatcher(State* s, KRUIControllerBase* hub) : s_(s), hub_(hub) {}

  // Plays a monitor code through: it is recorded first, then acted on as the application would. A
  // name without a code gives 0 and is ignored.
  void QueueNotification(const KRNotification& n) override {
    const uint32_t code = GetCommandIDFromNotificationName(n.name);
    if (code == 0) return;
    const std::string text = fourCCText(code);
    s_->event("code " + text, &s_->result.codes, text);
    // A counted code tells run() that a batch got going, which rules out the result "not started".
    if (text != "sclk" && text != "Adbc") ++s_->batchCodes;
    KRScanController* scan = s_->scan;
    if (!scan) return;
    if (text == "sclk") {
      // The direct start sets jobStarted too, so a scan click that follows it does not start a
      // second job.
      if (!s_->jobStarted) startJob();
    } else if (text == "scfn" || text == "vosf") {
      // The flag is set after the call returns, so run() does not end the job in the middle of the
      // finish.
      scan->doScanFinish();
      s_->finishHandled = true;
    } else if (text == "vofs") {
      // The controller kept the arguments of the delayed finish in these members while OCR was
      // running.
      scan->finishScan(scan->m_bOCRForDelete, scan->m_bOCRForDFCKValidate, scan->m_bOCRForLaunchApp);
    } else if (text == "sccl") {
      // As the hub's cancel: the job is interrupted with the delivery error.
      scan->m_bScanCanceled = true;
      // Widening through int32_t keeps the sign: an error of -1 becomes 0xffffffff, not
      // 0x0000ffff.
      scan->m_lastKRReturn = static_cast<uint32_t>(int32_t{scan->m_errSendMavlorin});
      s_->cancelled = true;
    } else if (text == "soer") {
      // Only marks the failure; run() still waits until the scan thread has stopped and stayed
      // quiet.
      s_->failed = true;
    } else if (text == "rspw") {
      ocrProgress(*scan, n.userInfo.value_or(QVariantMap()));
    } else if (text == "Stop") {
      stopOCR(*scan);
    }
  }
  // Lists the notice among the codes but does not count it as a batch code. A notice without user
  // info is entered with code 0x0.
  void handleErrorQueue(const KRNotification& n) override {
    const uint32_t code = n.userInfo ? static_cast<uint32_t>(n.userInfo->value(kKRErrorCodeKeystring).toInt()) : 0;
    const std::string entry = n.name.toStdString() + " " + hex32(code);
    s_->event("notice " + entry, &s_->result.codes, entry);
  }

  // The OCR window's progress: recorded, and the stop confirmed once asked for.
  void ocrProgress(KRScanController& scan, const QVariantMap& info) {
    const int page = info.value(QStringLiteral("FinishedPage")).toInt();
    const std::string line = "ocr page " + std::to_string(page) + " of " +
                             std::to_string(info.value(QStringLiteral("TotalPage")).toInt()) + " time " +
                             std::to_string(info.value(QStringLiteral("TotalTime")).toLongLong()) + " clients " +
                             std::to_string(info.value(QStringLiteral("MaxProcessNumber")).toInt());
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      s_->result.ocrPages.push_back(page);
    }
    // The page was stored above under a lock of its own, so no list is passed; event() takes the
    // same mutex and must be called after that lock is gone.
    s_->event(line, nullptr, {});
    // Counts progress codes, not page numbers: with 2 the stop comes at the second code, whichever
    // page it names. Equality makes it happen once, and 0 never matches because the count is
    // raised first.
    if (++s_->ocrPagesIn == s_->options.stopAfterOCRPage) {
      s_->event("ocr stop", nullptr, {});
      stopOCR(scan);
    }
  }
  // As the dispatcher does for 'Stop'.
  static void stopOCR(KRScanController& scan) {
    scan.m_bFinishSearchablePDF = false;
    scan.DoCancelSearchablePDF();
  }

  // A new job as the hub's scan click starts one.
  void startJob() {
    // Serves both the 'sclk' code and run()'s direct start, and needs State::scan to be set.
    KRScanController* scan = s_->scan;
    // Set before doScan so that a scan click handled during the call is ignored.
    s_->jobStarted = true;
    scan->m_bScanCanceled = false;
    scan->m_ulScannedPaperCount = 0;
    hub_->m_bAppLaunched = false;
    hub_->m_bAppFrontSet = true;
    // The attached device must be the active one before doScan is called.
    if (scan->m_DeviceCtl) g_pobjActiveDeviceCtl = scan->m_DeviceCtl;
    const uint32_t rc = scan->doScan(0, false);
    s_->event("doScan -> " + hex32(rc), nullptr, {});
    // Locked only after event() has returned, since event() takes the same mutex.
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->startReturned = Clock::now();
  }

 private:
  State* s_;
  KRUIControllerBase* hub_;
};

// Answers each modal alert with its default button (the first one without),
// recording its texts.
class AlertAnswerer {
 public:
  // A timer can do this because a modal dialog runs its own event loop, which goes on firing it
  // while the code that opened the dialog waits.
  explicit AlertAnswerer(State* s) : s_(s) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(50);
  }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    QString text;
    QAbstractButton* press = nullptr;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // The main text and the informative text are joined with " / "; the separator is left out
      // when the second is empty.
      text = box->text() + (box->informativeText().isEmpty() ? QString() : " / " + box->informativeText());
      press = box->defaultButton();
      if (!press && !box->buttons().isEmpty()) press = box->buttons().first();
    } else {
      for (QLabel* l : modal->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty()) text += (text.isEmpty() ? "" : " / ") + l->text();
      // The first visible button is the fallback and a default button replaces it: with Cancel and
      // a default OK, OK is pressed.
      for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->isVisible() && (b->isDefault() || !press)) press = b;
    }
    // Line breaks and runs of spaces become single spaces, so an alert is one line in the record.
    const std::string entry = text.simplified().toStdString();
    // Recorded before the click, because the click may close or delete the dialog.
    s_->event("alert " + entry, &s_->result.alerts, entry);
    // A window without buttons is rejected or closed instead, so it cannot hold up the job.
    if (press)
      press->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  State* s_;
  QTimer timer_;
};

// Adds one "path size" entry per regular file below root, sorted within this call, so lists from
// several folders follow each other in one result. A folder that does not exist adds nothing, and
// errors go to the error code instead of being thrown.
void listFiles(const fs::path& root, std::vector<std::string>* out) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    found.push_back(it->path().string() + " " + std::to_string(it->file_size(ec)));
  }
  std::sort(found.begin(), found.end());
  out->insert(out->end(), found.begin(), found.end());
}

// Runs the main loop for `ms` milliseconds, sleeping while nothing is to be done.
void pumpFor(int ms) {
  // Sleeping the thread instead would hold up timers and queued calls, the alert answerer among
  // them.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The flush comes before the test because a write that fails on a full disk may show only then.
  return static_cast<bool>(out.flush());
}

}  // namespace

// ----- the job ------------------------------------------------------------------------------------

KrScanJobHarness::KrScanJobHarness(KrScanJobOptions options, KrScanJobCallbacks callbacks)
    : options_(std::move(options)), callbacks_(std::move(callbacks)) {}

KrScanJobHarness::~KrScanJobHarness() = default;

// Needs a QApplication and its thread, since it runs event loops and looks at widgets. Each call
// builds its own State, simulator and controller, so nothing recorded carries over to the next
// one.
KrScanJobResult KrScanJobHarness::run() {
  State s;
  s.options = options_;
  s.callbacks = callbacks_;
  const KrScanJobOptions& o = s.options;
  KrScanJobResult& r = s.result;
  fs::path pagesDir;  // the rendered pages' folder, when the harness made one
  // Leaves before a job could run: drops the rendered pages and returns a copy of the result. It
  // does not release the startup globals, so a caller past that point must do so first.
  auto fail = [&](const std::string& why) {
    std::error_code ec;
    if (!pagesDir.empty()) fs::remove_all(pagesDir, ec);
    r.failure = why;
    r.end = "no scanner";
    return r;
  };

  if (o.writeSettings && !writePartnerSettings(o, &r.failure)) return fail(r.failure);

  // The pages the scanner holds: the given files or a rendered text page per face.
  // Rendered pages live in a folder of the harness's own, removed at the end.
  std::string front = o.frontJpeg, back = o.backJpeg;
  // Only a missing face is rendered: with a front file given, just back.jpg is made. The two faces
  // use different seeds, so their text differs.
  if (front.empty() || back.empty()) {
    std::string tmp;
    if (kr::folders::ensure(kr::folders::Folder::TemporaryItems, &tmp) != 0)
      return fail("no temporary-items folder");
    const fs::path dir = pagesDir = fs::path(tmp) / "scanjob-pages";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (front.empty()) {
      front = (dir / "front.jpg").string();
      if (!writeFile(front, renderTextPageJpeg(300, 1))) return fail("the front page cannot be written");
    }
    if (back.empty()) {
      back = (dir / "back.jpg").string();
      if (!writeFile(back, renderTextPageJpeg(300, 2))) return fail("the back page cannot be written");
    }
  }

  // Declared in run() itself, so each return from here on stops a simulator that was started.
  SimProcess sim;
  if (o.startSim &&
      !sim.start(o.simProgram.empty() ? defaultSimProgram() : o.simProgram, o.simName, o.simLog, o.simRate))
    return fail("the simulator " + o.simName + " did not start");
  // The caller's own lines are sent last and so can change what is set before them. With sheets at
  // 0 no paper line is sent.
  std::vector<std::string> control;
  if (o.sheets > 0) control.push_back("set paper " + std::to_string(o.sheets));
  control.push_back("set face front jpeg " + front);
  control.push_back("set face back jpeg " + back);
  // The pages stream in as the scanner's sheet feed delivers them.
  control.push_back("set stream on chunk=256K waits=1");
  control.insert(control.end(), o.simControl.begin(), o.simControl.end());
  for (const std::string& line : control) {
    const std::string answer = askSimulator(o.simName, line);
    // Tests only the start, so an answer with more text after "ok" passes. An unreachable
    // simulator answers "" and fails here.
    if (answer.rfind("ok", 0) != 0)
      return fail("the simulator " + o.simName + " answered \"" + answer + "\" to \"" + line + "\"");
  }

  KRConstructStartupGlobals(kr::bundle::mainBundleQt());
  // The OCR controller's page results and its clients-failed notice, as the
  // application delegate takes them.
  std::unique_ptr<KrMessageServer> messages;
  // Declared after the message server, so the handlers are destroyed before the server they were
  // installed on.
  KROCRMainHandlers ocrHandlers;
  if (o.searchable) {
    messages = std::make_unique<KrMessageServer>();
    if (const int rc = messages->listen(); rc != 0) {
      KRReleaseStartupGlobals();
      return fail("no message server for the OCR controller's results: " + std::to_string(rc));
    }
    ocrHandlers.install(messages.get());
  }
  // Lives outside the inner block because the hub and the scan-data observer both refer to it.
  kr::test::KrRecordingPlugIn plugIn;
  plugIn.applicationPresent = s.options.partnerPresent;
  plugIn.sendFileResult = s.options.sendAnswer;
  plugIn.onCall = [&s](const kr::test::KrRecordingPlugIn::Call& c) {
    const std::string what = describePlugInCall(c);
    s.event("plug-in " + what, &s.result.plugInCalls, what);
  };
  {
    // The block makes the hub, controller, dispatcher and alert answerer end before the startup
    // globals are released. The controller is declared after its hub, so it goes first.
    RecordingHub hub(&s, &plugIn);
    hub.construct();
    KRScanController scan(&hub);
    Dispatcher dispatcher(&s, &hub);
    KRMainControllerIface* savedMain = g_pMainController;
    g_pMainController = &dispatcher;
    const std::vector<KRObserverToken> monitorTokens = KRAddMonitorObservers(&dispatcher);
    KRNotificationCenter& centre = KRNotificationCenter::defaultCenter();
    // Takes the controller's page notices: each is recorded, shown to the callbacks and then
    // handed to the plug-in, whose answer may stop the scan.
    const KRObserverToken dataToken =
        centre.addObserver(QStringLiteral("Receive Scan Data"), nullptr, [&s, &plugIn](const KRNotification& n) {
          KrScanJobAnnouncement a;
          QVariantMap info = n.userInfo.value_or(QVariantMap());
          // -1 marks a missing key, which a default of 0 would make look like a real index.
          a.index = info.contains("ScannedIndex") ? info.value("ScannedIndex").toInt() : -1;
          a.docType = info.contains("Document Type") ? info.value("Document Type").toInt() : -1;
          a.path = info.value("Document Path").toString();
          a.backPath = info.value("BackImagePath").toString();
          size_t count = 0;
          {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.result.announcements.push_back(a);
            count = s.result.announcements.size();
            s.lastEvent = Clock::now();
            if (s.callbacks.event)
              s.callbacks.event("announce index=" + std::to_string(a.index) + " type=" + std::to_string(a.docType) +
                                " path=" + a.path.toStdString() +
                                (a.backPath.isEmpty() ? "" : " back=" + a.backPath.toStdString()));
          }
          // Called after the lock is released, unlike the event callback; count was taken under
          // the lock and so belongs to this announcement.
          if (s.callbacks.announcement) s.callbacks.announcement(a, count);
          // Handed over as the delegate does, one record per file.
          QVariantList files;
          // Two picture files give two records with the same index, front first. A notice with a
          // single path gives one record.
          for (const QString& path : {a.path, a.backPath}) {
            if (path.isEmpty()) continue;
            const bool pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
            files.append(QVariantMap{{"Document Path", path},
                                     {"Document Type", a.docType},
                                     {"File Type", pdf ? 1 : 0},
                                     {"ScannedIndex", a.index}});
          }
          if (files.isEmpty()) return;
          // The lock must be free here, because the plug-in's onCall records an event.
          const int answer = plugIn.SendFileToMavlorin(files);
          if (answer != 0 && s.scan) {
            // Stored before cancelScan(), since the handling of 'sccl' copies this error into
            // m_lastKRReturn.
            s.scan->m_errSendMavlorin = static_cast<int16_t>(KRUIControllerBase::setUIMavlorinError(answer));
            s.scan->cancelScan();
          }
        });
    AlertAnswerer alerts(&s);

    // Set before construct(), so codes that arrive while the device is being attached are already
    // acted on.
    s.scan = &scan;
    const int constructed = scan.construct();
    bool attached = false;
    std::string attachFailure;
    if (constructed == 0 && o.attach) {
      // The attach function's word is not enough: the controller must also have a device that
      // reports itself connected.
      attached = o.attach(scan, &attachFailure) && scan.m_DeviceCtl && scan.m_DeviceCtl->GetDeviceConnectStatus();
    } else if (constructed == 0) {
      const auto end = Clock::now() + kAttachBound;
      // The condition both stores and tests the state, and it looks at the device before the
      // clock, so one attached during the last pause still counts.
      while (!(attached = scan.m_DeviceCtl && scan.m_DeviceCtl->GetDeviceConnectStatus()) && Clock::now() < end)
        pumpFor(20);
    }
    if (!attached) {
      r.end = "no scanner";
      r.failure = constructed != 0       ? "construct: " + hex32(static_cast<uint32_t>(constructed))
                  : !attachFailure.empty() ? attachFailure
                                           : "the scanner " + o.simName + " was not attached";
    } else {
      const Clock::time_point started = Clock::now();
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Restarts the quiet time, so the wait for the device does not count towards the job's
        // limits.
        s.lastEvent = started;
        r.started = started;
      }
      if (o.press) {
        // The job then starts only when the 'sclk' code arrives. A refused press sets failure,
        // which skips the loop below.
        if (askSimulator(o.simName, "press button") != "ok") r.failure = "the button press was refused";
      } else {
        dispatcher.startJob();
      }
      bool ranBatch = false;  // the scan thread was seen running, or the start posted codes
      while (r.failure.empty()) {
        pumpFor(20);
        const bool running = scan.m_DeviceCtl && scan.m_DeviceCtl->GetScanRunning();
        ranBatch = ranBatch || running;
        Clock::time_point last, startReturned;
        bool jobStarted = false, announced = false;
        {
          // Copied in one go, so that the tests below work on values from the same moment.
          std::lock_guard<std::mutex> lock(s.mutex);
          last = s.lastEvent;
          startReturned = s.startReturned;
          jobStarted = s.jobStarted;
          announced = !r.announcements.empty();
        }
        ranBatch = ranBatch || s.batchCodes.load() > 0;
        const auto now = Clock::now();
        // The first test that matches decides, so their order is a ranking: an open continue
        // question comes before a finish, and a complete finish before an error or a cancel.
        if (s.continueOpened) {
          r.end = "continue";
        } else if (s.finishHandled && s.statusEnded) {
          r.end = "finished";
        } else if (jobStarted && !ranBatch && !announced && startReturned != Clock::time_point{} &&
                   now - std::max(last, startReturned) > kNotStartedQuiet) {
          // Counts from the later of the last event and doScan's return: if these are at 10.1 s
          // and 10.0 s, the verdict falls just after 12.1 s.
          r.end = "not started";
        } else if ((s.cancelled || s.failed) && !running && now - last > kStoppedQuiet) {
          // Failure wins when both flags are set. The quiet time lets codes still on their way be
          // recorded.
          r.end = s.failed ? "error" : "cancelled";
        } else if (ranBatch && !running && !s.finishHandled && !s.cancelled && !s.failed &&
                   now - last > kStoppedWithoutEnd) {
          r.end = "stopped";
        } else if (now - last > o.idleBound) {
          // Measured from the last event, not from the start, so a long job that keeps reporting
          // does not time out.
          r.end = "timed out";
        }
        if (!r.end.empty()) break;
      }
      // Includes the quiet time that led to the verdict, about 0.8 s for a cancelled job.
      r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
      // Whatever the last step handed to the main loop.
      pumpFor(50);
    }
    // Reached, for example, when the button press was refused and the loop never ran.
    if (r.end.empty()) r.end = "no scanner";
    // A job that did not end by itself may leave the searchable-PDF thread
    // waiting on its pages: it is told to stop, and let go of them, first.
    if (scan.m_ocrProcess && scan.m_ocrProcess->getOCRProcessThreadActive()) {
      scan.m_bCreatePDFThreadFinish.store(true);
      scan.m_bCreatePDFThreadCancel.store(true);
      // The wait is bounded, so a thread that does not stop delays the result by 10 seconds at
      // most.
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (scan.m_ocrProcess->getOCRProcessThreadActive() && Clock::now() < end) pumpFor(20);
    }

    r.lastReturn = scan.m_lastKRReturn;
    r.errSendMavlorin = scan.m_errSendMavlorin;
    // What the job left in the temporary folder is listed, then removed as
    // the manager's job end removes it (the job's folders, the raw pages in
    // them included), so that a job that ended with an error leaves nothing
    // that fills a small disk for the next one. Not while the scan still runs.
    listFiles(fs::path(kr::folders::path(kr::folders::Folder::TemporaryItems)) / kKRTempFolderName, &r.filesLeft);
    if (!(scan.m_DeviceCtl && scan.m_DeviceCtl->GetScanRunning())) scan.releaseSheetArray(true);
    scan.releaseScanObserver();
    // From here on late codes are recorded but not acted on. The observers are then removed and
    // the globals reset, because the dispatcher and hub they lead to end with this block.
    s.scan = nullptr;
    centre.removeObserver(dataToken);
    KRRemoveMonitorObservers(monitorTokens);
    g_pMainController = savedMain;
    g_pUIController = nullptr;
  }
  KRReleaseStartupGlobals();
  // Stopped only now, so the device does not vanish while the controller still uses it.
  sim.stop();

  std::error_code ec;
  if (!pagesDir.empty()) fs::remove_all(pagesDir, ec);
  // These entries follow those of the temporary folder in the same list, each group sorted by
  // itself.
  if (!o.saveFolder.isEmpty()) listFiles(o.saveFolder.toStdString(), &r.filesLeft);
  return r;
}

}  // namespace kr::scanjob
