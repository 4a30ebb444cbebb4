// The main thread's timer service over QTimer (KRRunLoopTimers.h).
//
// Each timer is an entry in a table under a lock plus a QTimer owned by the
// service's context object on the main thread. The entry decides: a timer
// fires only while its entry is valid, so invalidate() takes effect at once
// from any thread, and the QTimer is only the clock. Calls from other threads
// reach the QTimers through queued calls on the context object; those calls
// are dropped with it when the service goes.
#include "KRRunLoopTimers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

class KRMainRunLoopTimers final : public KRRunLoopTimers {
 public:
  KRMainRunLoopTimers() {
    // The service belongs to the application's thread even when the first
    // use happens elsewhere.
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != context_.thread())
      context_.moveToThread(app->thread());
  }
  ~KRMainRunLoopTimers() override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    // The QTimers are children of the context object and go with it.
  }

  TimerId schedule(double seconds, bool repeats, std::function<void()> fire) override {
    const TimerId id = nextId_.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.emplace(id, Entry{repeats, std::make_shared<std::function<void()>>(std::move(fire))});
    }
    // Whole milliseconds, at least one: a zero interval would fire at every turn of the loop.
    const double ms = std::isfinite(seconds) ? std::round(seconds * 1000.0) : 1.0;
    const int interval = ms < 1.0 ? 1 : ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
    onMainThread([this, id, repeats, interval] { startTimer(id, repeats, interval); });
    return id;
  }

  void invalidate(TimerId id) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (entries_.erase(id) == 0) return;
    }
    onMainThread([this, id] { stopTimer(id); });
  }

  bool isValid(TimerId id) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(id) != 0;
  }

  void post(std::function<void()> work) override {
    if (!work) return;
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
  }

 private:
  struct Entry {
    bool repeats = false;
    std::shared_ptr<std::function<void()>> fire;
  };

  bool onContextThread() const { return QThread::currentThread() == context_.thread(); }

  void onMainThread(std::function<void()> work) {
    if (onContextThread())
      work();
    else
      QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
  }

  // Main thread.
  void startTimer(TimerId id, bool repeats, int intervalMs) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (entries_.count(id) == 0) return;  // invalidated before it started
    }
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->setInterval(intervalMs);
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id] { fired(id); });
    qtimers_[id] = timer;
    timer->start();
  }

  void stopTimer(TimerId id) {
    auto it = qtimers_.find(id);
    if (it == qtimers_.end()) return;
    it->second->stop();
    // Possibly called from the timer's own timeout: deleted once it has returned.
    it->second->deleteLater();
    qtimers_.erase(it);
  }

  void fired(TimerId id) {
    std::shared_ptr<std::function<void()>> fire;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return;
      fire = it->second.fire;
      if (!it->second.repeats) entries_.erase(it);
    }
    if (!isValid(id)) stopTimer(id);
    if (fire && *fire) (*fire)();
  }

  mutable std::mutex mutex_;
  std::atomic<TimerId> nextId_{1};
  std::map<TimerId, Entry> entries_;
  // Main thread only.
  std::map<TimerId, QTimer*> qtimers_;
  QObject context_;
};

}  // namespace

std::unique_ptr<KRRunLoopTimers> KRMakeMainRunLoopTimers() { return std::make_unique<KRMainRunLoopTimers>(); }
