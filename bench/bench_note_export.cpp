// Note export of a large JPEG batch: N files of M bytes each delivered in one
// call, as a Document job hands over its collected pages. The export runs in
// a child process under /usr/bin/time -v, once without the export (the
// program's own footprint) and once with it; prints both peaks, their
// difference and that difference against the largest file, plus the time and
// the size of the written file. The files and the export folder live in a
// temporary root (KR_ROOT) that is removed at the end.
//
//   bench_note_export [files=50] [megabytes per file=5]
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KRMVCommonFuc.h"
#include "KRMVMvscanDocument.h"
#include "KrFolders.h"

namespace fs = std::filesystem;

namespace {

// Runs `args` under /usr/bin/time -v; returns its peak resident set in KiB
// (-1 on failure) and passes the child's standard output through.
long peakKiBOf(const std::vector<std::string>& args) {
  int errPipe[2];
  if (pipe(errPipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(errPipe[1], STDERR_FILENO);
    close(errPipe[0]);
    close(errPipe[1]);
    std::vector<char*> argv;
    std::string time = "/usr/bin/time", verbose = "-v";
    argv.push_back(time.data());
    argv.push_back(verbose.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = read(errPipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s", err.c_str());
    return -1;
  }
  const std::string key = "Maximum resident set size (kbytes): ";
  const size_t at = err.find(key);
  return at == std::string::npos ? -1 : std::atol(err.c_str() + at + key.size());
}

// The child: with "--export" the batch goes through the note export.
int runChild(const std::string& root, bool doExport, const std::vector<std::string>& files) {
  setenv("KR_ROOT", root.c_str(), 1);
  kr::folders::confineEnvironmentToRoot();
  KRMVMvscanDocument* doc = KRMVMvscanDocument::defaultMvscanDocument();
  if (!doExport) {
    delete doc;
    return 0;
  }
  QVariantList records;
  for (const std::string& f : files) {
    records << QVariantMap{{"Document Path", QString::fromStdString(f)},
                           {"Document Type", 0},
                           {"File Type", 0},
                           {"File Size", static_cast<qlonglong>(fs::file_size(f))}};
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int result = doc->saveMvscan(&records, 0, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto written = fs::file_size(doc->getFilePath().toStdString());
  std::printf("export: result %d, %.2f s, %.1f MB written (%.0f MB/s of input)\n", result, seconds,
              static_cast<double>(written) / 1e6, static_cast<double>(records.size()) *
              static_cast<double>(fs::file_size(files.front())) / 1e6 / seconds);
  delete doc;
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && (std::string(argv[1]) == "--export" || std::string(argv[1]) == "--baseline")) {
    return runChild(argv[2], std::string(argv[1]) == "--export", std::vector<std::string>(argv + 3, argv + argc));
  }

  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const long megabytes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 5;
  const long fileBytes = megabytes * 1024 * 1024;

  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/krbench-XXXXXX";
  if (!mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 1;
  }

  // The pages: a JPEG start marker, pseudo-random bytes, an end marker.
  std::vector<std::string> files;
  std::vector<char> piece(1 << 16);
  uint64_t state = 88172645463325252ULL;
  for (int i = 0; i < count; ++i) {
    const std::string path = root + "/page_" + std::to_string(i) + ".jpg";
    files.push_back(path);
    std::ofstream out(path, std::ios::binary);
    for (long left = fileBytes; left > 0;) {
      for (char& c : piece) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
      }
      const long n = std::min<long>(left, static_cast<long>(piece.size()));
      if (left == fileBytes) piece[0] = '\xff', piece[1] = '\xd8';
      if (left == n) piece[static_cast<size_t>(n) - 2] = '\xff', piece[static_cast<size_t>(n) - 1] = '\xd9';
      out.write(piece.data(), n);
      left -= n;
    }
  }

  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = '\0';

  std::vector<std::string> base{self, "--baseline", root};
  std::vector<std::string> run{self, "--export", root};
  run.insert(run.end(), files.begin(), files.end());
  const long basePeak = peakKiBOf(base);
  const long exportPeak = peakKiBOf(run);
  fs::remove_all(root);
  if (basePeak < 0 || exportPeak < 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }

  const double largestMiB = static_cast<double>(fileBytes) / (1024.0 * 1024.0);
  const double extraMiB = static_cast<double>(exportPeak - basePeak) / 1024.0;
  std::printf("files: %d of %.1f MiB (%.1f MiB in all)\n", count, largestMiB, largestMiB * count);
  std::printf("peak resident set (/usr/bin/time -v): %.1f MiB without the export, %.1f MiB with it\n",
              static_cast<double>(basePeak) / 1024.0, static_cast<double>(exportPeak) / 1024.0);
  std::printf("export's own peak: %.1f MiB = %.2f x the largest file\n", extraMiB, extraMiB / largestMiB);
  return 0;
}
