// The scan-interface configuration class against the recording SDK and event
// log, each test below its own root with its own store and layer folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KrTestSandbox.h"
#include "app_cls_scl_scan.h"
#include "app_cls_sdk_public.h"
#include "ctllog.h"
#include "scn_layer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEarlier = "[system]\nWifiIfName=earlier\n";

// A block of `size` bytes that begins with `head` and is filled with lines.
std::string configText(size_t size, const std::string& head = "[system]\n") {
  // Newlines land where the index modulo 64 is 63, so with the default 9-byte head the first line
  // ends at index 63 and later ones every 64 bytes after it. No line therefore outgrows the
  // 256-byte line buffer, unlike the long lines SaveStoresTheFileTextPadded builds on purpose.
  std::string t = head;
  while (t.size() < size) t += t.size() % 64 == 63 ? '\n' : 'k';
  // The loop only adds bytes, so a size below the length of the head is reached by this cut: size
  // 4 would give "[sys".
  t.resize(size);
  return t;
}

// Fixture that points the class, the store and the recording layers at fresh folders through two
// environment variables. The table tests call SetUp again for each case, so that a store, a script
// or an event from one case cannot show up in the next.
class ScanConfig : public ::testing::Test {
 protected:
  // The old root is taken in the constructor, which runs before the first SetUp. Repeated SetUp
  // calls then cannot replace it with one of the test's own roots, and TearDown puts back the
  // value that held before the test.
  ScanConfig() : oldRoot_(std::getenv("KR_ROOT")) {}
  // A fresh root and layer folder (also between the cases of a table).
  void SetUp() override {
    root_ = kr::test::freshDir("root");
    layers_ = kr::test::freshDir("layers");
    setenv("KR_ROOT", root_.c_str(), 1);
    setenv("KR_SCANNER_LAYER_RECORD", layers_.c_str(), 1);
    scn_layer_reset_answers();
    fs::create_directories(root_ / "tmp/scanner/app");
  }
  void TearDown() override {
    unsetenv("KR_SCANNER_LAYER_RECORD");
    setenv("KR_ROOT", oldRoot_.c_str(), 1);
  }

  fs::path configFile() const { return root_ / "tmp/scanner/app/sys_config.conf"; }
  // Offset, length and block are passed on unrelated to each other, so that a test can store a
  // header that does not fit its block. The assertion sits in a helper: when it fails it ends only
  // store(), and the calling test runs on.
  void store(uint32_t offset, uint32_t length, const std::string& block) {
    ASSERT_EQ(0, pubkit_store_write(offset, length, block.data(), block.size()));
  }
  // Appends scripted SDK answers, one per line: function name, return value, then the error triple
  // No, Detail and line. The stream is a temporary, so the text is flushed and the file closed
  // before the next statement calls the SDK.
  void script(const std::string& lines) { std::ofstream(layers_ / "pubkit.answers", std::ios::app) << lines; }

  // The events recorded under libctlscan's sources.
  std::vector<ctllog_event> events() const {
    std::vector<ctllog_event> out;
    std::istringstream in(kr::test::readFile(layers_ / "ctllog.log"));
    std::string l;
    while (std::getline(in, l)) {
      ctllog_event e;
      // A line that does not parse is left out, so the counts the tests compare cover well-formed
      // events only.
      if (!ctllog_parse_line(l, &e)) continue;
      EXPECT_EQ(e.source1, 0x98u);
      EXPECT_EQ(e.source2, 0x41u);
      EXPECT_EQ(e.source3, 0xA1u);
      out.push_back(e);
    }
    return out;
  }
  // Exactly one event, 0x2900 class 1 (or `event`/`klass`), with these values.
  void expectOneEvent(uint32_t v1, uint32_t v2, uint32_t v3, unsigned event = 0x2900, unsigned klass = 1) {
    // The size is asserted before ev[0] is used, since indexing an empty vector would be
    // undefined. A second event fails here as well, which is how the tests notice a failure that
    // is reported twice.
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event, event);
    EXPECT_EQ(ev[0].kind, 0x10u);
    EXPECT_EQ(ev[0].klass, klass);
    ASSERT_TRUE(ev[0].has_record);
    EXPECT_EQ(ev[0].length, 16);
    EXPECT_EQ(ev[0].record.value1, v1);
    EXPECT_EQ(ev[0].record.value2, v2);
    EXPECT_EQ(ev[0].record.value3, v3);
    EXPECT_NE(ev[0].record.place, 0u);
  }
  static void expectError(app_cls_scl_scan& scan, long no, long detail) {
    // The -1 start values match none of the expected numbers, so a call that leaves the targets
    // alone fails the comparison instead of passing by chance.
    long n = -1, d = -1, l = -1;
    scan.get_sclscan_error(&n, &d, &l);
    EXPECT_EQ(n, no);
    EXPECT_EQ(d, detail);
    EXPECT_EQ(l != 0, no != 0) << "a place is named exactly when there is an error";
  }

  std::string oldRoot_;
  fs::path root_, layers_;
};

TEST_F(ScanConfig, StoredTextIsWrittenWholeUpToTheLimit) {
  struct Case {
    const char* name;
    uint32_t offset;
    std::string text;
  } cases[] = {
      {"largest text", 0, configText(SCLSCAN_TRANSFER_SIZE)},
      {"short text", 0, "[system]\nWifiIfName=wlan1\n"},
      {"text at an offset", 100, "[system]\nWifiIfName=wlan2\n"},
  };
  // SetUp is not repeated here: every case overwrites the same store and configuration file, and
  // the log gathers the events of all three, so the one check after the loop covers them together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the text at offset 100 the block is 100 filler bytes followed by the text. The filler
    // also begins with "[system]", because the class looks for the section at the start of the
    // block and not at the offset.
    std::string block = c.offset == 0 ? c.text : configText(c.offset) + c.text;
    store(c.offset, static_cast<uint32_t>(c.text.size()), block);
    app_cls_scl_scan scan;
    long no = -1, detail = -1, line = -1;
    EXPECT_EQ(scan.get_scanif_config_data(&no, &detail, &line), 0);
    EXPECT_EQ(kr::test::readFile(configFile()), c.text);
    expectError(scan, 0, 0);
  }
  EXPECT_TRUE(events().empty());
}

// Every refused text leaves the earlier file untouched.
TEST_F(ScanConfig, UnusableStoredTextIsRefusedAndTheFileKept) {
  // The limits are worked from the 4080-byte block. A length of 4081 is one too many, and 4000 +
  // 100 = 4100 ends past it although both numbers fit alone. 0xFFFFFFF0 + 32 wraps to 16 in 32
  // bits, so this case passes only if the sum is checked without wrapping.
  struct Case {
    const char* name;
    uint32_t offset, length;
    std::string block;
    int result;
  } cases[] = {
      {"length one above the limit", 0, SCLSCAN_TRANSFER_SIZE + 1, configText(SCLSCAN_TRANSFER_SIZE), -1},
      {"length 0", 0, 0, configText(64), -1},
      {"offset and length past the block", 4000, 100, configText(SCLSCAN_TRANSFER_SIZE), -1},
      {"offset far past the block", 0xFFFFFFF0u, 32, configText(SCLSCAN_TRANSFER_SIZE), -1},
      {"section name in other case", 0, 20, configText(64, "[System]\n"), -3},
      {"section not at the block's start", 0, 20, configText(64, " [system]\n"), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The earlier text differs from all the stored blocks, so a file that was opened for writing
    // and then abandoned would show up as changed or empty.
    kr::test::writeFile(configFile(), kEarlier);
    store(c.offset, c.length, c.block);
    app_cls_scl_scan scan;
    long no = 0, detail = 0, line = 0;
    EXPECT_EQ(scan.get_scanif_config_data(&no, &detail, &line), c.result);
    EXPECT_EQ(kr::test::readFile(configFile()), kEarlier);
    expectError(scan, 15, 2);
    if (c.result == -1) {
      expectOneEvent(15, 0, 0);
    } else {
      // Both results leave error 15 behind, so the event is what separates them: a block without
      // the section gives a different event number and class, and carries no record, which the
      // parser shows as length -1.
      auto ev = events();
      ASSERT_EQ(ev.size(), 1u);
      EXPECT_EQ(ev[0].event, 0x2956u);
      EXPECT_EQ(ev[0].kind, 0x30u);
      EXPECT_EQ(ev[0].klass, 3u);
      EXPECT_FALSE(ev[0].has_record);
      EXPECT_EQ(ev[0].length, -1);
    }
    // The SDK gave no error: the out-parameters keep what they held.
    EXPECT_EQ(no, 0);
    // Shared memory is released on every path.
    EXPECT_NE(kr::test::readFile(layers_ / "pubkit.log").find("sdk_shm_free"), std::string::npos);
  }
}

TEST_F(ScanConfig, NullOutParameters) {
  long a = 7, b = 8, c = 9;
  struct Case {
    long *no, *detail, *line;
  } cases[] = {{nullptr, &b, &c}, {&a, nullptr, &c}, {&a, &b, nullptr}, {nullptr, nullptr, nullptr}};
  for (const Case& k : cases) {
    SetUp();
    // The store holds a usable text, so nothing but the null pointer can explain the refusal.
    store(0, 9, "[system]\n");
    app_cls_scl_scan scan;
    EXPECT_EQ(scan.get_scanif_config_data(k.no, k.detail, k.line), -2);
    expectError(scan, 1, 2);
    expectOneEvent(1, 0, 0);
    EXPECT_FALSE(fs::exists(configFile()));
    EXPECT_EQ(kr::test::readFile(layers_ / "pubkit.log"), "");  // no SDK call at all
    // get_sclscan_error leaves every target untouched when one is null.
    long n = 5, d = 5;
    scan.get_sclscan_error(&n, &d, nullptr);
    scan.get_sclscan_error(nullptr, &n, &d);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(d, 5);
  }
  // The non-null pointers passed beside a null one must not be written either, so the three locals
  // still hold their first values after all the cases.
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, 9);
}

TEST_F(ScanConfig, SdkFailuresOfTheRead) {
  struct Case {
    // Each answer line makes one SDK call fail. Allocation and read fail before the file is
    // touched, while the release comes after the text has been written, so that case returns -1
    // with the new text already in place.
    const char* name;
    const char* answers;
    long no;
    unsigned event, klass;
    bool written;
  } cases[] = {
      {"allocation", "sdk_shm_alloc 0 4 -12 77\n", 12, 0x2900, 1, false},
      {"read", "sdk_devc_info_get_app 0 6 -5 78\n", 14, 0x2904, 0, false},
      {"release after success", "sdk_shm_free 0 4 -22 79\n", 16, 0x2900, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    kr::test::writeFile(configFile(), kEarlier);
    store(0, 20, configText(20));
    script(c.answers);
    app_cls_scl_scan scan;
    long no = 0, detail = 0, line = 0;
    EXPECT_EQ(scan.get_scanif_config_data(&no, &detail, &line), -1);
    std::istringstream a(c.answers);
    std::string fn;
    long sdkNo, sdkDetail, sdkLine, ok;
    a >> fn >> ok >> sdkNo >> sdkDetail >> sdkLine;
    EXPECT_EQ(no, sdkNo);
    EXPECT_EQ(detail, sdkDetail);
    EXPECT_EQ(line, sdkLine);
    expectError(scan, c.no, 2);
    expectOneEvent(static_cast<uint32_t>(sdkNo), static_cast<uint32_t>(sdkDetail), static_cast<uint32_t>(sdkLine),
                   c.event, c.klass);
    EXPECT_EQ(kr::test::readFile(configFile()), c.written ? configText(20) : std::string(kEarlier));
  }
}

TEST_F(ScanConfig, FailedReleaseAfterAnEarlierFailureChangesNothing) {
  store(0, 20, configText(20, "[System]\n"));
  // The stored section name is already refused, and then the release fails too. The first failure
  // must win: the result stays -3, the out-parameters do not receive the 4 scripted here, and no
  // second event is recorded.
  script("sdk_shm_free 0 4 -22 79\n");
  app_cls_scl_scan scan;
  long no = 0, detail = 0, line = 0;
  EXPECT_EQ(scan.get_scanif_config_data(&no, &detail, &line), -3);
  EXPECT_EQ(no, 0);
  expectError(scan, 15, 2);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].event, 0x2956u);
}

TEST_F(ScanConfig, FileThatCannotBeOpenedForWriting) {
  // Without its folder the file cannot be created, so the open fails with ENOENT. The event
  // carries that errno as its first value, while the class reports its own number 5.
  fs::remove_all(root_ / "tmp/scanner/app");
  store(0, 9, "[system]\n");
  app_cls_scl_scan scan;
  long no = 0, detail = 0, line = 0;
  EXPECT_EQ(scan.get_scanif_config_data(&no, &detail, &line), -1);
  expectError(scan, 5, 2);
  expectOneEvent(ENOENT, 0, 0);
}

TEST_F(ScanConfig, FileThatCannotBeWrittenWholeIsAFailure) {
  store(0, SCLSCAN_TRANSFER_SIZE, configText(SCLSCAN_TRANSFER_SIZE));
  // Files of this process may not grow past 1024 bytes while the text is written.
  struct rlimit old {};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 1024;
  // SIGXFSZ ends the process by default. With the signal ignored, a write past the limit fails
  // with EFBIG instead, which is the value the event must carry.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  app_cls_scl_scan scan;
  long no = 0, detail = 0, line = 0;
  int result = scan.get_scanif_config_data(&no, &detail, &line);
  // The limit applies to every file this process writes, so it is lifted before any check can fail
  // and print.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, -1);
  expectError(scan, 5, 2);
  expectOneEvent(EFBIG, 0, 0);
}

TEST_F(ScanConfig, SaveStoresTheFileTextPadded) {
  // Lines longer than the 256-byte line buffer are read in pieces and joined.
  std::string longLines = "[system]\n" + std::string(600, 'x') + "\n" + std::string(300, 'y');
  for (const std::string& text : {std::string("[system]\nWifiIfName=wlan0\n"), longLines,
                                  configText(SCLSCAN_TRANSFER_SIZE)}) {
    SetUp();
    kr::test::writeFile(configFile(), text);
    app_cls_scl_scan scan;
    EXPECT_EQ(scan.set_scanif_config_data(), 0);
    expectError(scan, 0, 0);
    // The 99s and the 0x55 filling are values the save would not leave, so the checks below prove
    // that the store was really read and that the rest of the block holds zeros.
    uint32_t offset = 99, length = 99;
    std::string block(SCLSCAN_TRANSFER_SIZE, '\x55');
    ASSERT_EQ(0, pubkit_store_read(&offset, &length, block.data(), block.size()));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(block.substr(0, text.size()), text);
    EXPECT_EQ(block.find_first_not_of('\0', text.size()), std::string::npos);
    EXPECT_TRUE(events().empty());
    // And the read direction gives it back.
    fs::remove(configFile());
    long no = 0, detail = 0, line = 0;
    EXPECT_EQ(scan.get_scanif_config_data(&no, &detail, &line), 0);
    EXPECT_EQ(kr::test::readFile(configFile()), text);
  }
}

TEST_F(ScanConfig, SaveFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file; "<dir>": a folder
    const char* answers;
    long no;
    // The first value depends on where the failure arose: errno for the missing file, the class's
    // own number for a folder, an oversized or an empty file, and the SDK's No for SDK failures. A
    // negative Detail is recorded as 32 bits without sign, so -12 becomes 0xFFFFFFF4.
    std::vector<uint32_t> values;
    unsigned event, klass;
  } cases[] = {
      {"missing file", std::nullopt, "", 41, {ENOENT, 0, 0}, 0x2900, 1},
      {"folder", std::string("<dir>"), "", 41, {41, 0, 0}, 0x2900, 1},
      {"one byte too large", configText(SCLSCAN_TRANSFER_SIZE + 1), "", 41, {41, 0, 0}, 0x2900, 1},
      {"empty file", std::string(), "", 7, {7, 0, 0}, 0x2900, 1},
      {"allocation", std::string("[system]\n"), "sdk_shm_alloc 0 4 -12 77\n", 12, {4, 0xFFFFFFF4u, 77}, 0x2900, 1},
      {"save", std::string("[system]\n"), "sdk_devc_info_save 0 6 -28 78\n", 13, {6, 0xFFFFFFE4u, 78}, 0x2904, 0},
      {"release", std::string("[system]\n"), "sdk_shm_free 0 4 -22 79\n", 16, {4, 0xFFFFFFEAu, 79}, 0x2900, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // "<dir>" is a marker and not file content: a folder is made under the name of the file, which
    // exists but is not a regular file.
    if (c.file && *c.file == "<dir>") {
      fs::create_directories(configFile());
    } else if (c.file) {
      kr::test::writeFile(configFile(), *c.file);
    }
    store(0, 9, "[system]\n");
    script(c.answers);
    app_cls_scl_scan scan;
    EXPECT_EQ(scan.set_scanif_config_data(), -1);
    expectError(scan, c.no, 1);
    expectOneEvent(c.values[0], c.values[1], c.values[2], c.event, c.klass);
    // A failed release is left out, because the save has already gone through by then.
    if (c.no != 16) {
      // The store keeps its earlier text.
      uint32_t offset = 0, length = 0;
      std::string block(SCLSCAN_TRANSFER_SIZE, '\0');
      ASSERT_EQ(0, pubkit_store_read(&offset, &length, block.data(), block.size()));
      EXPECT_EQ(length, 9u);
    }
  }
}

}  // namespace
