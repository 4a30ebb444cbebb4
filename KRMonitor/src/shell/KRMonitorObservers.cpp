#include "KRMonitorObservers.h"

#include <set>

#include "KRMonitorBridge.h"

std::vector<KRObserverToken> KRAddMonitorObservers(KRMainControllerIface* receiver) {
  std::vector<KRObserverToken> tokens;
  if (!receiver) return tokens;
  KRNotificationCenter& center = KRNotificationCenter::defaultCenter();
  for (const KRMonitorCommand& c : KRMonitorCommandTable()) {
    tokens.push_back(center.addObserver(QString::fromLatin1(c.name), nullptr,
                                        [receiver](const KRNotification& n) { receiver->QueueNotification(n); }));
  }
  // "DeviceIsUsed" stands for two codes; observe each name once.
  std::set<QString> errorNames;
  for (const KRMonitorErrorName& e : KRMonitorErrorTable()) errorNames.insert(QString::fromLatin1(e.name));
  for (const QString& name : errorNames) {
    tokens.push_back(
        center.addObserver(name, nullptr, [receiver](const KRNotification& n) { receiver->handleErrorQueue(n); }));
  }
  return tokens;
}

void KRRemoveMonitorObservers(const std::vector<KRObserverToken>& tokens) {
  for (KRObserverToken t : tokens) KRNotificationCenter::defaultCenter().removeObserver(t);
}
