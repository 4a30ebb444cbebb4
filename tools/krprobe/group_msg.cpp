// krprobe msg: sends events to a process and listens for events.
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrProbe.h"

namespace {

using namespace kr::messages;

const char kUsage[] =
    "  msg send <pid> <class> <id> [key=value ...] [--ask] send an event; a value is an integer when it\n"
    "                                                      reads as one, else a string; --ask waits for\n"
    "                                                      the reply and prints it\n"
    "  msg listen                                          print the events this process receives until\n"
    "                                                      a quit event ('aevt'/'quit') comes\n";

QString describe(const KrAppleEvent& e) {
  QStringList parts;
  for (auto it = e.params.begin(); it != e.params.end(); ++it) {
    const QVariant& v = it.value();
    // Binary values are shown by length alone, so five bytes read "<5 bytes>" and raw data does
    // not reach the terminal.
    QString text = v.typeId() == QMetaType::QByteArray ? QStringLiteral("<%1 bytes>").arg(v.toByteArray().size())
                                                        : v.toString();
    parts << it.key() + QLatin1Char('=') + text;
  }
  // The parameter text is filled in last. If it went in earlier, a value containing something like
  // "%4" would be taken for a place marker by the next arg call.
  return QStringLiteral("'%1'/'%2' from %3 return %4 {%5}")
      .arg(QString::fromStdString(kr::fourCCToString(e.eventClass)),
           QString::fromStdString(kr::fourCCToString(e.eventId)))
      .arg(e.senderPid)
      .arg(e.returnId)
      .arg(parts.join(QStringLiteral(", ")));
}

int send(const krprobe::Args& args) {
  // The subcommand itself is args[0], so the pid, class and id are at 1 to 3 and the parameters
  // start at 4.
  if (args.size() < 4) return krprobe::usageError("msg", "send needs <pid> <class> <id>");
  char* end = nullptr;
  const long pid = std::strtol(args[1].c_str(), &end, 10);
  KrAppleEvent ev;
  // A character left over after the digits, as in "12x", shows up in *end. An empty pid text
  // parses as 0 and is caught by the range test.
  if (*end || pid <= 0 || !kr::fourCCFromString(args[2], &ev.eventClass) ||
      !kr::fourCCFromString(args[3], &ev.eventId)) {
    return krprobe::usageError("msg", "a pid and two four-character codes are needed");
  }
  bool ask = false;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--ask") {
      ask = true;
      continue;
    }
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos) return krprobe::usageError("msg", "parameters are key=value");
    const QString key = QString::fromStdString(args[i].substr(0, eq));
    const QString text = QString::fromStdString(args[i].substr(eq + 1));
    // Only text that is a whole decimal number within 64 bits is sent as an integer: "42" is a
    // number, while "0x10" and an empty value stay strings. A repeated key keeps the last value.
    bool isNumber = false;
    const qlonglong n = text.toLongLong(&isNumber);
    ev.params.insert(key, isNumber ? QVariant(n) : QVariant(text));
  }
  if (!ask) {
    const int rc = sendEvent(static_cast<pid_t>(pid), ev);
    std::printf("status %d\n", rc);
    return rc == 0 ? 0 : 1;
  }
  KrAppleEvent reply;
  const int rc = sendQuestion(static_cast<pid_t>(pid), ev, &reply);
  std::printf("status %d\n", rc);
  // A failed question still prints its reply when that carries parameters, so details sent along
  // with an error are not lost.
  if (rc == 0 || !reply.params.isEmpty()) std::printf("reply %s\n", qPrintable(describe(reply)));
  return rc == 0 ? 0 : 1;
}

int listen() {
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // Declared after app, the server is destroyed before it.
  KrMessageServer server;
  const int rc = server.listen();
  if (rc != 0) {
    std::fprintf(stderr, "cannot listen: %d\n", rc);
    return 1;
  }
  std::printf("listening pid %d at %s\n", static_cast<int>(getpid()), qPrintable(server.socketPath()));
  // Output to a pipe is buffered in blocks, so without the flush a script waiting for the pid and
  // socket path would not see them yet.
  std::fflush(stdout);
  // The quit event is printed like the others before it ends the loop. quit() makes exec() below
  // return 0, which becomes the exit status. The reply argument is left untouched.
  server.handleOthers([&](const KrAppleEvent& e, KrAppleEvent*) {
    std::printf("event %s\n", qPrintable(describe(e)));
    std::fflush(stdout);
    if (e.eventClass == kCoreEventClass && e.eventId == kQuitEventId) QCoreApplication::quit();
    return 0;
  });
  return app.exec();
}

int run(const krprobe::Args& args) {
  if (args.empty()) return krprobe::usageError("msg", "missing subcommand");
  // send gets the whole argument list, subcommand included, because its indexes count from there.
  if (args[0] == "send") return send(args);
  if (args[0] == "listen" && args.size() == 1) return listen();
  return krprobe::usageError("msg", "unknown subcommand or wrong arguments");
}

krprobe::KrProbeGroup group("msg", kUsage, run);

}  // namespace
