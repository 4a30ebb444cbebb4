// krprobe jobfiles: the serial renaming of same-second PDF files and the
// rename panel's renaming run from the command line over files the test
// makes, with what each prints and leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using krprobetest::probe;

const std::string S = "20240305090702";

// The file's content is its own original name, so after a rename the content still tells which
// file it was.
fs::path make(const fs::path& dir, const std::string& name) {
  kr::test::writeFile(dir / name, name);
  return dir / name;
}

// Sorted because directory iteration has no defined order.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One line as the probe prints it for a file. A file that keeps its name is still listed, with the
// same path on both sides.
std::string move(const fs::path& from, const fs::path& to) { return from.string() + " \u2192 " + to.string() + "\n"; }

TEST(JobFilesProbe, SerialRenumbersASecondsFilesAndLeavesJpegOutputAlone) {
  const fs::path dir = kr::test::freshDir("serial");
  // Already in the order listing() returns, since '.' sorts before '0', so the vector can be
  // compared with it directly.
  const std::vector<std::string> names = {S + ".pdf", S + "000.pdf", S + "001.pdf"};
  std::vector<std::string> args = {"jobfiles", "serial", "--at", krprobetest::kAt, "--method", "2", "--format", "2"};
  for (const std::string& n : names) args.push_back(make(dir, n).string());

  const krprobetest::ProbeRun jpeg = probe(args);
  ASSERT_EQ(jpeg.status, 0) << jpeg.err;
  std::string unchanged;
  for (const std::string& n : names) unchanged += move(dir / n, dir / n);
  EXPECT_EQ(jpeg.out, unchanged);
  EXPECT_EQ(listing(dir), names);

  // Index 7 is the value after --format; adding an option before it in args would shift it. The
  // files can be reused because the first run left them in place.
  args[7] = "1";  // PDF
  const krprobetest::ProbeRun pdf = probe(args);
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  // Numbers follow the order of the arguments and start at 001, whatever digits the old name had:
  // the file ending in 000 becomes _002.
  EXPECT_EQ(pdf.out, move(dir / names[0], dir / (S + "_001.pdf")) + move(dir / names[1], dir / (S + "_002.pdf")) +
                         move(dir / names[2], dir / (S + "_003.pdf")));
  EXPECT_EQ(listing(dir), (std::vector<std::string>{S + "_001.pdf", S + "_002.pdf", S + "_003.pdf"}));
}

TEST(JobFilesProbe, RenamePrintsTheNewNamesOrTheAlertsKey) {
  const fs::path dir = kr::test::freshDir("rename");
  // Occupies a name in the middle of the new series and is not passed to the probe, so the
  // renaming has to step over 002.
  make(dir, "Scan002.pdf");
  const std::vector<fs::path> files = {make(dir, "a.pdf"), make(dir, "b.pdf"), make(dir, "c.pdf")};
  auto run = [&](const std::string& base) {
    std::vector<std::string> args = {"jobfiles", "rename", "--base", base, "--digits", "3"};
    for (const fs::path& f : files) args.push_back(f.string());
    return probe(args);
  };

  // A base name with a leading dot is refused before any file is touched, which the listing below
  // confirms and the next run relies on.
  const krprobetest::ProbeRun refused = run(".hidden");
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused["alert"], "RenameContextNameError") << refused.out;
  EXPECT_EQ(refused["result"], "0xF0000001");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"Scan002.pdf", "a.pdf", "b.pdf", "c.pdf"}));

  const krprobetest::ProbeRun renamed = run("Scan");
  ASSERT_EQ(renamed.status, 0) << renamed.err << renamed.out;
  // With three digits, a.pdf takes 001, b.pdf skips the occupied 002 and takes 003, and c.pdf
  // takes 004.
  EXPECT_EQ(renamed.out, move(files[0], dir / "Scan001.pdf") + move(files[1], dir / "Scan003.pdf") +
                             move(files[2], dir / "Scan004.pdf") + "result 0x00000000\n");
  EXPECT_EQ(kr::test::readFile(dir / "Scan004.pdf"), "c.pdf");
}

TEST(JobFilesProbe, MissingFilesOrNameAreUsageErrors) {
  const fs::path f = make(kr::test::freshDir("usage"), "a.pdf");
  // In turn: no files, an option without its value, a base name without files, files without a
  // base name, and an unknown subcommand.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"jobfiles", "serial"}, {"jobfiles", "serial", "--method"},
        {"jobfiles", "rename", "--base", "Scan"}, {"jobfiles", "rename", f.string()}, {"jobfiles", "sort"}}) {
    // The last argument differs in each case, so it is enough to identify the failing one.
    SCOPED_TRACE(args.back());
    EXPECT_EQ(probe(args).status, 2);
  }
}

}  // namespace
