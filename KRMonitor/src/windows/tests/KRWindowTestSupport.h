// What the window and hub tests share: running the main thread's queue until
// what was posted has been delivered, watching what the default notification
// centre posts, and the recording partner plug-in with the views of its calls
// these tests ask for. Header only; the test links kr_delegate_test_support
// (the recording plug-in).
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "KRNotificationCenter.h"
#include "KRRecordingHub.h"

namespace kr::test {

// Runs the main thread's queue until what was posted has been delivered.
inline void pumpNotifications() {
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Records every notification name posted on the default centre while it lives.
class PostedNames {
 public:
  PostedNames()
      : token_(KRNotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const KRNotification& n) { names.append(n.name); })) {}
  ~PostedNames() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  PostedNames(const PostedNames&) = delete;
  PostedNames& operator=(const PostedNames&) = delete;
  QStringList names;

 private:
  KRObserverToken token_;
};

// Counts the notifications of one name posted on the default centre while it lives.
class PostedCount {
 public:
  explicit PostedCount(const QString& name)
      : token_(KRNotificationCenter::defaultCenter().addObserver(name, nullptr,
                                                                 [this](const KRNotification&) { ++count; })) {}
  ~PostedCount() { KRNotificationCenter::defaultCenter().removeObserver(token_); }
  PostedCount(const PostedCount&) = delete;
  PostedCount& operator=(const PostedCount&) = delete;
  int count = 0;

 private:
  KRObserverToken token_;
};

// The recording partner plug-in, with what its settings window and its
// progress display were told, in order. clear() forgets every call.
class KRWindowTestPlugIn final : public KRRecordingBundle {
 public:
  struct Progress {
    QVariantMap info;
    int mode;
  };

  std::vector<bool> settingsEnabled() const {
    std::vector<bool> out;
    for (const KRRecordedCall& c : callsOf("setSettingsWndEnabled")) out.push_back(c.arg.toBool());
    return out;
  }
  std::vector<Progress> progress() const {
    std::vector<Progress> out;
    for (const KRRecordedCall& c : callsOf("refreshInfo")) {
      const QVariantList args = c.arg.toList();
      out.push_back({args.value(0).toMap(), args.value(1).toInt()});
    }
    return out;
  }
};

}  // namespace kr::test
