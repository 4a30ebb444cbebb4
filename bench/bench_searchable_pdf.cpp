// Searchable PDFs through the whole manager path, against ocrmypdf.
//
// The pages: N = min(8, processors) A4 pages of English prose rendered at 300
// dpi (DejaVu Sans, 12 pt) on the scanner's dark background, as JPEG files
// (made before anything is timed). Four measurements:
//
// 1. The searchable PDF through the whole path, one whole process against
//    another: a process of this program (the manager's real scan controller
//    in krprobe's scan-job harness) scans the N pages from the simulated
//    scanner with a searchable document profile; the PDF writer writes every
//    face into the plain PDF and as a one-page copy, the copies go to the real
//    OCR controller and its clients ("maxClientNumber" N in the controller's
//    settings file), the searchable-PDF thread builds the searchable file and
//    the job finishes; timed from the process's start to its end (the press
//    to the file's announcement is shown beside it). Against the whole run of
//    `ocrmypdf --jobs N --output-type pdf` on a PDF that img2pdf made of the
//    same JPEG files (made outside the timed part). Goal: at most 0.6 times
//    ocrmypdf's time.
// 2. The plain PDF of the JPEG faces, one whole process against another:
//    `krprobe pdf make` (each file read, made an image and added through the
//    PDF framework's writer; the save) against img2pdf on the same files.
//    Goal: at most 1.0 times.
// 3. A paced run: 20 duplex sheets arriving as from a scanner at its rated 25
//    sheets a minute (1.2 s a face: the simulator's bulk pipes carry one face's
//    bytes in 1.2 s), 4 clients: the delay from the end of the scan (its last
//    face written, 'scfn') to the searchable file's announcement, beside what
//    OCR after the scan would take (the pages' OCR time over 4 clients).
//    Goal: at most 3 s.
// 4. --memory: a 500-page batch (250 duplex sheets, N clients); resident
//    memory of this process (the manager side), the controller and each
//    client at OCR pages 50, 250 and 500.
//
// Outputs are checked with pdftotext (each page's text against the text
// drawn) and pdfinfo. The controller serves only the manager's program with
// more than one client, so the benchmark makes a copy of the staged manager
// bundle in its root whose executable is this program and whose controller is
// a file of its own (its settings file beside it), and runs itself again from
// there. Without ocrmypdf, img2pdf, pdftotext or pdfinfo on PATH it says so
// and exits 2 (scripts/install-deps.sh --bench). Status 1 when a run fails or
// an output does not hold its text. Build with -DKR_SANITIZE=OFF.
//
//   bench_searchable_pdf [--pages N] [--memory]
//
// (`--job CLIENTS RESULT JPEG...` is the run of measurement 1, started by the
// benchmark itself: one searchable job, its figures written to RESULT.)
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KROCRProcess.h"
#include "KRTraceRing.h"
#include "KrBenchRoot.h"
#include "KrBundleCore.h"
#include "KrOcrTestPages.h"
#include "KrProcInfo.h"
#include "KrScanJobHarness.h"

extern char** environ;

namespace fs = std::filesystem;
namespace ot = kr::ocrtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDpi = 300;
constexpr const char* kAsManager = "KR_BENCH_SEARCHABLE_AS_MANAGER";
constexpr const char* kBinDir = "KR_BENCH_SEARCHABLE_BIN";
constexpr const char* kManagerName = "Korrivan Manager Mavlorin Edition";
constexpr const char* kControllerApp = "OCRControllerProcessForMavlorin.app";
constexpr double kFaceSeconds = 1.2;  // 25 sheets a minute, both faces
constexpr double kMinAccuracy = 0.85;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Runs `args` to its end with its output in `log`; the wall time, or -1 when it failed.
double runTimed(const std::vector<std::string>& args, const fs::path& log, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (!env.count(v.substr(0, v.find('=')))) envText.push_back(v);
  }
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const Clock::time_point t0 = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double s = secondsBetween(t0, Clock::now());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

std::string runOutput(const std::vector<std::string>& args, const fs::path& scratch) {
  if (runTimed(args, scratch) < 0) return {};
  std::ifstream in(scratch);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ----- the pages ----------------------------------------------------------------------------

struct Page {
  fs::path jpeg;
  std::vector<char32_t> text;  // what was drawn, without blanks
  size_t bytes = 0;
};

bool makePages(int count, const fs::path& dir, std::vector<Page>* out) {
  const QStringList& paras = ot::paragraphs(ot::Script::English);
  for (int i = 0; i < count; ++i) {
    const ot::TextPage page =
        ot::renderPage(ot::Script::English, {paras[i % paras.size()], paras[(i + 1) % paras.size()]}, kDpi);
    const int margin = kDpi * 4 / 25;  // 4 mm of the scanner's background around the sheet
    QImage scan(page.image.width() + 2 * margin, page.image.height() + 2 * margin, QImage::Format_RGB888);
    scan.fill(QColor(24, 24, 24));
    {
      QPainter p(&scan);
      p.drawImage(margin, margin, page.image);
    }
    const int dpm = static_cast<int>(kDpi / 0.0254 + 0.5);
    scan.setDotsPerMeterX(dpm);
    scan.setDotsPerMeterY(dpm);
    Page p;
    p.jpeg = dir / ("page" + std::to_string(i + 1) + ".jpg");
    if (!scan.save(QString::fromStdString(p.jpeg.string()), "JPG", 85)) return false;
    p.text = page.inkText();
    p.bytes = static_cast<size_t>(fs::file_size(p.jpeg));
    out->push_back(std::move(p));
  }
  return true;
}

// Each page's text in `pdf` against what was drawn; the lowest share read right.
double lowestAccuracy(const fs::path& pdf, const std::vector<const Page*>& pages, const fs::path& scratch) {
  double lowest = 1;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string text = runOutput({findOnPath("pdftotext"), "-f", n, "-l", n, pdf.string(), "-"}, scratch);
    std::vector<char32_t> got;
    for (char32_t c : QString::fromStdString(text).toUcs4())
      if (!QChar::isSpace(c)) got.push_back(c);
    lowest = std::min(lowest, ot::accuracy(pages[i]->text, got));
  }
  return lowest;
}

std::string pdfInfo(const fs::path& pdf, const std::string& key, const fs::path& scratch) {
  const std::string out = "\n" + runOutput({findOnPath("pdfinfo"), pdf.string()}, scratch);
  const size_t at = out.find("\n" + key + ":");
  if (at == std::string::npos) return {};
  const size_t from = out.find_first_not_of(' ', at + key.size() + 2);
  return out.substr(from, out.find('\n', from) - from);
}

// ----- the bundle copy that makes this program the manager -------------------------------------

bool linkEntries(const fs::path& from, const fs::path& to, const std::vector<std::string>& except) {
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    const std::string name = e.path().filename().string();
    if (std::find(except.begin(), except.end(), name) != except.end()) continue;
    fs::create_symlink(e.path(), to / name, ec);
    if (ec) return false;
  }
  return !ec;
}

// A hard link of `src` at `dst`, else a copy with its permissions.
bool place(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  fs::create_hard_link(src, dst, ec);
  if (!ec) return true;
  ec.clear();
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// The copy's app folder, or empty.
fs::path makeBundleCopy(const fs::path& root, const fs::path& self) {
  const fs::path staged = KR_BENCH_MANAGER_APP;
  const fs::path app = root / "bundle" / "Korrivan Mavlorin Edition" / (std::string(kManagerName) + ".app");
  const fs::path contents = app / "Contents";
  const fs::path controller = contents / "Resources" / kControllerApp / "Contents";
  const fs::path stagedController = staged / "Contents/Resources" / kControllerApp / "Contents";
  if (!linkEntries(staged / "Contents", contents, {"MacOS", "Resources"}) ||
      !linkEntries(staged / "Contents/Resources", contents / "Resources", {kControllerApp}) ||
      !linkEntries(stagedController, controller, {"MacOS", "KRControllerProcess.plist"}) ||
      !place(self, contents / "MacOS" / kManagerName) ||
      !place(stagedController / "MacOS/OCRControllerProcessForMavlorin",
             controller / "MacOS/OCRControllerProcessForMavlorin"))
    return {};
  return app;
}

// The controller's settings file: at most `clients` clients per manager job.
bool setClients(const fs::path& app, int clients) {
  std::ofstream out(app / "Contents/Resources" / kControllerApp / "Contents/KRControllerProcess.plist");
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>maxClientNumber</key>"
      << "<integer>" << clients << "</integer></dict></plist>\n";
  return static_cast<bool>(out.flush());
}

// ----- the whole path ------------------------------------------------------------------------

long rssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}


struct PathRun {
  bool ok = false;
  double toAnnouncement = -1;  // press -> the searchable file announced
  double toScanEnd = -1;       // press -> 'scfn'
  double scanEndToAnnouncement = -1;
  long ocrTotalMs = 0;  // the pages' OCR time as the progress codes sum it
  int clientsSeen = 0;
  int ocrPages = 0;
  fs::path output;  // a copy of the announced file
  std::string end;
  std::map<int, std::vector<std::pair<std::string, long>>> memory;  // OCR page -> (who, kB)
};

// One searchable job of `faces` (front, back, front, ... of consecutive
// sheets; `duplex` false: fronts only) through the harness.
PathRun runPath(const fs::path& app, int clients, const std::vector<const Page*>& faces, bool duplex, uint64_t rate,
                const fs::path& work, const std::vector<int>& memoryAt) {
  PathRun run;
  // The controller reads its settings at its start: the previous one has gone first.
  for (int i = 0; i < 500 && KROCRProcess::findOCRController() != 0; ++i) usleep(20 * 1000);
  if (!setClients(app, clients)) return run;

  kr::scanjob::KrScanJobOptions o;
  o.searchable = true;
  o.simplex = !duplex;
  o.sheets = 0;
  o.simName = "searchablebench";
  o.simLog = false;
  o.simRate = rate;
  o.simProgram = (fs::path(std::getenv(kBinDir)) / "kr-scanner-sim").string();
  o.idleBound = std::chrono::seconds(180);
  const size_t sheets = duplex ? (faces.size() + 1) / 2 : faces.size();
  std::string stack = "set stack sheet";
  for (size_t i = 1; i < sheets; ++i) stack += ",sheet";
  o.simControl.push_back(stack);
  for (size_t i = 0; i < faces.size(); ++i) {
    const size_t sheet = duplex ? i / 2 + 1 : i + 1;
    const char* face = duplex && i % 2 == 1 ? "back" : "front";
    o.simControl.push_back("set stackface " + std::to_string(sheet) + " " + face + " jpeg " + faces[i]->jpeg.string());
  }
  // The stack's faces replace the harness's own pages; its rendered ones go unused.
  o.frontJpeg = faces.front()->jpeg.string();
  o.backJpeg = faces.front()->jpeg.string();

  std::mutex mutex;
  Clock::time_point announced{}, scanEnd{};
  run.output = work / ("searchable-" + std::to_string(clients) + "-" + std::to_string(faces.size()) + ".pdf");
  kr::scanjob::KrScanJobCallbacks callbacks;
  callbacks.announcement = [&](const kr::scanjob::KrScanJobAnnouncement& a, size_t) {
    const Clock::time_point now = Clock::now();
    std::error_code ec;
    fs::copy_file(a.path.toStdString(), run.output, fs::copy_options::overwrite_existing, ec);
    std::lock_guard<std::mutex> lock(mutex);
    if (announced == Clock::time_point{}) announced = now;
  };
  callbacks.event = [&](const std::string& line) {
    const Clock::time_point now = Clock::now();
    if (line == "code scfn") {
      std::lock_guard<std::mutex> lock(mutex);
      if (scanEnd == Clock::time_point{}) scanEnd = now;
    } else if (line.rfind("ocr page ", 0) == 0) {
      int page = 0, total = 0, clientsNow = 0;
      long ms = 0;
      if (std::sscanf(line.c_str(), "ocr page %d of %d time %ld clients %d", &page, &total, &ms, &clientsNow) == 4) {
        std::lock_guard<std::mutex> lock(mutex);
        run.ocrTotalMs = ms;
        run.clientsSeen = std::max(run.clientsSeen, clientsNow);
        run.ocrPages = std::max(run.ocrPages, page);
        if (std::find(memoryAt.begin(), memoryAt.end(), page) != memoryAt.end()) {
          auto& at = run.memory[page];
          at.emplace_back("manager side", rssKb(getpid()));
          if (const pid_t controller = KROCRProcess::findOCRController()) {
            at.emplace_back("controller", rssKb(controller));
            int n = 0;
            for (pid_t c : kr::process::childrenOf(controller))
              if (const long kb = rssKb(c); kb >= 0) at.emplace_back("client " + std::to_string(++n), kb);
          }
        }
      }
    } else if (line.rfind("alert ", 0) == 0 || line.rfind("hub open", 0) == 0) {
      std::printf("    %s\n", line.c_str());
    }
  };
  kr::scanjob::KrScanJobHarness harness(o, callbacks);
  const kr::scanjob::KrScanJobResult r = harness.run();
  run.end = r.end;
  if (!r.failure.empty()) std::printf("    harness: %s\n", r.failure.c_str());
  std::lock_guard<std::mutex> lock(mutex);
  if (announced != Clock::time_point{}) run.toAnnouncement = secondsBetween(r.started, announced);
  if (scanEnd != Clock::time_point{}) run.toScanEnd = secondsBetween(r.started, scanEnd);
  if (announced != Clock::time_point{} && scanEnd != Clock::time_point{})
    run.scanEndToAnnouncement = secondsBetween(scanEnd, announced);
  run.ok = r.ok() && r.announcements.size() == 1 && announced != Clock::time_point{};
  return run;
}

// ----- measurement 1's own process ------------------------------------------------------------

// One searchable job of the JPEG files `jpegs` with `clients` clients; its
// figures go to `result` as "key value" lines. Status 0 when the job ended
// with the searchable file announced.
int runJob(int clients, const fs::path& result, const std::vector<std::string>& jpegs) {
  std::error_code ec;
  const fs::path app = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path();
  kr::bundle::setMainBundlePath(app.string());
  std::vector<Page> pages(jpegs.size());
  std::vector<const Page*> faces;
  for (size_t i = 0; i < jpegs.size(); ++i) {
    pages[i].jpeg = jpegs[i];
    faces.push_back(&pages[i]);
  }
  const PathRun run = runPath(app, clients, faces, false, 0, result.parent_path(), {});
  std::ofstream out(result);
  out << "ok " << (run.ok ? 1 : 0) << "\nannouncement " << run.toAnnouncement << "\nscan-end " << run.toScanEnd
      << "\nocr-ms " << run.ocrTotalMs << "\nclients " << run.clientsSeen << "\noutput " << run.output.string() << "\n";
  return run.ok && out.flush() ? 0 : 1;
}

// The "key value" lines of a job's result file.
std::map<std::string, std::string> jobFigures(const fs::path& result) {
  std::map<std::string, std::string> out;
  std::ifstream in(result);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) out[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

// ----- the measurements (as the manager's program) --------------------------------------------

int measure(int pageCount, bool memory) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path app = self.parent_path().parent_path().parent_path();
  kr::bundle::setMainBundlePath(app.string());
  const fs::path work = fs::path(std::getenv("KR_ROOT")) / "bench-work";
  fs::create_directories(work / "pages", ec);
  const fs::path scratch = work / "tool.out";
  int rc = 0;
  auto check = [&rc](bool good, const char* what) {
    if (!good) {
      std::printf("  CHECK FAILED: %s\n", what);
      rc = 1;
    }
  };

  std::vector<Page> pages;
  if (!makePages(pageCount, work / "pages", &pages)) {
    std::printf("the pages could not be rendered\n");
    return 1;
  }
  size_t bytes = 0;
  for (const Page& p : pages) bytes += p.bytes;
  std::vector<const Page*> all;
  for (const Page& p : pages) all.push_back(&p);
  std::printf("%d A4 %d dpi pages of English text on the scanner's background, JPEG %.0f kB a page; %d processors\n",
              pageCount, kDpi, bytes / 1e3 / pageCount, processors());

  // 2 first: the plain PDF through krprobe and through img2pdf (whose PDF is
  // also ocrmypdf's input), each a whole process.
  std::vector<std::string> makeArgs = {(fs::path(std::getenv(kBinDir)) / "krprobe").string(), "pdf", "make",
                                       (work / "plain.pdf").string()};
  for (const Page& p : pages) makeArgs.push_back(p.jpeg.string());
  makeArgs.insert(makeArgs.end(), {"--dpi", std::to_string(kDpi), "--creator", "Korrivan Manager #YumboMV"});
  const double oursPlain = runTimed(makeArgs, work / "krprobe-pdf.log");
  std::vector<std::string> img2pdfArgs = {findOnPath("img2pdf"), "-o", (work / "img2pdf.pdf").string()};
  for (const Page& p : pages) img2pdfArgs.push_back(p.jpeg.string());
  const double img2pdf = runTimed(img2pdfArgs, work / "img2pdf.log");
  check(oursPlain > 0 && pdfInfo(work / "plain.pdf", "Pages", scratch) == std::to_string(pageCount),
        "our plain PDF holds every page");
  check(img2pdf > 0, "img2pdf made its PDF");

  // 1: the searchable PDF, ours and ocrmypdf's, each a whole process.
  std::printf("\n[1] searchable PDF of %d pages, %d clients; whole process against whole process\n", pageCount,
              pageCount);
  std::vector<std::string> jobArgs = {self.string(), "--job", std::to_string(pageCount), (work / "job.result").string()};
  for (const Page& p : pages) jobArgs.push_back(p.jpeg.string());
  const double ours = runTimed(jobArgs, work / "job.log");
  std::map<std::string, std::string> figures = jobFigures(work / "job.result");
  const double ocrmypdf = runTimed({findOnPath("ocrmypdf"), "--jobs", std::to_string(pageCount), "--output-type", "pdf",
                                    "-l", "eng", (work / "img2pdf.pdf").string(), (work / "ocrmypdf.pdf").string()},
                                   work / "ocrmypdf.log");
  check(ours > 0 && figures["ok"] == "1", "our job ended with the searchable file announced");
  check(ocrmypdf > 0, "ocrmypdf made its PDF");
  if (ours > 0 && figures["ok"] == "1") {
    const fs::path output = figures["output"];
    const double acc = lowestAccuracy(output, all, scratch);
    std::printf("  ours     %7.2f s  the process from its start to its end (press to announcement %.2f s, scan over"
                " after %.2f s; OCR %.1f s of page time, at most %s clients)  lowest page read right %.1f %%\n",
                ours, std::atof(figures["announcement"].c_str()), std::atof(figures["scan-end"].c_str()),
                std::atof(figures["ocr-ms"].c_str()) / 1000.0, figures["clients"].c_str(), 100 * acc);
    check(acc >= kMinAccuracy, "every page of our searchable PDF holds its text");
    check(pdfInfo(output, "Pages", scratch) == std::to_string(pageCount), "our searchable PDF has every page");
    check(pdfInfo(output, "Creator", scratch).rfind("Korrivan Manager", 0) == 0, "our creator text");
  } else {
    std::printf("  our job failed; its output is in %s\n", (work / "job.log").c_str());
  }
  if (ocrmypdf > 0) {
    const double acc = lowestAccuracy(work / "ocrmypdf.pdf", all, scratch);
    std::printf("  ocrmypdf %7.2f s  the process from its start to its end (--jobs %d, on img2pdf's PDF)  lowest page"
                " read right %.1f %%\n",
                ocrmypdf, pageCount, 100 * acc);
  }
  if (ours > 0 && ocrmypdf > 0) std::printf("  ratio ours / ocrmypdf %.2f (goal at most 0.6)\n", ours / ocrmypdf);

  std::printf("\n[2] plain PDF of the %d JPEG faces; whole process against whole process\n", pageCount);
  std::printf("  krprobe pdf make %7.3f s\n  img2pdf          %7.3f s\n", oursPlain, img2pdf);
  if (oursPlain > 0 && img2pdf > 0)
    std::printf("  ratio ours / img2pdf %.2f (goal at most 1.0)\n", oursPlain / img2pdf);

  // 3: the paced run.
  constexpr int kPacedSheets = 20;
  constexpr int kPacedClients = 4;
  std::vector<const Page*> paced;
  for (int i = 0; i < 2 * kPacedSheets; ++i) paced.push_back(&pages[static_cast<size_t>(i) % pages.size()]);
  size_t pacedBytes = 0;
  for (const Page* p : paced) pacedBytes += p->bytes;
  const uint64_t rate = static_cast<uint64_t>(pacedBytes / paced.size() / kFaceSeconds);
  std::printf("\n[3] paced: %d duplex sheets at 25 sheets a minute (%.1f s a face: %llu bytes a second), %d clients\n",
              kPacedSheets, kFaceSeconds, static_cast<unsigned long long>(rate), kPacedClients);
  const PathRun pacedRun = runPath(app, kPacedClients, paced, true, rate, work, {});
  check(pacedRun.ok, "the paced job ended with the searchable file announced");
  if (pacedRun.ok) {
    std::printf("  scan over after %.1f s; searchable file announced %.2f s after the scan's end (goal at most 3 s)\n",
                pacedRun.toScanEnd, pacedRun.scanEndToAnnouncement);
    std::printf("  OCR after the scan would take about %.1f s (%.1f s of page time over %d clients)\n",
                pacedRun.ocrTotalMs / 1000.0 / kPacedClients, pacedRun.ocrTotalMs / 1000.0, kPacedClients);
    const double acc = lowestAccuracy(pacedRun.output, paced, scratch);
    std::printf("  lowest page read right %.1f %%\n", 100 * acc);
    check(acc >= kMinAccuracy, "every page of the paced searchable PDF holds its text");
  }

  // 4: memory over a long batch.
  if (memory) {
    constexpr int kBatchPages = 500;
    std::vector<const Page*> batch;
    for (int i = 0; i < kBatchPages; ++i) batch.push_back(&pages[static_cast<size_t>(i) % pages.size()]);
    std::printf("\n[4] %d-page batch (%d duplex sheets), %d clients: resident memory\n", kBatchPages, kBatchPages / 2,
                pageCount);
    const PathRun big = runPath(app, pageCount, batch, true, 0, work, {50, 250, 500});
    check(big.ok, "the 500-page job ended with the searchable file announced");
    for (const auto& [page, rows] : big.memory) {
      std::printf("  OCR page %3d:", page);
      for (const auto& [who, kb] : rows) std::printf("  %s %.1f MiB", who.c_str(), kb / 1024.0);
      std::printf("\n");
    }
    // The growth of the manager side and the controller from page 50 to page 500.
    auto kbOf = [&](int page, const std::string& who) -> long {
      const auto at = big.memory.find(page);
      if (at == big.memory.end()) return -1;
      for (const auto& [name, kb] : at->second)
        if (name == who) return kb;
      return -1;
    };
    for (const char* who : {"manager side", "controller"})
      if (kbOf(50, who) >= 0 && kbOf(500, who) >= 0)
        std::printf("  %s from page 50 to 500: %+.1f MiB\n", who, (kbOf(500, who) - kbOf(50, who)) / 1024.0);
    if (big.ok) std::printf("  press to announcement %.1f s\n", big.toAnnouncement);
  }
  std::printf("\n%s\n", rc == 0 ? "all outputs checked" : "SOME CHECKS FAILED");
  return rc;
}

// ----- the launcher ------------------------------------------------------------------------------

int launch(int argc, char** argv) {
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path app = makeBundleCopy(fs::path(std::getenv("KR_ROOT")) / ("bench-searchable-" + std::to_string(getpid())), self);
  int rc = 1;
  if (app.empty()) {
    std::printf("the bundle copy could not be made\n");
  } else {
    setenv(kAsManager, "1", 1);
    setenv(kBinDir, self.parent_path().c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", std::getenv("KR_ROOT"), 1);
    const std::string exe = (app / "Contents/MacOS" / kManagerName).string();
    std::vector<char*> args{const_cast<char*>(exe.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args.data(), environ) == 0 && waitpid(pid, &status, 0) == pid)
      rc = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    // Whatever the job left running in the root goes with it.
    for (int32_t c; (c = KROCRProcess::findOCRController()) != 0;) {
      for (pid_t client : kr::process::childrenOf(c)) kill(client, SIGKILL);
      kill(c, SIGKILL);
      usleep(50 * 1000);
    }
    fs::remove_all(app.parent_path().parent_path().parent_path(), ec);
  }
  if (!ownRoot.empty()) fs::remove_all(ownRoot, ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  int pageCount = std::min(8, processors());
  bool memory = false;
  const bool job = std::getenv(kAsManager) && argc >= 4 && std::strcmp(argv[1], "--job") == 0;
  for (int i = 1; !job && i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory") == 0) {
      memory = true;
    } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      pageCount = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_searchable_pdf [--pages N] [--memory]\n");
      return 64;
    }
  }
  for (const char* tool : {"ocrmypdf", "img2pdf", "pdftotext", "pdfinfo"})
    if (findOnPath(tool).empty()) {
      std::printf("bench_searchable_pdf: %s is not on PATH; install it with scripts/install-deps.sh --bench\n", tool);
      return 2;
    }
  if (!std::getenv(kAsManager)) return launch(argc, argv);

  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const kr::log::ToolRing ring = kr::log::useRingForTool();
  // The device layer's console lines (data-not-enough reports of streamed pages) are not shown.
  kr::log::setConsoleSink([](const std::string&, void*) {}, nullptr);
  const int rc = job ? runJob(std::atoi(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc))
                     : measure(pageCount, memory);
  kr::log::setConsoleSink(nullptr, nullptr);
  kr::log::releaseRingForTool(ring);
  return rc;
}
