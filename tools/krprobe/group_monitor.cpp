// krprobe monitor: the monitor command table and the bridge's senders. Posts
// run on a worker thread; deliveries are printed as the main loop takes them.
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KrFourCC.h"
#include "KrProbe.h"

namespace {

// KRMonitorByName is compared as a whole value before the bits are looked at, so it does not mix
// with the other names. The rest is a mask, joined in a fixed order: the plain and no-coalescing
// bits together give "plain,no-coalescing". A value with none of the three bits gives an empty
// text.
std::string sendersText(unsigned s) {
  if (s == KRMonitorByName) return "by-name";
  std::string out;
  if (s & KRMonitorPlain) out += "plain";
  if (s & KRMonitorInfo) out += out.empty() ? "info" : ",info";
  if (s & KRMonitorNoCoalescing) out += out.empty() ? "no-coalescing" : ",no-coalescing";
  return out;
}

int cmdTable() {
  for (const KRMonitorCommand& c : KRMonitorCommandTable())
    std::printf("'%s' 0x%08X %-14s %s\n", kr::fourCCToString(c.code).c_str(), c.code, sendersText(c.senders).c_str(),
                c.name);
  for (const KRMonitorErrorName& e : KRMonitorErrorTable()) std::printf("error 0x%08X %s\n", e.errorCode, e.name);
  return 0;
}

// A notification without user info reads "none", one with an empty map reads "{}". A value that
// QVariant cannot turn into a string shows as nothing after its "=".
QString userInfoText(const KRNotification& n) {
  if (!n.userInfo) return "none";
  QStringList parts;
  for (auto it = n.userInfo->begin(); it != n.userInfo->end(); ++it)
    parts << it.key() + "=" + it.value().toString();
  return "{" + parts.join(", ") + "}";
}

// Runs `post` on a worker thread, then turns the main loop and prints each delivery.
int postAndShow(const std::function<void()>& post) {
  // QCoreApplication keeps references to argc and argv, so these locals have to live as long as
  // app does.
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QThread* mainThread = app.thread();
  int count = 0;
  // The handler holds count and mainThread by reference, so the observer must be removed before
  // this function returns.
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString(), nullptr, [&](const KRNotification& n) {
        // A name that maps to code 0 is printed as "error" instead of a quoted four-character
        // code.
        const uint32_t code = GetCommandIDFromNotificationName(n.name);
        std::printf("delivered %s \"%s\" userInfo %s on %s\n",
                    code ? ("'" + kr::fourCCToString(code) + "'").c_str() : "error", n.name.toUtf8().constData(),
                    userInfoText(n).toUtf8().constData(), QThread::currentThread() == mainThread ? "main" : "worker");
        ++count;
      });
  // The join comes before the loop, so the counts tested there already cover what the worker
  // posted.
  std::thread worker(post);
  worker.join();
  KRNotificationQueue& q = KRNotificationQueue::defaultQueue();
  // At least two turns are made even when both counts are zero; after that the loop goes on while
  // either count is not zero. With an empty queue it stops at i == 2. A queue that does not drain
  // ends it after 100 turns, which is no time limit, since processEvents returns when nothing is
  // pending.
  for (int i = 0; i < 100 && (i < 2 || q.pendingCount() || q.handedOverCount()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  KRNotificationCenter::defaultCenter().removeObserver(token);
  std::printf("deliveries %d\n", count);
  return 0;
}

// Options and codes may be mixed in any order. The last --sender holds for all codes, and repeated
// --info pairs gather in one map, where a repeated key replaces the earlier value.
int cmdPost(const krprobe::Args& a) {
  std::string sender = "auto";
  QVariantMap info;
  bool haveInfo = false;
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--sender" && i + 1 < a.size()) {
      sender = a[++i];
    } else if (a[i] == "--info" && i + 1 < a.size()) {
      const std::string kv = a[++i];
      // The first "=" splits the pair, so "a=b=c" gives key "a" and value "b=c".
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) return krprobe::usageError("monitor", "--info takes key=value");
      info.insert(QString::fromStdString(kv.substr(0, eq)), QString::fromStdString(kv.substr(eq + 1)));
      haveInfo = true;
    } else {
      uint32_t c = 0;
      if (!kr::fourCCFromString(a[i], &c)) return krprobe::usageError("monitor", "a code has four characters: " + a[i]);
      codes.push_back(c);
    }
  }
  if (codes.empty()) return krprobe::usageError("monitor", "post needs at least one code");
  return postAndShow([&] {
    for (uint32_t c : codes) {
      // This is a fresh copy for each code, so "auto" is resolved again from that code's own table
      // row.
      std::string s = sender;
      if (s == "auto") {
        const KRMonitorCommand* row = KRMonitorFindCommand(c);
        const unsigned m = row ? row->senders : KRMonitorPlain;
        // No-coalescing wins over the others. Info is taken when the user gave some or when the
        // row has no plain sender. A row with plain and info gives "plain" without --info and
        // "info" with it.
        s = (m & KRMonitorNoCoalescing) ? "nocoalescing" : ((m & KRMonitorInfo) && (haveInfo || !(m & KRMonitorPlain))) ? "info" : "plain";
      }
      // This value is what gets printed when the sender name matches none of the three below;
      // nothing is posted then.
      int rc = -50;
      // The pointer leads to cmdPost's local map, which stays alive because postAndShow joins the
      // worker before it returns. The plain sender has no parameter for it.
      const QVariantMap* ui = haveInfo ? &info : nullptr;
      if (s == "plain") rc = SendNotificationQueueToMonitor(c, 2);
      else if (s == "info") rc = SendNotificationQueueToMonitorToUSerInfo(c, 2, ui);
      else if (s == "nocoalescing") rc = SendNotificationQueueToMonitorNoCoalescing(c, 2, ui);
      std::printf("post '%s' %s -> %d\n", kr::fourCCToString(c).c_str(), s.c_str(), rc);
    }
  });
}

int cmdError(const krprobe::Args& a) {
  if (a.empty() || a.size() > 2 || (a.size() == 2 && a[1] != "--off"))
    return krprobe::usageError("monitor", "error <code> [--off]");
  // Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is 10. Text without
  // digits gives 0.
  const uint32_t code = static_cast<uint32_t>(std::strtoul(a[0].c_str(), nullptr, 0));
  const bool post = a.size() == 1;
  return postAndShow([&] {
    std::printf("error 0x%08X -> %d\n", code, SendNotificationErrorCodeToMonitor(static_cast<int>(code), post));
  });
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("monitor", "missing subcommand");
  const std::string& cmd = a[0];
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (cmd == "table" && rest.empty()) return cmdTable();
  // An unknown name prints "none 0x00000000" and exits with 1, so a script can test the lookup by
  // status alone.
  if (cmd == "name" && rest.size() == 1) {
    const uint32_t c = GetCommandIDFromNotificationName(QString::fromStdString(rest[0]));
    std::printf("%s 0x%08X\n", c ? ("'" + kr::fourCCToString(c) + "'").c_str() : "none", c);
    return c ? 0 : 1;
  }
  if (cmd == "post") return cmdPost(rest);
  if (cmd == "error") return cmdError(rest);
  return krprobe::usageError("monitor", "unknown subcommand or wrong arguments");
}

// The 44 is fixed text while cmdTable prints whatever rows the table holds, so a change to the
// table needs a change here too.
const krprobe::KrProbeGroup group(
    "monitor",
    "  monitor table            list the 44 monitor codes, their names and senders, and the error names\n"
    "  monitor name <name>      the code of a notification name\n"
    "  monitor post [--sender plain|info|nocoalescing] [--info key=value]... <code>...\n"
    "                           post codes from a worker thread and show the deliveries\n"
    "  monitor error <code> [--off]  send a device error code and show the delivery\n",
    run);

}  // namespace
