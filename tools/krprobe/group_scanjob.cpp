// krprobe scanjob: one scan job of the manager's scan controller, in this
// process, on the simulated scanner (KrScanJobHarness.h): the partner
// settings of the job are written into the root's preferences domain, the
// simulator is started (or the running one named by --sim is used), the
// scanner's button is pressed, and what the job does is printed as it
// happens: each announcement of a finished file, each monitor code, the
// plug-in's calls, the job's dialogs and the alerts answered; at the end the
// files left in the temporary folder and the save folder, and the result.
// The manager's bundle (KR_MANAGER_APP, else the staged one) supplies the
// start-up switches, the device profiles and the preferences domain's name.
#include <cstdio>
#include <string>

#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "KrScanJobHarness.h"

namespace {

// One pass over the arguments fills a KrScanJobOptions, and nothing starts until every argument
// has been accepted. The harness then runs the whole job inside one call, reporting progress
// through a callback that prints each line at once. What is known only at the end, the files left
// and the result line, is printed from the returned KrScanJobResult. Diagnostics go to stderr, so
// stdout carries just the event, file and result lines.
const char kUsage[] =
    "  scanjob run [--sheets N] [--simplex] [--pdf] [--searchable [--stop-after-ocr-page K]]\n"
    "              [--mode M] [--save-folder DIR] [--continue] [--no-partner] [--send-answer N]\n"
    "              [--front JPEG] [--back JPEG] [--sim NAME] [--rate BYTES] [--control LINE]...\n"
    "              [--direct] [--keep-settings] [--idle SECONDS]\n"
    "                                  one job of the scan controller on the simulated scanner: writes\n"
    "                                  the partner settings (duplex JPEG documents unless --simplex,\n"
    "                                  --pdf; \"ScanMode\" M, default 2, with --pdf 1; --save-folder sets\n"
    "                                  \"Should Save to Folder\", --continue \"Continue Scan\"), starts a\n"
    "                                  simulator with N sheets (default 2) of rendered text pages or the\n"
    "                                  given JPEG files (--sim: uses the one running as NAME; --control:\n"
    "                                  a control line for it), presses its button (--direct: starts the\n"
    "                                  job without it) and prints \"announce index=I type=T path=P\n"
    "                                  [back=B]\", \"code XXXX\", \"plug-in ...\" (checkMavlorinApplication\n"
    "                                  answers 0 with --no-partner, SendFileToMavlorin answers N),\n"
    "                                  \"hub ...\" (the job's dialogs) and \"alert ...\" as they come,\n"
    "                                  then \"file PATH SIZE\" for each file the job left (the job's\n"
    "                                  temporary folders are then removed) and \"result END\n"
    "                                  announcements=N last-return=0x.. send-error=E seconds=S\"; END is\n"
    "                                  finished, continue, cancelled, error, stopped, not started, no\n"
    "                                  scanner or timed out (nothing for --idle s, default 60); status 0\n"
    "                                  only when finished. --searchable: searchable PDFs in English\n"
    "                                  through the OCR controller of the manager's bundle (krprobe is a\n"
    "                                  background requester: one client), each OCR page printed as \"ocr\n"
    "                                  page F of T time MS clients M\"; --stop-after-ocr-page: the OCR\n"
    "                                  window's stop confirmed after K pages (\"ocr stop\"); --rate: the\n"
    "                                  started simulator's bulk pipes carry at most BYTES a second\n";

int usage(const std::string& message) { return krprobe::usageError("scanjob", message); }

int run(const krprobe::Args& a) {
  // Only the word run is accepted here, which is why the option loop starts at index 1.
  if (a.empty() || a[0] != "run") return usage("unknown or missing subcommand");
  kr::scanjob::KrScanJobOptions o;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& opt = a[i];
    const bool hasValue = i + 1 < a.size();
    // Both parse targets are fresh for each argument, so a number from an earlier option cannot
    // leak into a later one.
    uint64_t n = 0;
    int32_t signedValue = 0;
    // Each value is checked inside its branch's condition. A missing or out-of-range value
    // therefore makes the branch fail and fall through to the final else: "--mode 9" ends as "bad
    // option --mode", just as an unknown name would.
    if (opt == "--simplex") {
      o.simplex = true;
    } else if (opt == "--pdf") {
      o.pdf = true;
    } else if (opt == "--searchable") {
      o.searchable = true;
    } else if (opt == "--stop-after-ocr-page" && hasValue && krprobe::parseUnsigned(a[i + 1], 100000, &n) && n > 0) {
      // The comma keeps the assignment and the step over the value in one statement. The step is
      // needed, or the next pass would read the value as an option.
      o.stopAfterOCRPage = static_cast<int>(n), ++i;
    } else if (opt == "--rate" && hasValue && krprobe::parseUnsigned(a[i + 1], 1ull << 40, &n)) {
      // The rate stays 64 bits wide because the limit, 2 to the power of 40, does not fit an int.
      // Zero is accepted here, unlike for the idle time and the OCR page.
      o.simRate = n, ++i;
    } else if (opt == "--continue") {
      o.continueScan = true;
    } else if (opt == "--no-partner") {
      o.partnerPresent = false;
    } else if (opt == "--direct") {
      o.press = false;
    } else if (opt == "--keep-settings") {
      o.writeSettings = false;
    } else if (opt == "--sheets" && hasValue && krprobe::parseUnsigned(a[i + 1], 100000, &n)) {
      // The cap of 100000 makes the narrowing to int lossless; zero sheets is a valid request.
      o.sheets = static_cast<int>(n), ++i;
    } else if (opt == "--mode" && hasValue && krprobe::parseUnsigned(a[i + 1], 5, &n)) {
      o.scanMode = static_cast<int>(n), ++i;
    } else if (opt == "--idle" && hasValue && krprobe::parseUnsigned(a[i + 1], 86400, &n) && n > 0) {
      // From one second up to 86400, a full day; zero is refused.
      o.idleBound = std::chrono::seconds(n), ++i;
    } else if (opt == "--send-answer" && hasValue && krprobe::parseInt32(a[i + 1], &signedValue)) {
      // Parsed as signed, since the plug-in's answer may be negative.
      o.sendAnswer = signedValue, ++i;
    } else if (opt == "--save-folder" && hasValue && !a[i + 1].empty()) {
      // The pre-increment reads the value and consumes it in one go. The text is taken as UTF-8 by
      // QString.
      o.saveFolder = QString::fromStdString(a[++i]);
    } else if (opt == "--front" && hasValue && !a[i + 1].empty()) {
      o.frontJpeg = a[++i];
    } else if (opt == "--back" && hasValue && !a[i + 1].empty()) {
      o.backJpeg = a[++i];
    } else if (opt == "--sim" && hasValue && !a[i + 1].empty()) {
      // Naming a running simulator also switches off starting one, so the two fields must change
      // together.
      o.startSim = false;
      o.simName = a[++i];
    } else if (opt == "--control" && hasValue) {
      // May be repeated: the lines are collected in the order given, and an empty line is accepted
      // too.
      o.simControl.push_back(a[++i]);
    } else {
      return usage("bad option " + opt);
    }
  }

  // The application object is created before the harness and, as locals are destroyed in reverse
  // order, outlives it. Qt objects used by the job depend on that order.
  auto app = krprobe::makeOffscreenApp();
  kr::scanjob::KrScanJobCallbacks callbacks;
  callbacks.event = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Stdout is fully buffered when it goes to a pipe or file; without the flush a reader would
    // see the events only in late blocks instead of as they happen.
    std::fflush(stdout);
  };
  kr::scanjob::KrScanJobHarness harness(o, callbacks);
  // Returns only when the job has ended, so the event lines of the job come before the file and
  // result lines below.
  const kr::scanjob::KrScanJobResult r = harness.run();
  if (!r.failure.empty()) std::fprintf(stderr, "scanjob: %s\n", r.failure.c_str());
  for (const std::string& f : r.filesLeft) std::printf("file %s\n", f.c_str());
  // Printed for failed jobs too, after the file lines, so a script can find the outcome here
  // whatever the exit status.
  std::printf("result %s announcements=%zu last-return=0x%x send-error=%d seconds=%.2f\n", r.end.c_str(),
              r.announcements.size(), r.lastReturn, r.errSendMavlorin, r.seconds);
  std::fflush(stdout);
  return r.ok() ? 0 : 1;
}

const krprobe::KrProbeGroup kGroup("scanjob", kUsage, &run);

}  // namespace
