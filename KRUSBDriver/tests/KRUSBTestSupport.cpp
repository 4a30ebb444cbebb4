#include "KRUSBTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "KrFakeScanController.h"
#include "KrTestProcess.h"

namespace kr::test {

void KRUSBMainLoop::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

size_t KRUSBMainLoop::drain() {
  size_t n = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return n;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++n;
  }
}

bool KRUSBMainLoop::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        drain();
        return pred();
      },
      timeout);
}

std::vector<std::pair<bool, KRUSBDriver*>> deviceChanges(const KrFakeScanController& controller) {
  std::vector<std::pair<bool, KRUSBDriver*>> out;
  for (const auto& c : controller.callsOf("deviceChange"))
    out.emplace_back(c.args.at(0).toBool(), reinterpret_cast<KRUSBDriver*>(c.args.at(1).value<quintptr>()));
  return out;
}

bool fileLockFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace kr::test
