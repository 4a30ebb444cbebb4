// The worker thread under the Secret Service backend: runs one job at a time
// with a private GLib main context pushed as the thread's default, so D-Bus
// replies and proxy signals of libsecret are dispatched there and never on
// the caller's (or Qt's) main context.
//
// run() waits at most `timeout` for its job. On time-out it cancels the job's
// GCancellable and returns TimedOut at once; the job keeps running until it
// notices, so a job must own (share) everything it writes. Jobs that wait
// behind a late one count that wait against their own time-out.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "KrKeychain.h"

namespace kr::keychain {

class KrKeychainWorker {
 public:
  using Job = std::function<KcStatus(GCancellable*)>;

  KrKeychainWorker();
  // Cancels the running job, drops waiting ones and joins the thread.
  ~KrKeychainWorker();
  KrKeychainWorker(const KrKeychainWorker&) = delete;
  KrKeychainWorker& operator=(const KrKeychainWorker&) = delete;

  KcStatus run(Job job, std::chrono::milliseconds timeout);

 private:
  struct Task {
    Job job;
    GCancellable* cancellable = nullptr;
    bool done = false;
    KcStatus status = KcStatus::Failed;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Task>> queue_;
  std::shared_ptr<Task> current_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kr::keychain
