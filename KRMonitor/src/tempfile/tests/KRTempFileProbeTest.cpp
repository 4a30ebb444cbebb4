/*
 * Runs the temporary-file commands of the probe program as separate processes and judges them by
 * exit status, printed text and what is on disk afterwards. The first test follows one page file
 * through write, list, read and delete, using the path that the write printed. The second passes
 * subfolders that lead out of the tree and checks that the files and folders around it survive. A
 * missing path line ends either test at once, because the later steps depend on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

std::string runProbe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(KR_PROBE_BIN, args, status);
}

TEST(KRTempFileProbe, WritesListsReadsAndDeletesPageFilesInTheRoot) {
  const auto src = kr::test::freshDir("src") / "page.jpg";
  kr::test::writeFile(src, "JPEGDATA");
  int status = 0;
  const std::string w = runProbe({"tempfile", "write", "ScanFiles", ".stemp", "2", src.string()}, &status);
  EXPECT_EQ(status, 0) << w;
  const size_t at = w.find("path ");
  ASSERT_NE(at, std::string::npos) << w;
  // The path runs from behind the five characters of "path " to the end of the line, so a path
  // with spaces stays whole.
  const std::string path = w.substr(at + 5, w.find('\n', at) - at - 5);
  EXPECT_EQ(kr::test::readFile(path), "JPEGDATA");
  EXPECT_EQ(path.find(kr::test::sandboxRoot().string()), 0u) << path;

  const std::string list = runProbe({"tempfile", "list"}, &status);
  EXPECT_NE(list.find("0755 dir  ScanFiles/"), std::string::npos) << list;
  // The 8 is the byte count of JPEGDATA.
  EXPECT_NE(list.find(" 8 ScanFiles/" + std::filesystem::path(path).filename().string()), std::string::npos) << list;

  // An expected size of 9 does not match the 8 bytes on disk; without a size the command reports
  // the real one.
  EXPECT_NE(runProbe({"tempfile", "read", path, "9"}, &status).find("status -4960"), std::string::npos);
  EXPECT_NE(runProbe({"tempfile", "read", path}, &status).find("size 8"), std::string::npos);
  EXPECT_NE(runProbe({"tempfile", "delete-ext", "../ScanFiles"}, &status).find("status -50"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_NE(runProbe({"tempfile", "delete", "ScanFiles"}, &status).find("status 0"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(KRTempFileProbe, SubfoldersOutsideTheTreeGiveMinus50AndTouchNothing) {
  int status = 0;
  const std::string made = runProbe({"tempfile", "folder", "ScanFiles"}, &status);
  ASSERT_EQ(status, 0) << made;
  const size_t at = made.find("path ");
  ASSERT_NE(at, std::string::npos) << made;
  const std::filesystem::path scan = made.substr(at + 5, made.find('\n', at) - at - 5);
  // From ScanFiles the three steps lead to the temporary folder, its parent and the folder above
  // that.
  const std::filesystem::path above = scan.parent_path().parent_path().parent_path();  // what "../.." names
  kr::test::writeFile(above / "precious", "p");
  const std::filesystem::path outside = kr::test::freshDir("outside");
  const auto page = kr::test::freshDir("src") / "page.jpg";
  kr::test::writeFile(page, "JPEGDATA");

  const std::vector<std::vector<std::string>> cases = {
      {"tempfile", "folder", "../../x"},
      {"tempfile", "folder", (outside / "x").string()},
      {"tempfile", "delete", "../.."},
      {"tempfile", "delete", outside.string()},
      {"tempfile", "write", "../../x", ".stemp", "2", page.string()},
      {"tempfile", "list", "../.."},
  };
  for (const auto& args : cases) {
    const std::string out = runProbe(args, &status);
    // The process ends with 1 and prints the module's own status, since an exit status cannot
    // carry -50.
    EXPECT_EQ(status, 1) << args[1] << " " << args[2];
    EXPECT_NE(out.find("status -50"), std::string::npos) << args[1] << " " << args[2] << ": " << out;
  }
  EXPECT_FALSE(std::filesystem::exists(above / "x"));
  EXPECT_EQ(kr::test::readFile(above / "precious"), "p");
  EXPECT_TRUE(std::filesystem::is_directory(scan));
  EXPECT_TRUE(std::filesystem::is_directory(outside));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

}  // namespace
