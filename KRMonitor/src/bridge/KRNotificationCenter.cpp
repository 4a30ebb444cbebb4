#include "KRNotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// ---------------------------------------------------------------------------
// Centre

struct KRNotificationCenter::Impl {
  struct Observer {
    KRObserverToken token;
    QString name;
    const void* object;
    Handler handler;
    std::atomic<bool> alive{true};
  };
  std::mutex mutex;
  std::vector<std::shared_ptr<Observer>> observers;
  KRObserverToken next = 1;
};

KRNotificationCenter& KRNotificationCenter::defaultCenter() {
  // Never destroyed: worker threads may still post while the process exits.
  static KRNotificationCenter* center = new KRNotificationCenter;
  return *center;
}

KRNotificationCenter::KRNotificationCenter() : d_(new Impl) {}
KRNotificationCenter::~KRNotificationCenter() { delete d_; }

KRObserverToken KRNotificationCenter::addObserver(const QString& name, const void* object, Handler handler) {
  auto o = std::make_shared<Impl::Observer>();
  o->name = name;
  o->object = object;
  o->handler = std::move(handler);
  std::lock_guard<std::mutex> lock(d_->mutex);
  o->token = d_->next++;
  d_->observers.push_back(o);
  return o->token;
}

void KRNotificationCenter::removeObserver(KRObserverToken token) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  for (auto it = d_->observers.begin(); it != d_->observers.end(); ++it) {
    if ((*it)->token == token) {
      (*it)->alive = false;
      d_->observers.erase(it);
      return;
    }
  }
}

void KRNotificationCenter::postNotification(const KRNotification& n) {
  std::vector<std::shared_ptr<Impl::Observer>> matching;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    for (const auto& o : d_->observers)
      if ((o->name.isEmpty() || o->name == n.name) && (!o->object || o->object == n.object)) matching.push_back(o);
  }
  for (const auto& o : matching)
    if (o->alive) o->handler(n);
}

void KRNotificationCenter::postNotificationName(const QString& name, const void* object,
                                                std::optional<QVariantMap> userInfo) {
  postNotification(KRNotification{name, object, std::move(userInfo)});
}

// ---------------------------------------------------------------------------
// Queue

namespace {

const QEvent::Type kTurnEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kIdleTurnEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// A post-now request's wait for the main thread.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void finish() {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_all();
  }
};

struct Handed {
  KREnqueueRequest request;
  std::shared_ptr<Waiter> waiter;
};

using CoalesceKey = QPair<QString, quintptr>;

}  // namespace

// Receives the queue's turn events on the main thread.
class KRNotificationQueueEvents : public QObject {
 public:
  explicit KRNotificationQueueEvents(KRNotificationQueue* q) : q_(q) {}
  bool event(QEvent* e) override;

 private:
  KRNotificationQueue* q_;
};

struct KRNotificationQueue::Impl {
  // Shared with other threads, under `mutex`.
  mutable std::mutex mutex;
  std::deque<Handed> handed;
  bool turnScheduled = false;
  bool idleTurnScheduled = false;
  KRNotificationQueueEvents* events = nullptr;

  // Main thread only.
  std::deque<KRNotification> pending;  // as soon as possible
  std::deque<KRNotification> idle;     // when idle
  QHash<CoalesceKey, int> pendingKeys;  // (name, object) of everything in `pending` and `idle`
  bool collecting = false;  // a turn takes handed-over requests; it posts them itself

  static CoalesceKey key(const KRNotification& n) {
    return CoalesceKey(n.name, reinterpret_cast<quintptr>(n.object));
  }
  void addKey(const KRNotification& n) { ++pendingKeys[key(n)]; }
  void dropKey(const KRNotification& n) {
    auto it = pendingKeys.find(key(n));
    if (it != pendingKeys.end() && --it.value() <= 0) pendingKeys.erase(it);
  }
  static bool matches(const KRNotification& a, const KRNotification& b, unsigned mask) {
    return (!(mask & KRNotificationCoalescingOnName) || a.name == b.name) &&
           (!(mask & KRNotificationCoalescingOnSender) || a.object == b.object);
  }
  bool waitingMatch(const KRNotification& n, unsigned mask) const {
    mask &= KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;
    if (mask == 0) return false;
    if (mask == (KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender)) return pendingKeys.contains(key(n));
    for (const auto& p : pending)
      if (matches(p, n, mask)) return true;
    for (const auto& p : idle)
      if (matches(p, n, mask)) return true;
    return false;
  }
  void removeMatching(const KRNotification& n, unsigned mask) {
    mask &= KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;
    if (mask == 0 || !waitingMatch(n, mask)) return;
    for (auto* list : {&pending, &idle}) {
      for (auto it = list->begin(); it != list->end();) {
        if (matches(*it, n, mask)) {
          dropKey(*it);
          it = list->erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  // Asks the main thread for a turn (caller holds `mutex`). False when no
  // application exists yet.
  bool needTurnLocked(bool idleTurn, KRNotificationQueue* q, bool* post) {
    *post = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (!events) {
      events = new KRNotificationQueueEvents(q);
      if (events->thread() != app->thread()) events->moveToThread(app->thread());
    }
    bool& flag = idleTurn ? idleTurnScheduled : turnScheduled;
    if (!flag) {
      flag = true;
      *post = true;
    }
    return true;
  }
  void postTurn(bool idleTurn) {
    QCoreApplication::postEvent(events, new QEvent(idleTurn ? kIdleTurnEvent : kTurnEvent),
                                idleTurn ? Qt::LowEventPriority : Qt::NormalEventPriority);
  }
  void scheduleTurn(KRNotificationQueue* q, bool idleTurn) {
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      needTurnLocked(idleTurn, q, &post);
    }
    if (post) postTurn(idleTurn);
  }

  void postAll(std::deque<KRNotification>& list) {
    std::deque<KRNotification> batch;
    batch.swap(list);
    for (const auto& n : batch) dropKey(n);
    for (const auto& n : batch) KRNotificationCenter::defaultCenter().postNotification(n);
  }

  // The main thread's standard enqueue.
  void enqueueHere(KRNotificationQueue* q, const KRNotification& n, unsigned style, unsigned mask) {
    if (style == KRPostNow) {
      removeMatching(n, mask);
      KRNotificationCenter::defaultCenter().postNotification(n);
      return;
    }
    if (waitingMatch(n, mask)) return;  // folded into the one that waits
    if (style == KRPostWhenIdle) {
      idle.push_back(n);
      addKey(n);
      scheduleTurn(q, true);
    } else {
      pending.push_back(n);
      addKey(n);
      if (!collecting) scheduleTurn(q, false);
    }
  }

  // One turn of the main loop: take what other threads handed over, in
  // arrival order, then post what waits.
  void turn(KRNotificationQueue* q, bool idleTurn) {
    std::deque<Handed> batch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      batch.swap(handed);
      (idleTurn ? idleTurnScheduled : turnScheduled) = false;
    }
    collecting = true;
    for (Handed& h : batch) {
      if (h.request.postingStyle == KRPostNow) {
        // What arrived before it is delivered before it.
        postAll(pending);
        enqueueHere(q, h.request.notification, KRPostNow, h.request.coalesceMask);
      } else {
        enqueueHere(q, h.request.notification, h.request.postingStyle, h.request.coalesceMask);
      }
      if (h.waiter) h.waiter->finish();
    }
    collecting = false;
    postAll(pending);
    if (idleTurn) postAll(idle);
  }
};

bool KRNotificationQueueEvents::event(QEvent* e) {
  if (e->type() != kTurnEvent && e->type() != kIdleTurnEvent) return QObject::event(e);
  q_->d_->turn(q_, e->type() == kIdleTurnEvent);
  return true;
}

KRNotificationQueue::KRNotificationQueue() : d_(new Impl) {}

KRNotificationQueue& KRNotificationQueue::defaultQueue() {
  // Never destroyed: worker threads may still enqueue while the process exits.
  static KRNotificationQueue* queue = new KRNotificationQueue;
  return *queue;
}

void KRNotificationQueue::enqueueNotification(const KRNotification& n, unsigned postingStyle, unsigned coalesceMask,
                                              const QStringList* modes) {
  if (onMainThread()) {
    d_->enqueueHere(this, n, postingStyle, coalesceMask);
    return;
  }
  enqueueNotificationOnMainThread(n, postingStyle, coalesceMask, modes);
}

void KRNotificationQueue::enqueueNotificationOnMainThread(const KRNotification& n, unsigned postingStyle) {
  enqueueNotificationOnMainThread(n, postingStyle, KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender,
                                  nullptr);
}

void KRNotificationQueue::enqueueNotificationOnMainThreadNoCoalescing(const KRNotification& n,
                                                                      unsigned postingStyle) {
  enqueueNotificationOnMainThread(n, postingStyle, KRNotificationNoCoalescing, nullptr);
}

void KRNotificationQueue::enqueueNotificationOnMainThread(const KRNotification& n, unsigned postingStyle,
                                                          unsigned coalesceMask, const QStringList* modes) {
  if (onMainThread()) {
    d_->enqueueHere(this, n, postingStyle, coalesceMask);
    return;
  }
  Handed h;
  h.request.notification = n;
  h.request.postingStyle = postingStyle;
  h.request.coalesceMask = coalesceMask;
  if (modes) h.request.modes = *modes;
  const bool wait = postingStyle == KRPostNow;
  if (wait) h.waiter = std::make_shared<Waiter>();
  std::shared_ptr<Waiter> waiter = h.waiter;
  bool post = false;
  bool haveApp = false;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->handed.push_back(std::move(h));
    haveApp = d_->needTurnLocked(false, this, &post);
  }
  if (post) d_->postTurn(false);
  if (wait && haveApp) {
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
  }
}

void KRNotificationQueue::_enqueueNotification(const KREnqueueRequest& request) {
  KRNotificationQueue& q = defaultQueue();
  q.d_->enqueueHere(&q, request.notification, request.postingStyle, request.coalesceMask);
}

size_t KRNotificationQueue::pendingCount() const { return d_->pending.size() + d_->idle.size(); }

size_t KRNotificationQueue::handedOverCount() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->handed.size();
}
