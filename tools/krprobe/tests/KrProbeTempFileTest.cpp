// krprobe tempfile write with a fixed clock against the temporary-file
// layer's own page files for the same input and time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRTempFile.h"
#include "KrClock.h"
#include "KrFolders.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

using krprobetest::atTime;
using krprobetest::kAt;
using krprobetest::probe;
using krprobetest::ProbeRun;

// Writes the same pages twice, through WriteScanTempFile in this process and through krprobe
// tempfile write in a child, and expects equal relative paths and contents. Each side has its own
// root folder and the same fixed time, so that names depending on the clock can be compared. The
// library's results are gathered first, in case order, and the probe's run i is compared with
// entry i. A second test covers refused arguments and the help text.
struct Page {
  std::string relative;  // the path below its root
  std::string content;
};

TEST(KrProbeTempFile, PageFilesAtAFixedTimeAreTheLayersNamesAndBytes) {
  struct Case {
    const char* sub;  // "-": the temporary folder itself
    const char* base;
    int type;
    const char* hex;
    std::string bytes;
  };
  // The JPEG bytes are given with their length, 5, because they end in a zero byte at which a
  // plain literal would stop after 4. The last case has no bytes, so an empty page must also
  // produce a file.
  const Case cases[] = {
      {"ScanFiles", ".stemp", 2, "ffd8ffe000", std::string("\xff\xd8\xff\xe0\x00", 5)},
      {"ScanFiles", ".stemp", 2, "ffd8ffe000", std::string("\xff\xd8\xff\xe0\x00", 5)},  // next serial
      {"-", "page", 1, "255044462d", "%PDF-"},
      {"ResultFiles/deep", "x", 0, "", ""},
  };
  // The layer's own files in one root.
  const std::string libRoot = kr::test::freshDir("lib").string();
  setenv("KR_ROOT", libRoot.c_str(), 1);
  // KR_ROOT has to be set before this call, which works from it.
  kr::folders::confineEnvironmentToRoot();
  kr::clock::KrFakeClock clock(atTime(), 0);
  kr::clock::install(&clock);
  std::vector<Page> lib;
  for (const Case& c : cases) {
    fs::path url;
    ASSERT_EQ(WriteScanTempFile(c.bytes.data(), static_cast<int>(c.bytes.size()), &url,
                                std::string(c.sub) == "-" ? nullptr : c.sub, c.base, c.type),
              0);
    lib.push_back({fs::relative(url, libRoot).string(), kr::test::readFile(url)});
  }
  // The fake clock is a local object, so it is uninstalled before it goes out of scope. The probe
  // runs do not need it, as they get their time through --at.
  kr::clock::install(nullptr);
  // The first two cases have the same input at the same time, so the serial alone separates their
  // names.
  EXPECT_NE(lib[0].relative, lib[1].relative);

  // The probe's in another, given bytes as hex and (the first) as a file.
  const std::string probeRoot = kr::test::freshDir("probe").string();
  const fs::path src = kr::test::freshDir("src") / "face.jpg";
  kr::test::writeFile(src, cases[0].bytes);
  // The runs share one root and keep the order of the cases: the second probe is a new process,
  // yet it must arrive at the library's second name.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    std::vector<std::string> args = {"tempfile", "write", "--at", kAt};
    if (i == 0) {
      args.insert(args.end(), {c.sub, c.base, std::to_string(c.type), src.string()});
    } else {
      args.insert(args.end(), {"--hex", c.hex, c.sub, c.base, std::to_string(c.type)});
    }
    const ProbeRun r = probe(args, probeRoot);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r["status"], "0");
    EXPECT_EQ(r["bytes"], std::to_string(c.bytes.size()));
    const std::string path = r["path"];
    EXPECT_EQ(fs::relative(path, probeRoot).string(), lib[i].relative);
    EXPECT_EQ(kr::test::readFile(path), lib[i].content);
  }
}

TEST(KrProbeTempFile, MalformedHexDatesAndNumbersGiveTheUsageAndStatus2) {
  const std::string root = kr::test::freshDir("probe").string();
  // Covers an odd number of hex digits, a 0x prefix, a missing value, month 13, a date that is not
  // one, a type in words and a surplus argument.
  const std::vector<std::vector<std::string>> cases = {
      {"write", "--hex", "0", "-", "b", "2"},
      {"write", "--hex", "0x00", "-", "b", "2"},
      {"write", "--hex"},
      {"write", "--at", "2024-13-01T00:00:00", "--hex", "00", "-", "b", "2"},
      {"write", "--at", "yesterday", "--hex", "00", "-", "b", "2"},
      {"write", "--hex", "00", "-", "b", "two"},
      {"write", "--hex", "00", "-", "b", "2", "extra"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tempfile"};
    args.insert(args.end(), c.begin(), c.end());
    std::string shown;
    for (const auto& a : c) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProbeRun r = probe(args, root);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 tests for a prefix: the message must open standard error.
    EXPECT_EQ(r.err.rfind("krprobe tempfile: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("  tempfile write [--at T] --hex <bytes>"), std::string::npos) << r.err;
  }
  // Set in this process so that the folder lookup below resolves inside the probe's root. The
  // temporary folder must not exist there, which shows that the refused calls left nothing behind,
  // even those with usable bytes.
  setenv("KR_ROOT", root.c_str(), 1);
  EXPECT_FALSE(fs::exists(fs::path(kr::folders::path(kr::folders::Folder::TemporaryItems)) / kKRTempFolderName));
  const ProbeRun help = probe({"--help"}, root);
  EXPECT_NE(help.out.find("  tempfile write [--at T] <sub|-> <base> <type> <file|->"), std::string::npos);
  EXPECT_NE(help.out.find("  tempfile write [--at T] --hex <bytes> <sub|-> <base> <type>"), std::string::npos);
}

}  // namespace
