/*
 * Forwards each sender call through a single atomic pointer to a table of functions, loading it
 * once per call so that the null test and the call use the same table even if another thread swaps
 * it meanwhile.
 */
#include "KRMonitorSend.h"

#include <atomic>

namespace {

// Constant-initialised: null before any constructor runs, so the bridge's
// installation at start-up cannot be lost.
std::atomic<const KRMonitorSenders*> gSenders{nullptr};

}  // namespace

// Stores only the pointer; the sequentially consistent store makes a table filled beforehand
// visible to any thread that loads it.
void KRMonitorSetSenders(const KRMonitorSenders* senders) { gSenders.store(senders); }

int SendNotificationQueueToMonitor(uint32_t code, int ignored) {
  const KRMonitorSenders* s = gSenders.load();
  return s ? s->queue(code, ignored) : -50;
}

int SendNotificationErrorCodeToMonitor(int errorCode, bool post) {
  const KRMonitorSenders* s = gSenders.load();
  return s ? s->errorCode(errorCode, post) : 0;
}

// `userInfo` is passed on unchecked, even when null.
int SendNotificationQueueToMonitorToUSerInfoValues(uint32_t code, int ignored, const KRDevValueMap* userInfo) {
  const KRMonitorSenders* s = gSenders.load();
  return s ? s->queueUserInfoValues(code, ignored, userInfo) : -50;
}

int SetPreview2Monitor(intptr_t handle, long size) {
  const KRMonitorSenders* s = gSenders.load();
  return s ? s->preview(handle, size) : 0;
}
