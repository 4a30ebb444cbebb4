// What KROCRProcess's watcher threads share with the object: each holds it
// alive, so the object may go first; the destructor sets `stop` and waits
// until `running` is 0.
#pragma once

#include <condition_variable>
#include <mutex>

struct KROCRWatchState {
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  int running = 0;  // watcher threads that may still use the object
};
