// Damaged input through the scan-interface configuration class, against the
// recording SDK and event log: configuration files and device-information
// stores made here, mutated at the byte level. Any bytes give 0 or a failure,
// never a crash, an overrun or a sanitizer report; a refused text leaves the
// earlier file as it was; what is saved or written is the text as stored.
// KR_FUZZ_SECONDS and KR_FUZZ_SEED steer the runs (KrFuzz.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KrFuzz.h"
#include "KrTestSandbox.h"
#include "app_cls_scl_scan.h"
#include "app_cls_sdk_public.h"
#include "scn_layer.h"

namespace fs = std::filesystem;
namespace fz = kr::test::fuzz;

namespace {

constexpr const char* kEarlier = "[system]\nWifiIfName=earlier\n";
constexpr size_t kMax = SCLSCAN_TRANSFER_SIZE;

std::string configText(size_t size) {
  std::string t = "[system]\n";
  while (t.size() < size) t += t.size() % 64 == 63 ? '\n' : 'k';
  t.resize(size);
  return t;
}

// Each test below its own root, with the recording layers in a folder of its own.
class ScanConfigFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kr::test::freshDir("root");
    setenv("KR_ROOT", root_.c_str(), 1);
    setenv("KR_SCANNER_LAYER_RECORD", kr::test::freshDir("layers").c_str(), 1);
    fs::create_directories(root_ / "tmp/scanner/app");
  }
  void TearDown() override {
    unsetenv("KR_SCANNER_LAYER_RECORD");
    setenv("KR_ROOT", kr::test::sandboxRoot().c_str(), 1);
  }
  fs::path configFile() const { return root_ / "tmp/scanner/app/sys_config.conf"; }
  fs::path storeFile() const { return root_ / fs::path(PUBKIT_STORE_FILE).relative_path(); }
  // The layer logs grow with every call: start them afresh now and then.
  void trimLogs() {
    if (++calls_ % 256 == 0) setenv("KR_SCANNER_LAYER_RECORD", kr::test::freshDir("layers").c_str(), 1);
  }

  fs::path root_;
  unsigned calls_ = 0;
};

TEST_F(ScanConfigFuzz, MutatedConfigurationFilesNeverCrashTheSave) {
  const std::vector<fz::Bytes> seeds = {
      fz::bytesOf("[system]\nWifiIfName=wlan0\nSigLvlStrong=-60\n"),
      fz::bytesOf("[system]\n" + std::string(600, 'x') + "\n" + std::string(300, 'y')),
      fz::bytesOf(configText(SCLSCAN_TRANSFER_SIZE)),
      fz::bytesOf(configText(SCLSCAN_TRANSFER_SIZE - 3) + "\r\n"),
  };
  auto target = [&](const fz::Bytes& in) {
    trimLogs();
    const std::string text(in.begin(), in.end());
    kr::test::writeFile(configFile(), text);
    EXPECT_EQ(0, pubkit_store_write(0, 9, "[system]\n", 9));
    app_cls_scl_scan scan;
    const int rc = scan.set_scanif_config_data();
    long no = -1, detail = -1, line = -1;
    scan.get_sclscan_error(&no, &detail, &line);
    uint32_t offset = 0, length = 0;
    std::string block(SCLSCAN_TRANSFER_SIZE, '\x55');
    EXPECT_EQ(0, pubkit_store_read(&offset, &length, block.data(), block.size()));
    // A text without NUL bytes is stored whole; NUL bytes cut the line they are in.
    const bool plainText = text.find('\0') == std::string::npos;
    if (text.empty() || text.size() > kMax) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(no, text.empty() ? SCLSCAN_ERR_EMPTY : SCLSCAN_ERR_FILE);
    } else if (plainText) {
      EXPECT_EQ(rc, 0);
    }
    if (rc != 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_NE(no, 0);
      EXPECT_EQ(length, 9u);  // the store keeps its earlier text
      return false;
    }
    EXPECT_EQ(no, 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_GT(length, 0u);
    EXPECT_LE(length, static_cast<uint32_t>(text.size()));
    EXPECT_EQ(block.find_first_not_of('\0', length), std::string::npos);  // padded with zeros
    if (plainText) {
      EXPECT_EQ(length, text.size());
      EXPECT_EQ(block.substr(0, text.size()), text);
    }
    return true;
  };
  for (const fz::Bytes& s : seeds) EXPECT_TRUE(target(s));
  fz::Mutator m;
  m.tokens = {"[system]", "\n", "\r\n", std::string(1, '\0'), std::string(255, 'l'), std::string(256, 'l'),
              std::string(4080, 'f')};
  m.maxSize = 2 * SCLSCAN_TRANSFER_SIZE;
  fz::FuzzOptions o;
  o.minRuns = 100;
  const fz::FuzzStats st = fz::runFuzz(seeds, m, target, o);
  EXPECT_GT(st.accepted, 0u);
  EXPECT_LT(st.accepted, st.runs);
}

TEST_F(ScanConfigFuzz, MutatedStoresNeverCrashTheRead) {
  // Store files as the SDK writes them: header (offset, length) and block.
  std::vector<fz::Bytes> seeds;
  const struct {
    uint32_t offset;
    std::string text;
  } stored[] = {{0, "[system]\nWifiIfName=wlan1\n"}, {0, configText(SCLSCAN_TRANSFER_SIZE)}, {100, "[system]\nA=1\n"}};
  for (const auto& s : stored) {
    std::string block = s.offset ? configText(s.offset) + s.text : s.text;
    ASSERT_EQ(0, pubkit_store_write(s.offset, static_cast<uint32_t>(s.text.size()), block.data(), block.size()));
    const std::string file = kr::test::readFile(storeFile());
    ASSERT_EQ(file.size(), 8 + block.size());
    seeds.push_back(fz::bytesOf(file));
  }
  auto target = [&](const fz::Bytes& in) {
    trimLogs();
    kr::test::writeFile(storeFile(), std::string(in.begin(), in.end()));
    kr::test::writeFile(configFile(), kEarlier);
    app_cls_scl_scan scan;
    long no = 0, detail = 0, line = 0;
    const int rc = scan.get_scanif_config_data(&no, &detail, &line);
    EXPECT_TRUE(rc == 0 || rc == -1 || rc == -3) << rc;
    const std::string written = kr::test::readFile(configFile());
    if (rc != 0) {
      EXPECT_EQ(written, kEarlier);
      return false;
    }
    // The stored text, as the header places it in the block, up to its first NUL.
    EXPECT_GE(in.size(), 8u);
    if (in.size() < 8) return true;
    const uint32_t offset = in[0] | in[1] << 8 | in[2] << 16 | static_cast<uint32_t>(in[3]) << 24;
    const uint32_t length = in[4] | in[5] << 8 | in[6] << 16 | static_cast<uint32_t>(in[7]) << 24;
    std::string block(in.begin() + 8, in.end());
    block.resize(SCLSCAN_TRANSFER_SIZE, '\0');
    EXPECT_EQ(block.compare(0, 8, "[system]"), 0);
    EXPECT_GT(length, 0u);
    EXPECT_LE(static_cast<uint64_t>(offset) + length, kMax);
    if (static_cast<uint64_t>(offset) + length > kMax) return true;
    const std::string text = block.substr(offset, length);
    EXPECT_EQ(written, text.substr(0, text.find('\0')));
    return true;
  };
  for (const fz::Bytes& s : seeds) EXPECT_TRUE(target(s));
  fz::Mutator m;
  m.tokens = {"[system]", std::string(4, '\0'), std::string("\xf0\x0f\x00\x00", 4), std::string("\xf1\x0f\x00\x00", 4),
              std::string(1, '\0')};
  m.maxSize = 8 + 2 * SCLSCAN_TRANSFER_SIZE;
  fz::FuzzOptions o;
  o.minRuns = 100;
  o.seed = 0xA4093822299F31D0ULL;
  const fz::FuzzStats st = fz::runFuzz(seeds, m, target, o);
  EXPECT_GT(st.accepted, 0u);
  EXPECT_LT(st.accepted, st.runs);
}

}  // namespace
