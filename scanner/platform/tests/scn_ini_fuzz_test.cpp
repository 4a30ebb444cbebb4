// Damaged INI files through the INI reader and the configuration values read
// with it: valid settings files made here, mutated at the byte level, written
// to the scan-interface configuration's place below the root. Any bytes give
// a value or the default, never a crash, an overrun or a sanitizer report;
// strings are cut to the buffer and terminated; a number is read exactly when
// its text is a whole number in range. KR_FUZZ_SECONDS and KR_FUZZ_SEED steer
// the run (KrFuzz.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KrFuzz.h"
#include "KrTestSandbox.h"
#include "app_cls_fsl_cmn.h"
#include "app_cmn_lowbase.h"

namespace fz = kr::test::fuzz;

namespace {

constexpr const char* kConfig = "/tmp/scanner/app/sys_config.conf";
constexpr const char* kMissing = "\x01missing";

const struct {
  const char* section;
  const char* key;
} kQueries[] = {
    {"system", "WifiIfName"},     {"system", "SigLvlStrong"}, {"system", "SigLvlInside"},
    {"system", "SigLvlWeak"},     {"eeprom", "HostName"},     {"MemoryTrace", "WFMD_MAIN_TRC"},
    {"WifiMonitorTime", "GAP"},   {"system", "Missing"},      {"", ""},
};

std::vector<fz::Bytes> seeds() {
  return {
      fz::bytesOf("[system]\nWifiIfName=wlan0\nSigLvlStrong=-60\nSigLvlInside = 0x10\nSigLvlWeak=\t-80 \n"
                  "; comment\n# another\n[eeprom]\nHostName=scanner-01\n[MemoryTrace]\nWFMD_MAIN_TRC=128\n"),
      fz::bytesOf("[WifiMonitorTime]\r\nGAP=+5\r\n[system]\r\nSigLvlStrong=-9223372036854775808\r\n"
                  "SigLvlInside=0x7fffffffffffffff\r\nSigLvlWeak=99999999999999999999\r\nWifiIfName=\r\n"),
      fz::bytesOf("[system]\nWifiIfName=first\n[system]\nWifiIfName=second\nSigLvlWeak=-0x50\n[]\n=\n[eeprom"),
      fz::bytesOf("[system]\nWifiIfName=" + std::string(5000, 'w') + "\nSigLvlStrong=-61\n"),
  };
}

// The documented number rule, written independently: decimal with an optional
// sign, or hex after "0x"; the whole text, in the range of a long.
bool wholeNumber(const std::string& s, long* out) {
  size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
  const bool hex = s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
  const std::string digits = s.substr(i + (hex ? 2 : 0));
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, hex ? 16 : 10);
  if (errno == ERANGE || *end != '\0') return false;
  *out = v;
  return true;
}

bool iniTarget(const fz::Bytes& in) {
  kr::test::writeFile(kr::test::sandboxRoot() / "tmp/scanner/app/sys_config.conf", std::string(in.begin(), in.end()));
  bool found = false;
  for (const auto& q : kQueries) {
    // The whole value (lines longer than 4096 characters never match).
    std::vector<char> whole(4200, '\x55');
    const unsigned long n =
        app_cmn_get_private_profile_string(q.section, q.key, kMissing, whole.data(), whole.size(), kConfig);
    EXPECT_LT(n, whole.size());
    if (n >= whole.size()) return found;
    EXPECT_EQ(whole[n], '\0');
    const std::string value(whole.data(), n);
    const bool present = value != kMissing;
    found = found || present;
    // Cut to every small buffer size, always terminated, nothing written past it
    // (the buffers are exactly that large: an overrun is a sanitizer report).
    for (unsigned long size : {1ul, 2ul, 7ul, 16ul}) {
      std::vector<char> buf(size, '\x55');
      const unsigned long m = app_cmn_get_private_profile_string(q.section, q.key, "dflt", buf.data(), size, kConfig);
      EXPECT_LT(m, size);
      if (m >= size) return found;
      EXPECT_EQ(buf[m], '\0');
      const std::string want = present ? value : std::string("dflt");
      EXPECT_EQ(std::string(buf.data(), m), want.substr(0, size - 1));
    }
    long number = 0;
    const bool isNumber = present && !value.empty() && wholeNumber(value, &number);
    EXPECT_EQ(app_cmn_get_private_profile_int(q.section, q.key, -12345, kConfig), isNumber ? number : -12345)
        << q.section << "/" << q.key << " = \"" << value << "\"";
  }
  EXPECT_EQ(app_cmn_get_private_profile_string("system", "WifiIfName", "x", nullptr, 8, kConfig), 0u);

  // The configuration values read through it.
  app_cls_fsl_cmn conf;
  for (unsigned long size : {1ul, 6ul, 33ul}) {
    std::vector<char> name(size, '\0');
    const long rc = conf.get_conf_wifi_if_name(name.data(), size);
    if (rc == 0) {
      EXPECT_LT(std::strlen(name.data()), size);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(name, std::vector<char>(size, '\0'));  // refused: left as it was
    }
  }
  long strong = 1, inside = 1, weak = 1;
  conf.get_conf_level_threshold(&strong, &inside, &weak);
  conf.get_conf_level_threshold(nullptr, nullptr, nullptr);
  return found;
}

}  // namespace

TEST(ScnIniFuzz, SeedsReadAsWritten) {
  const std::vector<fz::Bytes> s = seeds();
  ASSERT_TRUE(iniTarget(s[0]));
  char out[64];
  EXPECT_EQ(app_cmn_get_private_profile_string("eeprom", "HostName", "", out, sizeof out, kConfig), 10u);
  EXPECT_STREQ(out, "scanner-01");
  EXPECT_EQ(app_cmn_get_private_profile_int("system", "SigLvlInside", 0, kConfig), 16);
  ASSERT_TRUE(iniTarget(s[1]));
  EXPECT_EQ(app_cmn_get_private_profile_int("system", "SigLvlStrong", 0, kConfig), LONG_MIN);
  EXPECT_EQ(app_cmn_get_private_profile_int("system", "SigLvlWeak", 7, kConfig), 7);  // out of range
  for (size_t i = 2; i < s.size(); ++i) EXPECT_TRUE(iniTarget(s[i]));
}

TEST(ScnIniFuzz, MutatedFilesNeverCrashTheReader) {
  fz::Mutator m;
  m.tokens = {"[", "]", "[system]", "[eeprom]", "=", "\n", "\r\n", ";", "#", " ", "\t", "0x", "-", "+",
              "WifiIfName", "SigLvlStrong", "HostName", "9223372036854775807", "9223372036854775808",
              std::string(4097, 'z'), std::string(1, '\0')};
  m.maxSize = 64 * 1024;
  fz::FuzzOptions o;
  o.minRuns = 100;
  const fz::FuzzStats st = fz::runFuzz(seeds(), m, iniTarget, o);
  EXPECT_GT(st.accepted, 0u);
  EXPECT_LT(st.accepted, st.runs);
}
