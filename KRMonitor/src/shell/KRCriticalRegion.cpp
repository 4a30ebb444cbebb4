#include "KRCriticalRegion.h"

#include <map>
#include <memory>
#include <mutex>

uint32_t gCriticalSectionRegist = 0;

namespace {

struct Registry {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<std::recursive_mutex>> regions;
  uint32_t next = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::shared_ptr<std::recursive_mutex> find(uint32_t region) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.regions.find(region);
  return it == r.regions.end() ? nullptr : it->second;
}

}  // namespace

uint32_t KRCreateCriticalRegion() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.next == 0) return 0;  // every handle of the process has been given out
  const uint32_t handle = r.next++;
  r.regions.emplace(handle, std::make_shared<std::recursive_mutex>());
  return handle;
}

int KREnterCriticalRegion(uint32_t region) {
  // The shared pointer keeps the mutex alive while this thread waits, even if
  // a faulty caller deletes the region meanwhile.
  std::shared_ptr<std::recursive_mutex> m = find(region);
  if (!m) return -50;
  m->lock();
  return 0;
}

int KRTryEnterCriticalRegion(uint32_t region) {
  std::shared_ptr<std::recursive_mutex> m = find(region);
  if (!m) return -50;
  return m->try_lock() ? 0 : 1;
}

int KRExitCriticalRegion(uint32_t region) {
  std::shared_ptr<std::recursive_mutex> m = find(region);
  if (!m) return -50;
  m->unlock();
  return 0;
}

int KRDeleteCriticalRegion(uint32_t region) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.regions.erase(region) == 1 ? 0 : -50;
}
