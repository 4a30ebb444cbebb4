// One scan job of the manager's real scan controller, in this process, on the
// simulated scanner: for `krprobe scanjob` and the scan-job benchmark. Never
// linked into the manager.
//
// The harness writes the job's partner settings (the four profiles, "Common"
// and the scan mode) into the root's preferences domain, starts the simulator
// (or uses one already running), constructs the hub and the scan controller
// as the manager does, stands in for the application delegate (a dispatcher
// of the monitor codes the job posts: 'sclk' starts the job as the hub's scan
// click does, 'scfn' runs doScanFinish, every code is recorded) and for the
// partner plug-in (a recording one with a settable answer), observes
// "Receive Scan Data" (each announcement is recorded and handed to the
// plug-in as the delegate does), answers modal alerts with their default
// button, presses the scanner's button and runs the main loop until the job
// has ended or nothing has happened for the idle bound. At the end it removes
// the job's temporary folders, whatever the job's end. A searchable job also
// takes the OCR controller's events on a message server of this process (the
// delegate's two handlers) and records the OCR progress codes.
//
// The caller owns the application object (a QApplication: alerts may open),
// the main bundle and KR_ROOT; run() is called on the main thread, once per
// harness. The callbacks run on the thread the event happens on (the
// announcements on the device layer's transfer thread), one at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KRScanController;

namespace kr::scanjob {

struct KrScanJobOptions {
  int sheets = 2;          // sheets in the hopper ("set paper N"); 0 leaves the simulator's paper as it is
  bool simplex = false;    // the document profile scans one side
  bool pdf = false;        // the document profile's "File Format": PDF (else JPEG)
  // The document profile makes searchable PDFs ("PDFSearchable" 1, PDF output,
  // OCR in English): the scan controller starts the OCR controller of the main
  // bundle's Resources, and the harness takes the controller's page results on
  // a message server of this process, as the application delegate does.
  bool searchable = false;
  // > 0: once this many OCR pages are in, the OCR window's stop is confirmed
  // ('Stop': the job's OCR is given up).
  int stopAfterOCRPage = 0;
  // The partner "ScanMode" (0 automatic, 1 documents as PDF, 2 documents as
  // JPEG, 3 business cards, 4 receipts, 5 photographs); -1: 1 with `pdf`, else 2.
  int scanMode = -1;
  QString saveFolder;      // not empty: "Should Save to Folder" 1 with this "Save Folder"
  bool continueScan = false;  // "Continue Scan" 1
  bool writeSettings = true;  // false: the stored partner settings are used as they are
  bool partnerPresent = true;  // the plug-in's checkMavlorinApplication answer
  int sendAnswer = 0;          // the plug-in's SendFileToMavlorin answer

  // The simulator: started as `simName` from `simProgram` (empty: kr-scanner-sim
  // beside this program) unless `startSim` is false, when the one running as
  // `simName` is used.
  bool startSim = true;
  std::string simName = "scanjob";
  std::string simProgram;
  bool simLog = true;  // the started simulator writes its frame log
  uint64_t simRate = 0;  // the started simulator's bulk pipes carry at most this many bytes a second (0: unlimited)
  // The faces' pages (JPEG files); empty: one rendered text page each
  // (renderTextPageJpeg) written below the temporary-items folder.
  std::string frontJpeg, backJpeg;
  // Control lines sent to the simulator after the hopper, the faces and the
  // streaming ("set stream on chunk=256K waits=1") are set.
  std::vector<std::string> simControl;

  // Attaches the scanner in place of waiting for its USB arrival (a network
  // scanner, say): called on the main thread once construct has run; true
  // when slot 1 holds an opened controller, else false with `failure` set.
  std::function<bool(KRScanController& scan, std::string* failure)> attach;

  bool press = true;  // start with the scanner's button ('sclk'); false: doScan(0, false)
  // The job ends unsuccessfully when nothing (an announcement, a code, a
  // plug-in call) has happened for this long.
  std::chrono::milliseconds idleBound{std::chrono::seconds(60)};
};

struct KrScanJobAnnouncement {
  int index = -1;    // "ScannedIndex" (-1 without one)
  int docType = -1;  // "Document Type" (-1 without one)
  QString path;      // "Document Path"
  QString backPath;  // "BackImagePath"
};

struct KrScanJobResult {
  // How the job ended: "finished" (doScanFinish ran), "continue" (the
  // continue-scan dialog opened), "cancelled" ('sccl' and the batch over),
  // "error" ('soer' or a scan error's dialog, and the batch over; it wins
  // over a cancel that follows), "stopped" (the batch ended without
  // any of these), "not started" (the start ran and no batch ran), "no
  // scanner" (the simulator was not attached), "timed out".
  std::string end;
  bool ok() const { return end == "finished"; }
  double seconds = 0;  // from the press (or doScan) to the end
  std::chrono::steady_clock::time_point started{};  // the press (or doScan)
  std::vector<KrScanJobAnnouncement> announcements;
  std::vector<std::string> codes;         // monitor codes in arrival order ("scfn", ...)
  std::vector<int> ocrPages;              // "FinishedPage" of each OCR progress code ('rspw'), in order
  std::vector<std::string> plugInCalls;   // "ScanStart", "SendFileToMavlorin 1", "ScanEnd 0 -> 0", ...
  std::vector<std::string> hubCalls;      // the job's dialogs: "openErrorWindow 4161 0x0", ...
  std::vector<std::string> alerts;        // texts of the modal alerts answered
  // Files below the temporary folder (as the job left it; the harness then
  // removes the job's folders as the manager's job end does) and the save folder, with sizes.
  std::vector<std::string> filesLeft;
  uint32_t lastReturn = 0;                // m_lastKRReturn after the job
  int errSendMavlorin = 0;                // m_errSendMavlorin after the job
  std::string failure;                    // why the harness could not run (set up failures)
};

struct KrScanJobCallbacks {
  // Each announcement as it comes, with the number so far (1 for the first).
  std::function<void(const KrScanJobAnnouncement&, size_t count)> announcement;
  // Each recorded event as one line ("code scfn", "plug-in ScanStart", "ocr
  // page 2 of 3 time 4100 clients 2", ...).
  std::function<void(const std::string&)> event;
};

// Whether an event line is an alert or a dialog of the hub (the lines worth
// showing while a job runs; the rest is counted in the result).
inline bool isAlertOrDialog(const std::string& line) {
  return line.rfind("alert ", 0) == 0 || line.rfind("hub open", 0) == 0 || line.rfind("hub doWithError", 0) == 0;
}

// A white A4 page of English text in DejaVu Sans (varied by `seed`) on the
// scanner's dark background, as JPEG bytes with the density set to `dpi`;
// empty when it cannot be encoded. Needs a QGuiApplication.
std::vector<uint8_t> renderTextPageJpeg(int dpi, unsigned seed, int quality = 85);

class KrScanJobHarness {
 public:
  explicit KrScanJobHarness(KrScanJobOptions options, KrScanJobCallbacks callbacks = {});
  KrScanJobHarness(const KrScanJobHarness&) = delete;
  KrScanJobHarness& operator=(const KrScanJobHarness&) = delete;
  ~KrScanJobHarness();

  KrScanJobResult run();

  // The state of a running job (defined and used by the implementation only).
  struct State;

 private:
  KrScanJobOptions options_;
  KrScanJobCallbacks callbacks_;
};

}  // namespace kr::scanjob
