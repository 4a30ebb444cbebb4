// For tests: the fake OCR client program (OCRFakeClientMain.cpp), staging it
// at a client executable's place, its script and what it recorded. Link
// kr_ocr_fake_client_support (kr_use_ocr_fake_client() in CMake does that and
// adds the build dependency).
//
// The fake reads its script from "<staged executable>.script", once per start
// (the controller gives a client an exact environment, so no variable of the
// test reaches it). Words, separated by blanks, commas or line breaks:
//   ready-after=MS     answer 'opcs' only MS after the start (default 0)
//   never-ready        never answer 'opcs'
//   job-ms=MS          time each job takes (default 0; also its OCRPROCESSTIME)
//   crash-on=N         exit (status 3) when job N (file index) is taken up
//   crash-times=K      crash at most K times in all (counted in "<exe>.crashes"
//                      across starts); without it every time
//   crash-queued=K     a crash waits until the client holds K jobs, so that it
//                      has read (and recorded) the jobs sent before it ends
//   fail-start-from=K  the K-th start (counted in "<exe>.starts") and every
//                      later one exits at once (status 1) without answering
//   hold=N             job N waits until 'opek' 1 came or "<exe>.release"
//                      exists; the jobs behind it go first
//   hold-until-release=N  job N waits until "<exe>.release" exists ('opek' 1
//                      does not free it)
//   wait-release       no job is taken up until 'opek' 1 came or
//                      "<exe>.release" exists
//   record=PATH        append lines "<pid> <what>" to PATH: "start <n>",
//                      "argv" + "\t<arg>" per argument, "env NAME=value" per
//                      variable, "ready", "event opcs", "event opap FILEINDEX=n
//                      PAGEINDEX=p", "event opek <flag|missing>", "return
//                      FILEINDEX=n rc=<send status>", "crash FILEINDEX=n",
//                      "ignored <event> from <pid>", "exit <why>"
// An unknown word makes it exit 2. Results: SEARCHABLEFLG gives one OCR box
// (character 'A' + file index mod 26, left edge the file index), MARKERFLG > 0
// the marker text "M<file index>"; neither gives no results.
#pragma once

#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kr::test {

inline std::filesystem::path ocrFakeClientPath() { return KR_OCR_FAKE_CLIENT; }

// Copies the fake to `clientExecutable` (folders made) and writes its script
// ("<exe>.script"); the start, crash and release files of an earlier run are
// removed. False when it cannot be staged.
inline bool stageOCRFakeClient(const std::filesystem::path& clientExecutable, const std::string& script = {}) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(clientExecutable.parent_path(), ec);
  if (ec) return false;
  fs::copy_file(ocrFakeClientPath(), clientExecutable, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(clientExecutable, fs::perms::owner_all, fs::perm_options::add, ec);
  if (ec) return false;
  for (const char* ext : {".starts", ".crashes", ".release"}) fs::remove(clientExecutable.string() + ext, ec);
  std::ofstream out(clientExecutable.string() + ".script", std::ios::trunc);
  out << script;
  return static_cast<bool>(out.flush());
}

// Lets every held job of the staged fake go.
inline bool releaseOCRFakeClientHolds(const std::filesystem::path& clientExecutable) {
  std::ofstream out(clientExecutable.string() + ".release");
  return static_cast<bool>(out.flush());
}

// The lines of a record file (empty when there is none yet).
inline std::vector<std::string> readOCRFakeClientRecord(const std::filesystem::path& record) {
  std::vector<std::string> lines;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How many times the staged fake was started.
inline int ocrFakeClientStarts(const std::filesystem::path& clientExecutable) {
  std::ifstream in(clientExecutable.string() + ".starts");
  int n = 0;
  in >> n;
  return n;
}

}  // namespace kr::test
