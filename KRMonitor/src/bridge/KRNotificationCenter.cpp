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

// A post-now request's wait for the main thread (guarded by the queue's waitMutex).
struct Waiter {
  bool done = false;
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

  // Post-now senders wait here until their notification is posted or the
  // application is gone.
  std::mutex waitMutex;
  std::condition_variable waitCv;
  uint64_t appsGone = 0;  // applications that went with a turn still asked for

  void finish(Waiter& w) {
    std::lock_guard<std::mutex> lock(waitMutex);
    w.done = true;
    waitCv.notify_all();
  }

  // A turn asked of the main loop. Deleted without running (the application
  // went with it still queued), it is no longer asked for, and post-now
  // senders stop waiting.
  struct TurnEvent : QEvent {
    TurnEvent(Impl* d, bool idleTurn) : QEvent(idleTurn ? kIdleTurnEvent : kTurnEvent), d(d) {}
    ~TurnEvent() override {
      if (!ran) d->turnDropped(type() == kIdleTurnEvent);
    }
    Impl* d;
    bool ran = false;
  };
  void turnDropped(bool idleTurn) {
    (idleTurn ? idleTurnScheduled : turnScheduled).store(false, std::memory_order_release);
    if (QCoreApplication::instance()) return;
    std::lock_guard<std::mutex> lock(waitMutex);
    ++appsGone;
    waitCv.notify_all();
  }

  // Main thread only.
  //
  // A round takes what had been handed over when it began, in slices of at
  // most kMaxRequestsPerTurn per turn. What a round queues is posted only once
  // the round is complete, so everything handed over before the loop came
  // round is folded together however long the flood; what earlier rounds
  // queued is posted meanwhile, at most kMaxRequestsPerTurn per turn.
  struct Waiting {
    KRNotification n;
    uint64_t round;                  // the round that queued it
    bool now = false;                // a worker's post-now, or queued before one: posted without the round
    std::shared_ptr<Waiter> waiter;  // a worker's post-now: its sender waits until it is posted
  };
  std::deque<Waiting> pending;  // as soon as possible
  std::deque<Waiting> idle;     // when idle
  QHash<CoalesceKey, int> pendingKeys;  // (name, object) of everything in `pending` and `idle`
  uint64_t round = 0;    // the round being taken, or the last one taken
  size_t roundLeft = 0;  // requests the round being taken has still to take; 0: no round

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
  // A worker's post-now is never removed: its sender waits for it.
  void removeMatching(const KRNotification& n, unsigned mask, bool idleOnly = false) {
    mask &= KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;
    if (mask == 0 || !waitingMatch(n, mask)) return;
    for (auto* list : {&pending, &idle}) {
      if (idleOnly && list == &pending) continue;
      for (auto it = list->begin(); it != list->end();) {
        if (!it->waiter && matches(it->n, n, mask)) {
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
      QCoreApplication::postEvent(e, new TurnEvent(this, idleTurn),
                                  idleTurn ? Qt::LowEventPriority : Qt::NormalEventPriority);
    return true;
  }

  bool postable(const Waiting& w) const { return w.now || roundLeft == 0 || w.round < round; }

  // Posts what waits in `list` (`idle` or not; at most `max`, and only what
  // waited at the start), oldest first, stopping at what the round being taken
  // queued. Each leaves the list (and its coalescing key) just before it is
  // posted, so an observer that runs a nested event loop leaves the rest
  // waiting, to be folded into and posted in order; a turn is asked for the
  // rest first, so that such a loop comes round to it.
  void postWaiting(KRNotificationQueue* q, std::deque<Waiting>& list, bool idleList, size_t max) {
    for (size_t left = std::min(max, list.size()); left > 0 && !list.empty(); --left) {
      if (!postable(list.front())) break;
      Waiting w = std::move(list.front());
      list.pop_front();
      dropKey(w.n);
      if (!list.empty() && postable(list.front())) scheduleTurn(q, idleList);
      KRNotificationCenter::defaultCenter().postNotification(w.n);
      if (w.waiter) finish(*w.waiter);
    }
  }

  // The main thread's standard enqueue. `taken`: taken by a turn, which posts it itself.
  void enqueueHere(KRNotificationQueue* q, const KRNotification& n, unsigned style, unsigned mask,
                   bool taken = false) {
    if (style == KRPostNow) {
      removeMatching(n, mask);
      KRNotificationCenter::defaultCenter().postNotification(n);
      return;
    }
    if (waitingMatch(n, mask)) return;  // folded into the one that waits
    if (style == KRPostWhenIdle) {
      idle.push_back(Waiting{n, round, false, nullptr});
      addKey(n);
      scheduleTurn(q, true);
    } else {
      pending.push_back(Waiting{n, round, false, nullptr});
      addKey(n);
      if (!taken) scheduleTurn(q, false);
    }
  }

  // One turn of the main loop: take the next slice of the round (starting a
  // round when none runs and something was handed over), in arrival order,
  // then post what earlier rounds queued. Observers may run nested event
  // loops: the round's state lives here, so a nested turn carries it on.
  void turn(KRNotificationQueue* q, bool idleTurn) {
    // An exchange, not a store: a sender that still found the turn asked for
    // then had its request handed over before this turn looks for it.
    (idleTurn ? idleTurnScheduled : turnScheduled).exchange(false, std::memory_order_acq_rel);
    if (idleTurn) {
      if (roundLeft > 0 || !pending.empty()) {
        scheduleTurn(q, true);  // the ready notifications come first
        return;
      }
      postWaiting(q, idle, true, kMaxRequestsPerTurn);
      if (!idle.empty()) scheduleTurn(q, true);
      return;
    }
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
        // Posted at once, after what arrived before it and before what comes
        // after. It waits in `pending` meanwhile, so that the nested loop of an
        // observer of what comes before it posts it too: its sender may be what
        // that observer waits for.
        removeMatching(h.request.notification, h.request.coalesceMask, true);
        for (Waiting& w : pending) w.now = true;
        addKey(h.request.notification);
        pending.push_back(Waiting{std::move(h.request.notification), round, true, std::move(h.waiter)});
        postWaiting(q, pending, false, pending.size());
      } else {
        enqueueHere(q, h.request.notification, h.request.postingStyle, h.request.coalesceMask, true);
      }
    }
    postWaiting(q, pending, false, kMaxRequestsPerTurn);
    // The rest of the round, what waits, what was handed over meanwhile (or a
    // sender still linking its node): in the next turn, after the loop's other
    // events.
    if (roundLeft > 0 || (!pending.empty() && postable(pending.front())) || handedWaiting())
      scheduleTurn(q, false);
  }
};

bool KRNotificationQueueEvents::event(QEvent* e) {
  if (e->type() != kTurnEvent && e->type() != kIdleTurnEvent) return QObject::event(e);
  static_cast<KRNotificationQueue::Impl::TurnEvent*>(e)->ran = true;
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
  uint64_t gone = 0;
  if (postingStyle == KRPostNow) {
    waiter = node->h.waiter = std::make_shared<Waiter>();
    std::lock_guard<std::mutex> lock(d_->waitMutex);
    gone = d_->appsGone;
  }
  d_->handedCount.fetch_add(1, std::memory_order_relaxed);
  d_->pushHanded(node);
  // The application may go while the turn is asked for: its turn then goes
  // with it (and ends the wait), or was asked for after it went (seen here).
  const bool haveApp = d_->scheduleTurn(this, false) && QCoreApplication::instance();
  if (!waiter || !haveApp) return;
  std::unique_lock<std::mutex> lock(d_->waitMutex);
  d_->waitCv.wait(lock, [&] { return waiter->done || d_->appsGone != gone; });
}

void KRNotificationQueue::_enqueueNotification(const KREnqueueRequest& request) {
  KRNotificationQueue& q = defaultQueue();
  q.d_->enqueueHere(&q, request.notification, request.postingStyle, request.coalesceMask);
}

size_t KRNotificationQueue::pendingCount() const { return d_->pending.size() + d_->idle.size(); }

size_t KRNotificationQueue::handedOverCount() const { return d_->handedCount.load(std::memory_order_relaxed); }
