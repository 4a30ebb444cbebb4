#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "KRHostId.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

class FixedList : public KRNetInterfaceList {
 public:
  FixedList(std::vector<KRNetInterfaceEntry> e, bool ok = true) : entries_(std::move(e)), ok_(ok) {}
  bool entries(std::vector<KRNetInterfaceEntry>* out) override {
    *out = entries_;
    return ok_;
  }

 private:
  std::vector<KRNetInterfaceEntry> entries_;
  bool ok_;
};

KRNetInterfaceEntry link(const char* name, std::vector<uint8_t> mac) { return {name, kKRLinkLevelFamily, mac}; }
const std::vector<uint8_t> kA = {0x00, 0x1B, 0x63, 0x12, 0x34, 0x56};
const std::vector<uint8_t> kB = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

}  // namespace

TEST(KRHostId, WalkOfTheInterfaceList) {
  struct Row {
    const char* what;
    std::vector<KRNetInterfaceEntry> entries;
    bool ok;
    uint64_t expected;
  } rows[] = {
      {"en0 only", {link("lo0", kB), link("en0", kA)}, true, 0x001B631234560000ull},
      {"en1 before en0", {link("en1", kB), link("en0", kA)}, true, 0xAABBCCDDEEFF0000ull},
      {"en0 before en1", {link("en0", kA), link("en1", kB)}, true, 0xAABBCCDDEEFF0000ull},
      {"two en0 entries: the last", {link("en0", kB), link("en0", kA)}, true, 0x001B631234560000ull},
      {"first three characters", {link("en10", kB)}, true, 0xAABBCCDDEEFF0000ull},
      {"not link-level", {{"en0", 2, kA}}, true, kKRNoHostId},
      {"short address skipped", {link("en0", kA), link("en1", {1, 2, 3})}, true, 0x001B631234560000ull},
      {"neither", {link("eth0", kA), link("wlan0", kB)}, true, kKRNoHostId},
      {"list failure", {link("en0", kA)}, false, kKRNoHostId},
  };
  for (Row& r : rows) {
    FixedList list(r.entries, r.ok);
    EXPECT_EQ(getHostId(list), r.expected) << r.what;
    // The walk over the entries themselves, as a given list reaches it.
    if (r.ok) {
      EXPECT_EQ(getHostId(r.entries), r.expected) << r.what;
    }
  }
  EXPECT_EQ(hostIdText(0x001B631234560000ull), "001B631234560000");
  EXPECT_EQ(hostIdText(kKRNoHostId), "FFFFFFFFFFFFFFFF");
}

namespace {

// A /sys/class/net of our own: class links into a devices tree.
class SysTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kr::test::freshDir("sys");
    fs::create_directories(root_ / "class/net");
    unsetenv("KR_EN0_INTERFACE");
    unsetenv("KR_EN1_INTERFACE");
  }
  void TearDown() override {
    unsetenv("KR_EN0_INTERFACE");
    unsetenv("KR_EN1_INTERFACE");
  }
  void add(const std::string& name, int index, const std::string& mac, bool isVirtual = false, int type = 1,
           int flags = 1003, bool bridge = false) {
    const fs::path dev = root_ / (isVirtual ? "devices/virtual/net" : "devices/pci0000:00/net") / name;
    fs::create_directories(dev);
    kr::test::writeFile(dev / "ifindex", std::to_string(index) + "\n");
    kr::test::writeFile(dev / "address", mac + "\n");
    kr::test::writeFile(dev / "type", std::to_string(type) + "\n");
    kr::test::writeFile(dev / "flags", "0x" + std::to_string(flags) + "\n");
    if (bridge) fs::create_directories(dev / "bridge");
    fs::create_directory_symlink(dev, root_ / "class/net" / name);
  }
  std::vector<KRNetInterfaceEntry> list() {
    KRSysNetInterfaceList l((root_ / "class/net").string());
    std::vector<KRNetInterfaceEntry> out;
    EXPECT_TRUE(l.entries(&out));
    return out;
  }
  fs::path root_;
};

}  // namespace

TEST_F(SysTree, FirstAndSecondInterfaceWithAHardwareAddressInIndexOrder) {
  add("lo", 1, "00:00:00:00:00:00", true, 772, 9);
  add("virbr0", 2, "52:54:00:00:00:01", true, 1, 1003, true);
  add("br1", 3, "52:54:00:00:00:02", false, 1, 1003, true);
  add("veth9", 4, "52:54:00:00:00:03", true);
  add("wlp3s0", 7, "00:1b:63:12:34:56");
  add("enp0s31f6", 5, "aa:bb:cc:dd:ee:ff");
  add("zero0", 6, "00:00:00:00:00:00");
  add("tun0", 8, "", true, 65534);
  add("eth9", 9, "11:22:33:44:55:66");
  const auto e = list();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].name, "en0");
  EXPECT_EQ(e[0].family, kKRLinkLevelFamily);
  EXPECT_EQ(e[0].address, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(e[1].name, "en1");
  EXPECT_EQ(e[1].address, (std::vector<uint8_t>{0x00, 0x1B, 0x63, 0x12, 0x34, 0x56}));
  KRSysNetInterfaceList l((root_ / "class/net").string());
  EXPECT_EQ(getHostId(l), 0x001B631234560000ull);  // en1 wins
}

TEST_F(SysTree, SettingsNameTheInterfaces) {
  add("eth0", 2, "aa:bb:cc:dd:ee:ff");
  add("eth1", 3, "00:1b:63:12:34:56");
  add("veth0", 4, "52:54:00:00:00:03", true);
  setenv("KR_EN0_INTERFACE", "eth1", 1);
  auto e = list();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].address[0], 0x00);
  EXPECT_EQ(e[1].address[0], 0xAA);  // the first one left
  setenv("KR_EN1_INTERFACE", "veth0", 1);  // a named interface may be virtual
  e = list();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].address, (std::vector<uint8_t>{0x52, 0x54, 0x00, 0x00, 0x00, 0x03}));
  setenv("KR_EN0_INTERFACE", "missing0", 1);
  e = list();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].name, "en1");
}

TEST_F(SysTree, NoInterfaceOrNoTreeGivesAllOnes) {
  add("lo", 1, "00:00:00:00:00:00", true, 772, 9);
  EXPECT_TRUE(list().empty());
  KRSysNetInterfaceList l((root_ / "class/net").string());
  EXPECT_EQ(getHostId(l), kKRNoHostId);
  KRSysNetInterfaceList missing((root_ / "nothing").string());
  std::vector<KRNetInterfaceEntry> out;
  EXPECT_FALSE(missing.entries(&out));
  EXPECT_EQ(getHostId(missing), kKRNoHostId);
}
