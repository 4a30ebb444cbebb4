#include "KRNotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QThread>

#include <algorithm>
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
  using List = std::vector<std::shared_ptr<Observer>>;
  std::mutex mutex;
  // Replaced whole on every change, so a post walks a snapshot without copying it.
  std::shared_ptr<const List> observers = std::make_shared<const List>();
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
  auto list = std::make_shared<Impl::List>(*d_->observers);
  list->push_back(std::move(o));
  d_->observers = std::move(list);
  return d_->next - 1;
}

void KRNotificationCenter::removeObserver(KRObserverToken token) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  auto list = std::make_shared<Impl::List>(*d_->observers);
  for (auto it = list->begin(); it != list->end(); ++it) {
    if ((*it)->token == token) {
      (*it)->alive = false;
      list->erase(it);
      d_->observers = std::move(list);
      return;
    }
  }
}

void KRNotificationCenter::postNotification(const KRNotification& n) {
  std::shared_ptr<const Impl::List> snapshot;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    snapshot = d_->observers;
  }
  for (const auto& o : *snapshot)
    if ((o->name.isEmpty() || o->name == n.name) && (!o->object || o->object == n.object) && o->alive)
      o->handler(n);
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

// Handed-over requests one turn takes at most, so that a flood from worker
// threads never keeps the main loop from its other events.
constexpr size_t kMaxRequestsPerTurn = 512;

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
  // Requests handed over by other threads: a multi-producer, single-consumer
  // linked queue. A sender only swaps `inHead` and links its node, so it never
  // waits for the main thread or for another sender; the order of the swaps
  // is the order of arrival.
  struct Node {
    Handed h;
    std::atomic<Node*> next{nullptr};
  };
  Node stub;
  std::atomic<Node*> inHead{&stub};  // newest; senders
  Node* inTail = &stub;              // oldest; main thread
  std::atomic<size_t> handedCount{0};
  std::atomic<bool> turnScheduled{false};
  std::atomic<bool> idleTurnScheduled{false};
  std::atomic<KRNotificationQueueEvents*> events{nullptr};
  std::mutex eventsMutex;  // only while the receiver object is made

  // Main thread only.
  //
  // A round takes what had been handed over when it began, in slices of at
  // most kMaxRequestsPerTurn per turn. What a round queues is posted only once
  // the round is complete, so everything handed over before the loop came
  // round is folded together however long the flood; what earlier rounds
  // queued is posted meanwhile, at most kMaxRequestsPerTurn per turn.
  struct Waiting {
    KRNotification n;
    uint64_t round;  // the round that queued it
  };
  std::deque<Waiting> pending;  // as soon as possible
  std::deque<Waiting> idle;     // when idle
  QHash<CoalesceKey, int> pendingKeys;  // (name, object) of everything in `pending` and `idle`
  uint64_t round = 0;    // the round being taken, or the last one taken
  size_t roundLeft = 0;  // requests the round being taken has still to take; 0: no round
  int collecting = 0;    // depth of turns taking requests; a taking turn posts them itself

  void pushHanded(Node* n) {
    n->next.store(nullptr, std::memory_order_relaxed);
    Node* prev = inHead.exchange(n, std::memory_order_acq_rel);
    prev->next.store(n, std::memory_order_release);
  }
  // The oldest handed-over request, or null when none is complete yet.
  Node* popHanded() {
    Node* t = inTail;
    Node* next = t->next.load(std::memory_order_acquire);
    if (t == &stub) {
      if (!next) return nullptr;
      inTail = next;
      t = next;
      next = next->next.load(std::memory_order_acquire);
    }
    if (next) {
      inTail = next;
      return t;
    }
    if (t != inHead.load(std::memory_order_acquire)) return nullptr;  // a sender is linking its node
    pushHanded(&stub);
    next = t->next.load(std::memory_order_acquire);
    if (next) {
      inTail = next;
      return t;
    }
    return nullptr;
  }
  // True while something was handed over that popHanded has not returned.
  bool handedWaiting() const { return inHead.load(std::memory_order_acquire) != inTail; }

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
      if (matches(p.n, n, mask)) return true;
    for (const auto& p : idle)
      if (matches(p.n, n, mask)) return true;
    return false;
  }
  void removeMatching(const KRNotification& n, unsigned mask) {
    mask &= KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;
    if (mask == 0 || !waitingMatch(n, mask)) return;
    for (auto* list : {&pending, &idle}) {
      for (auto it = list->begin(); it != list->end();) {
        if (matches(it->n, n, mask)) {
          dropKey(it->n);
          it = list->erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  // The main thread's receiver of turn events, made on first use; null while
  // no application exists.
  KRNotificationQueueEvents* receiver(KRNotificationQueue* q) {
    if (KRNotificationQueueEvents* e = events.load(std::memory_order_acquire)) return e;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    std::lock_guard<std::mutex> lock(eventsMutex);
    if (KRNotificationQueueEvents* e = events.load(std::memory_order_acquire)) return e;
    auto* e = new KRNotificationQueueEvents(q);
    if (e->thread() != app->thread()) e->moveToThread(app->thread());
    events.store(e, std::memory_order_release);
    return e;
  }
  // Asks the main thread for a turn unless one is already asked for. False
  // when there is no application to ask.
  bool scheduleTurn(KRNotificationQueue* q, bool idleTurn) {
    // The receiver outlives the application; once that is gone nobody turns
    // the loop, and a post-now must not wait for it.
    if (!QCoreApplication::instance()) return false;
    KRNotificationQueueEvents* e = receiver(q);
    if (!e) return false;
    std::atomic<bool>& flag = idleTurn ? idleTurnScheduled : turnScheduled;
    if (!flag.exchange(true, std::memory_order_acq_rel))
      QCoreApplication::postEvent(e, new QEvent(idleTurn ? kIdleTurnEvent : kTurnEvent),
                                  idleTurn ? Qt::LowEventPriority : Qt::NormalEventPriority);
    return true;
  }

  bool postable(const Waiting& w) const { return roundLeft == 0 || w.round < round; }

  // Posts what waits in `list` (at most `max`, and only what waited at the
  // start), oldest first, stopping at what the round being taken queued unless
  // `all`. Each leaves the list (and its coalescing key) just before it is
  // posted, so an observer that runs a nested event loop leaves the rest
  // waiting, to be folded into and posted in order.
  void postWaiting(std::deque<Waiting>& list, size_t max, bool all = false) {
    for (size_t left = std::min(max, list.size()); left > 0 && !list.empty(); --left) {
      if (!all && !postable(list.front())) break;
      KRNotification n = std::move(list.front().n);
      list.pop_front();
      dropKey(n);
      KRNotificationCenter::defaultCenter().postNotification(n);
    }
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
      idle.push_back(Waiting{n, round});
      addKey(n);
      scheduleTurn(q, true);
    } else {
      pending.push_back(Waiting{n, round});
      addKey(n);
      if (collecting == 0) scheduleTurn(q, false);
    }
  }

  // One turn of the main loop: take the next slice of the round (starting a
  // round when none runs and something was handed over), in arrival order,
  // then post what earlier rounds queued. Observers may run nested event
  // loops: the round's state lives here, so a nested turn carries it on.
  void turn(KRNotificationQueue* q, bool idleTurn) {
    (idleTurn ? idleTurnScheduled : turnScheduled).store(false, std::memory_order_release);
    if (idleTurn) {
      if (roundLeft > 0 || !pending.empty()) {
        scheduleTurn(q, true);  // the ready notifications come first
        return;
      }
      postWaiting(idle, kMaxRequestsPerTurn);
      if (!idle.empty()) scheduleTurn(q, true);
      return;
    }
    ++collecting;
    if (roundLeft == 0) {
      if (const size_t handed = handedCount.load(std::memory_order_acquire)) {
        ++round;
        roundLeft = handed;
      }
    }
    for (size_t taken = 0; roundLeft > 0 && taken < kMaxRequestsPerTurn; ++taken) {
      Node* node = popHanded();
      if (!node) {  // a sender is still linking its node: it belongs to the next round
        roundLeft = 0;
        break;
      }
      --roundLeft;
      handedCount.fetch_sub(1, std::memory_order_relaxed);
      Handed h = std::move(node->h);
      delete node;
      if (h.request.postingStyle == KRPostNow) {
        // What arrived before it is delivered before it.
        postWaiting(pending, pending.size(), true);
        enqueueHere(q, h.request.notification, KRPostNow, h.request.coalesceMask);
      } else {
        enqueueHere(q, h.request.notification, h.request.postingStyle, h.request.coalesceMask);
      }
      if (h.waiter) h.waiter->finish();
    }
    --collecting;
    postWaiting(pending, kMaxRequestsPerTurn);
    // The rest of the round, what waits, what was handed over meanwhile (or a
    // sender still linking its node): in the next turn, after the loop's other
    // events.
    if (roundLeft > 0 || (!pending.empty() && postable(pending.front())) || handedWaiting())
      scheduleTurn(q, false);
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
  auto* node = new Impl::Node;
  node->h.request.notification = n;
  node->h.request.postingStyle = postingStyle;
  node->h.request.coalesceMask = coalesceMask;
  if (modes) node->h.request.modes = *modes;
  std::shared_ptr<Waiter> waiter;
  if (postingStyle == KRPostNow) waiter = node->h.waiter = std::make_shared<Waiter>();
  d_->handedCount.fetch_add(1, std::memory_order_relaxed);
  d_->pushHanded(node);
  const bool haveApp = d_->scheduleTurn(this, false);
  if (waiter && haveApp) {
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
  }
}

void KRNotificationQueue::_enqueueNotification(const KREnqueueRequest& request) {
  KRNotificationQueue& q = defaultQueue();
  q.d_->enqueueHere(&q, request.notification, request.postingStyle, request.coalesceMask);
}

size_t KRNotificationQueue::pendingCount() const { return d_->pending.size() + d_->idle.size(); }

size_t KRNotificationQueue::handedOverCount() const { return d_->handedCount.load(std::memory_order_relaxed); }
