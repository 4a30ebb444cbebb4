// krprobe hostid from a given ordered interface list: the identifier is the
// one getHostId gives for the same entries, computed here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KRHostId.h"
#include "KrProbeTestSupport.h"

namespace {

krprobetest::ProbeRun probe(const std::vector<std::string>& args) {
  return krprobetest::probe(krprobetest::joined({"hostid"}, args));
}

// Takes an address of any length, so that entries shorter or longer than six bytes can be built
// too.
KRNetInterfaceEntry link(const char* name, std::vector<uint8_t> address) {
  return {name, kKRLinkLevelFamily, std::move(address)};
}

const std::vector<uint8_t> kA = {0x00, 0x1B, 0x63, 0x12, 0x34, 0x56};
const std::vector<uint8_t> kB = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(KrProbeHostId, AGivenListIsWalkedAsTheLibraryWalksIt) {
  // Each row pairs a list with the entries it must be read as, in the same order. The rows cover a
  // name given twice, "en10" beside "en1", upper-case digits, and addresses of three and eight
  // bytes.
  const struct {
    std::string list;
    std::vector<KRNetInterfaceEntry> entries;
  } rows[] = {
      {"en1=aa:bb:cc:dd:ee:ff,en0=00:1b:63:12:34:56", {link("en1", kB), link("en0", kA)}},
      {"en0=AA:BB:CC:DD:EE:FF,en0=00:1B:63:12:34:56", {link("en0", kB), link("en0", kA)}},
      {"en10=aa:bb:cc:dd:ee:ff", {link("en10", kB)}},
      {"en0=00:1b:63:12:34:56,en1=01:02:03", {link("en0", kA), link("en1", {1, 2, 3})}},
      {"eth0=00:1b:63:12:34:56,wlan0=aa:bb:cc:dd:ee:ff", {link("eth0", kA), link("wlan0", kB)}},
      {"en0=00:1b:63:12:34:56:77:88", {link("en0", {0x00, 0x1B, 0x63, 0x12, 0x34, 0x56, 0x77, 0x88})}},
  };
  for (const auto& r : rows) {
    const krprobetest::ProbeRun p = probe({"--interfaces", r.list});
    // The expected text comes from getHostId itself, so the loop proves agreement only. The
    // literals after it pin the digits: six address bytes fill twelve of them and four zeros
    // follow.
    EXPECT_EQ(p.out, hostIdText(getHostId(r.entries)) + "\n") << r.list;
    EXPECT_EQ(p.status, 0) << r.list;
  }
  // "en1" wins wherever it stands; neither gives sixteen F digits.
  EXPECT_EQ(hostIdText(getHostId(rows[0].entries)), "AABBCCDDEEFF0000");
  EXPECT_EQ(hostIdText(getHostId(rows[4].entries)), "FFFFFFFFFFFFFFFF");

  // The entries are echoed in the order given, before the identifier, and a one-byte address is
  // still a valid entry.
  const krprobetest::ProbeRun verbose = probe({"--verbose", "--interfaces", "en1=0a:0b:0c:0d:0e:0f,eth0=01"});
  EXPECT_EQ(verbose.out, "en1: 0a:0b:0c:0d:0e:0f\neth0: 01\n0A0B0C0D0E0F0000\n");
  EXPECT_EQ(verbose.status, 0);
}

TEST(KrProbeHostId, MalformedListsAreUsageErrors) {
  // The long name has exactly 16 characters, while Linux allows an interface name 15. The row with
  // --net-root has a good list and fails for the combination.
  const std::vector<std::vector<std::string>> rows = {
      {"--interfaces", ""},
      {"--interfaces", "en0"},
      {"--interfaces", "=00:11:22:33:44:55"},
      {"--interfaces", "en0="},
      {"--interfaces", "en0=00:11:22:33:44:5g"},
      {"--interfaces", "en0=0:11:22:33:44:55"},
      {"--interfaces", "en0=00:11:22:33:44:55:"},
      {"--interfaces", "en0=001122334455"},
      {"--interfaces", "en0=00:11:22:33:44:55,"},
      {"--interfaces", "en0=00:11:22:33:44:55,,en1=00:11:22:33:44:55"},
      {"--interfaces", "a-name-of-16-chr=00:11:22:33:44:55"},
      {"--interfaces", "en0=00:11:22:33:44:55", "--net-root", "/nonexistent"},
      {"--interfaces"},
  };
  for (const auto& args : rows) {
    const krprobetest::ProbeRun p = probe(args);
    // Nothing may be printed even where the list starts with a good entry, so the whole list has
    // to be checked before any output.
    EXPECT_EQ(p.out, "") << args.back();
    EXPECT_EQ(p.status, 2) << args.back();
  }
}

}  // namespace
