/*
 * Hands jobs from calling threads to one worker thread through a queue guarded by mutex_. run()
 * queues a task and sleeps on finished_, while loop() takes tasks in arrival order, runs each with
 * the mutex released, and publishes its status and done flag before waking the waiters. The worker
 * gives up a task's cancellable only under the mutex.
 */
#include "KrKeychainWorker.h"

namespace kr::keychain {

KrKeychainWorker::KrKeychainWorker() : thread_([this] { loop(); }) {}

KrKeychainWorker::~KrKeychainWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (current_) g_cancellable_cancel(current_->cancellable);
    for (auto& t : queue_) {
      g_object_unref(t->cancellable);
    }
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

KcStatus KrKeychainWorker::run(Job job, std::chrono::milliseconds timeout) {
  auto task = std::make_shared<Task>();
  task->job = std::move(job);
  task->cancellable = g_cancellable_new();
  // The deadline is fixed before the mutex is taken, so time spent waiting for the lock or in the
  // queue counts too.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) {
    g_object_unref(task->cancellable);
    return KcStatus::Failed;
  }
  queue_.push_back(task);
  wake_.notify_all();
  if (finished_.wait_until(lock, deadline, [&] { return task->done; })) return task->status;
  // Too late: a job still waiting is dropped, a running one is cancelled.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (*it == task) {
      queue_.erase(it);
      g_object_unref(task->cancellable);
      return KcStatus::TimedOut;
    }
  }
  g_cancellable_cancel(task->cancellable);
  return KcStatus::TimedOut;
}

void KrKeychainWorker::loop() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    current_ = queue_.front();
    queue_.pop_front();
    // This second reference keeps the task alive after current_ is reset, even when its caller has
    // given up.
    std::shared_ptr<Task> task = current_;
    // Jobs run unlocked so that callers can still queue, time out and cancel meanwhile.
    lock.unlock();
    const KcStatus status = task->job(task->cancellable);
    // Dispatch what the job left on the private context (late replies, proxy signals).
    while (g_main_context_iteration(context, FALSE)) {
    }
    lock.lock();
    task->job = nullptr;  // the job's captures go here, on the worker
    task->status = status;
    task->done = true;
    current_.reset();
    g_object_unref(task->cancellable);
    task->cancellable = nullptr;
    finished_.notify_all();
  }
  lock.unlock();
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace kr::keychain
