#include "KRLogTestUtil.h"

#include "KrBundleCore.h"
#include "KrTestSandbox.h"

namespace krlogtest {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<std::vector<uint8_t>> walkAll(const uint8_t* base) {
  std::vector<std::vector<uint8_t>> out;
  kr::log::forEachRecord(base, [&](const uint8_t* r, uint16_t, uint16_t) { out.push_back(kr::log::copyRecord(base, r)); });
  return out;
}

void writeSupportToolPlist(const std::string& dictBody) {
  kr::test::writeFile(kr::log::supportToolPlistPath(),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody +
                          "</dict>\n</plist>\n");
}

namespace {
void captureConsole(const std::string& text, void* ctx) { *static_cast<std::string*>(ctx) += text; }
}  // namespace

void KRLogFixture::SetUp() {
  // Each test gets its own root below the sandbox, so tests sharing one
  // process (the test binary run by hand) see no folders of earlier tests.
  savedRoot_ = kr::folders::root();
  setenv("KR_ROOT", kr::test::freshDir("root").c_str(), 1);
  kr::clock::install(&clock_);
  dwTrcOnOffFlg = kKRTraceSwitchDefault;
  uiEvtLogMax = 2048;
  strTrcOutTo = 1;
  LANG_ID = 11;
  kr::log::resetEventState();
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  sysLogPath_ = (kr::test::freshDir("syslog") / "syslog.txt").string();
  kr::log::setSysLogFile(sysLogPath_);
  kr::log::setConsoleSink(&captureConsole, &console_);
  if (initLog_) {
    InitLog();
    ASSERT_NE(ring(), nullptr);
  }
}

void KRLogFixture::TearDown() {
  if (ring()) TerminateLog();
  kr::log::setConsoleSink(nullptr, nullptr);
  kr::log::setSysLogFile("");
  kr::clock::install(nullptr);
  setenv("KR_ROOT", savedRoot_.c_str(), 1);
}

std::string KRLogFixture::sysLogText() const { return kr::test::readFile(sysLogPath_); }

std::vector<std::string> KRLogFixture::sysLogLines() const {
  std::vector<std::string> lines;
  std::string all = sysLogText();
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    if (nl == std::string::npos) nl = all.size();
    lines.push_back(all.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace krlogtest
