// The manager's notification centre and the main thread's notification queue,
// over Qt's event loop.
//
// KRNotificationCenter::defaultCenter() delivers a posted notification
// synchronously, on the posting thread, to every observer whose name and
// object filters match, in the order they were added. An observer is a plain
// callable; the token from addObserver removes it (an observer removed while a
// post runs is not called after its removal).
//
// KRNotificationQueue::defaultQueue() is the main thread's queue (the thread
// of the QCoreApplication). On the main thread a notification is enqueued
// directly; from any other thread the request is handed to the main thread in
// arrival order, and only the post-now style waits for it. A notification
// enqueued "as soon as possible" is posted on the default centre when the
// event loop next comes round, "when idle" after the ready events. With a
// coalescing mask, a notification matching one that still waits (by name, by
// object, or both) is dropped and the waiting one is kept; everything handed
// over before the loop came round is coalesced together, however many. So
// that a flood never keeps the loop from its other events, a turn takes at
// most 512 handed-over requests and posts at most 512 notifications; a longer
// batch goes on in the next turns and its notifications wait (and fold) until
// it is all taken. An observer may run a nested event loop (a modal alert):
// what still waits stays queued and is posted in order from there.
// Without a QCoreApplication, requests wait until one exists and something is
// enqueued on it; post-now then does not wait, and a post-now still waiting
// when the application is destroyed returns. Nothing here throws.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct KRNotification {
  QString name;
  const void* object = nullptr;            // the sender; compared by identity only
  std::optional<QVariantMap> userInfo;     // empty optional: no user information
};

using KRObserverToken = uint64_t;

class KRNotificationCenter {
 public:
  using Handler = std::function<void(const KRNotification&)>;

  static KRNotificationCenter& defaultCenter();

  KRNotificationCenter();
  ~KRNotificationCenter();
  KRNotificationCenter(const KRNotificationCenter&) = delete;
  KRNotificationCenter& operator=(const KRNotificationCenter&) = delete;

  // `name` empty: every name; `object` null: every sender. Returns a token (never 0).
  KRObserverToken addObserver(const QString& name, const void* object, Handler handler);
  void removeObserver(KRObserverToken token);

  // Calls the matching observers on the calling thread before returning.
  void postNotification(const KRNotification& notification);
  void postNotificationName(const QString& name, const void* object,
                            std::optional<QVariantMap> userInfo = std::nullopt);

 private:
  struct Impl;
  Impl* d_;
};

// Posting styles and coalescing masks (the values callers pass as numbers).
enum KRPostingStyle : unsigned { KRPostWhenIdle = 1, KRPostASAP = 2, KRPostNow = 3 };
enum KRNotificationCoalescing : unsigned {
  KRNotificationNoCoalescing = 0,
  KRNotificationCoalescingOnName = 1,
  KRNotificationCoalescingOnSender = 2,
};

// An enqueue request handed from another thread to the main thread.
struct KREnqueueRequest {
  KRNotification notification;
  unsigned postingStyle = KRPostASAP;
  unsigned coalesceMask = KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;
  std::optional<QStringList> modes;  // present only when modes were given; Qt has no run-loop modes
};

class KRNotificationQueue {
 public:
  // The main thread's queue; it posts on KRNotificationCenter::defaultCenter().
  static KRNotificationQueue& defaultQueue();

  KRNotificationQueue(const KRNotificationQueue&) = delete;
  KRNotificationQueue& operator=(const KRNotificationQueue&) = delete;

  // The standard enqueue. On the main thread it coalesces and queues (or, for
  // post-now, posts at once); from another thread it behaves as
  // enqueueNotificationOnMainThread.
  void enqueueNotification(const KRNotification& n, unsigned postingStyle, unsigned coalesceMask,
                           const QStringList* modes = nullptr);

  // Coalescing on name and sender, no modes.
  void enqueueNotificationOnMainThread(const KRNotification& n, unsigned postingStyle);
  // No coalescing, no modes.
  void enqueueNotificationOnMainThreadNoCoalescing(const KRNotification& n, unsigned postingStyle);
  // On the main thread the standard enqueue; elsewhere the request is handed
  // to the main thread without waiting, except for post-now, which waits
  // until the notification has been posted.
  void enqueueNotificationOnMainThread(const KRNotification& n, unsigned postingStyle, unsigned coalesceMask,
                                       const QStringList* modes);
  // Runs on the main thread: the standard enqueue of a handed-over request on defaultQueue().
  static void _enqueueNotification(const KREnqueueRequest& request);

  // Notifications waiting on the main thread (main thread only).
  size_t pendingCount() const;
  // Requests handed over by other threads that the main thread has not taken yet.
  size_t handedOverCount() const;

 private:
  KRNotificationQueue();
  ~KRNotificationQueue() = default;
  friend class KRNotificationQueueEvents;
  struct Impl;
  Impl* d_;
};
