// The null power source and the choice of the default source.
#include "KrPower.h"

#include <mutex>

#include "KrPowerLogind.h"

namespace kr::power {

namespace {

class NullPowerSource final : public KrPowerSource {
 public:
  bool start(KrPowerListener*) override { return true; }
  void stop() override {}
  int allowPowerChange(intptr_t) override { return kKrPowerReplyFailed; }
  int cancelPowerChange(intptr_t) override { return kKrPowerReplyFailed; }
  void setSleepBlocked(bool) override {}
};

std::mutex& defaultMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<KrPowerSource>& installed() {
  static std::shared_ptr<KrPowerSource> source;
  return source;
}

}  // namespace

std::shared_ptr<KrPowerSource> makeNullPowerSource() { return std::make_shared<NullPowerSource>(); }

std::shared_ptr<KrPowerSource> defaultPowerSource() {
  std::lock_guard<std::mutex> lock(defaultMutex());
  if (installed()) return installed();
  // A fresh source each time: it belongs to the thread that starts it.
  if (auto logind = makeLogindPowerSource()) return logind;
  return makeNullPowerSource();
}

void setDefaultPowerSource(std::shared_ptr<KrPowerSource> source) {
  std::lock_guard<std::mutex> lock(defaultMutex());
  installed() = std::move(source);
}

}  // namespace kr::power
