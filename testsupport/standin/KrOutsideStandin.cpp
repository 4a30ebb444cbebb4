// kr_outside_standin: one program that plays, in tests, every outside program
// the manager starts, looks for or talks to (the two helper message
// applications, the Wi-Fi setup tool, the log collector, the firmware updater).
// A copy or hard link of it under the role's executable name plays that role.
//
// It records, one line per record, appended and written at once with one
// write(2) (several stand-ins may share one file):
//   <pid> start name=<JSON string> argv=<JSON array of strings>
//   <pid> ready bundle=<JSON string> socket=<JSON string>
//   <pid> signal SIGTERM|SIGINT|SIGHUP
//   <pid> event <class> <id> from=<sender pid> <keyword>=<value> ...
//   <pid> error <text>
//   <pid> exit <code>
// "name" is the file name of /proc/self/exe (the role). Event values are
// written as text: strings as JSON strings, numbers, true/false, null, lists
// as [a,b], dictionaries as {key=value,...} in key order, an archived object
// as Class{field=value,...}, and data that is a keyed archive as the
// dictionary of its top keys; other data as <data N>.
//
// Environment:
//   KR_STANDIN_RECORD          the record file (stderr without it)
//   KR_STANDIN_BUNDLE_ID       registers under this bundle identifier; without
//                              it the role's own identifier is taken for the
//                              names KRDeviceMessage, KRCheckScanMessage and
//                              QorKrWifiTool; empty: no registration
//   KR_STANDIN_CREATOR         four-character creator code of the registration
//   KR_STANDIN_EXIT_AFTER_MS   exits by itself after that time
//   KR_STANDIN_EXIT_CODE       the exit code of that exit (default 0)
//   KR_STANDIN_IGNORE_SIGTERM  1: SIGTERM is recorded and nothing else happens
//   KR_STANDIN_TERM_DELAY_MS   after SIGTERM, waits that long before it exits
// SIGINT and SIGHUP are recorded only. The standard quit event ('aevt'/'quit')
// is recorded and ends the program with 0, as an application does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KrFolders.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrProcInfo.h"
#include "KrProcessRegistry.h"

namespace {

int g_recordFd = 2;
int g_signalPipe[2] = {-1, -1};

void onSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(g_signalPipe[1], &b, 1);
  (void)n;
  errno = saved;
}

void record(const std::string& kind, const std::string& details) {
  std::string line = std::to_string(getpid()) + " " + kind;
  if (!details.empty()) line += " " + details;
  line += "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(g_recordFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string envString(const char* name, bool* present = nullptr) {
  const char* v = std::getenv(name);
  if (present) *present = v != nullptr;
  return v ? std::string(v) : std::string();
}

long envNumber(const char* name, long fallback) {
  const std::string v = envString(name);
  if (v.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v.c_str(), &end, 10);
  return (errno == 0 && end && *end == 0) ? n : fallback;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string valueText(const QVariant& v, int depth = 0);

std::string mapText(const QVariantMap& m, int depth) {
  std::string out = "{";
  bool first = true;
  for (auto it = m.cbegin(); it != m.cend(); ++it) {
    if (!first) out += ",";
    first = false;
    out += it.key().toStdString() + "=" + valueText(it.value(), depth + 1);
  }
  return out + "}";
}

std::string valueText(const QVariant& v, int depth) {
  if (depth > 32) return "...";
  if (!v.isValid()) return "null";
  if (v.metaType() == QMetaType::fromType<kr::archive::KrArchivedObject>()) {
    const auto obj = v.value<kr::archive::KrArchivedObject>();
    return obj.className.toStdString() + mapText(obj.fields, depth);
  }
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? "true" : "false";
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
      return std::to_string(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
      return std::to_string(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'g', 17).toStdString();
    case QMetaType::QString:
      return jsonString(v.toString().toStdString());
    case QMetaType::QDateTime:
      return "date(" + v.toDateTime().toUTC().toString(Qt::ISODateWithMs).toStdString() + ")";
    case QMetaType::QByteArray: {
      const QByteArray bytes = v.toByteArray();
      QVariantMap top;
      if (kr::archive::unarchive(bytes, &top, {QString::fromLatin1(kr::archive::kAnyClass)}) == kr::archive::kArchiveOk)
        return mapText(top, depth);
      return "<data " + std::to_string(bytes.size()) + ">";
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      std::string out = "[";
      bool first = true;
      for (const QVariant& e : v.toList()) {
        if (!first) out += ",";
        first = false;
        out += valueText(e, depth + 1);
      }
      return out + "]";
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
      return mapText(v.toMap(), depth);
    default:
      return "<" + std::string(v.typeName() ? v.typeName() : "unknown") + ">";
  }
}

std::string eventText(const kr::messages::KrAppleEvent& e) {
  std::string out = kr::fourCCToString(e.eventClass) + " " + kr::fourCCToString(e.eventId) +
                    " from=" + std::to_string(e.senderPid);
  for (auto it = e.params.cbegin(); it != e.params.cend(); ++it)
    out += " " + it.key().toStdString() + "=" + valueText(it.value());
  return out;
}

std::string exeName() {
  kr::process::KrProcInfo self;
  kr::process::readProcInfo(getpid(), &self);
  return kr::process::baseName(self.executable);
}

// The bundle identifier a role registers under when none is given.
std::string roleBundleId(const std::string& name) {
  if (name == "KRDeviceMessage") return KR_DEVICE_MESSAGE_BUNDLE_ID;
  if (name == "KRCheckScanMessage") return KR_CHECKSCAN_MESSAGE_BUNDLE_ID;
  if (name == "QorKrWifiTool") return KR_WIFITOOL_BUNDLE_ID;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Signals first: one that comes while the program starts is kept in the pipe.
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 70;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(sig, &sa, nullptr);
    sigaddset(&unblock, sig);
  }
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // a mask inherited from the parent would hide them

  if (const std::string path = envString("KR_STANDIN_RECORD"); !path.empty()) {
    g_recordFd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (g_recordFd < 0) {
      std::fprintf(stderr, "kr_outside_standin: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      return 71;
    }
  }

  const std::string name = exeName();
  std::string args = "[";
  for (int i = 0; i < argc; ++i) args += (i ? "," : "") + jsonString(argv[i]);
  args += "]";
  record("start", "name=" + jsonString(name) + " argv=" + args);

  kr::folders::confineEnvironmentToRoot();
  QCoreApplication app(argc, argv);

  bool ignoreTerm = envString("KR_STANDIN_IGNORE_SIGTERM") == "1";
  const long termDelayMs = envNumber("KR_STANDIN_TERM_DELAY_MS", 0);
  bool ending = false;
  auto finish = [&ending](int code, long delayMs) {
    if (ending) return;
    ending = true;
    if (delayMs > 0)
      QTimer::singleShot(static_cast<int>(delayMs), [code] { QCoreApplication::exit(code); });
    else
      QCoreApplication::exit(code);
  };

  QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    unsigned char b = 0;
    while (read(g_signalPipe[0], &b, 1) == 1) {
      const int sig = b;
      record("signal", sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP"
                                                                              : std::to_string(sig));
      if (sig == SIGTERM && !ignoreTerm) finish(0, termDelayMs);
    }
  });

  KrMessageServer server;
  server.handleOthers([&](const kr::messages::KrAppleEvent& e, kr::messages::KrAppleEvent*) {
    record("event", eventText(e));
    if (e.eventClass == kr::messages::kCoreEventClass && e.eventId == kr::messages::kQuitEventId) finish(0, 0);
    return 0;
  });
  if (int st = server.listen(); st != 0) {
    record("error", "listen status=" + std::to_string(st));
    record("exit", "1");
    return 1;
  }

  bool bundleGiven = false;
  std::string bundleId = envString("KR_STANDIN_BUNDLE_ID", &bundleGiven);
  if (!bundleGiven) bundleId = roleBundleId(name);
  bool registered = false;
  if (!bundleId.empty()) {
    uint32_t creator = 0;
    kr::fourCCFromString(envString("KR_STANDIN_CREATOR"), &creator);
    if (int st = kr::process::registerProcess(creator, bundleId); st != 0)
      record("error", "register status=" + std::to_string(st));
    else
      registered = true;
  }
  record("ready", "bundle=" + jsonString(bundleId) + " socket=" + jsonString(server.socketPath().toStdString()));

  if (const long ms = envNumber("KR_STANDIN_EXIT_AFTER_MS", -1); ms >= 0) {
    const int code = static_cast<int>(envNumber("KR_STANDIN_EXIT_CODE", 0));
    QTimer::singleShot(static_cast<int>(ms), [&finish, code] { finish(code, 0); });
  }

  const int code = app.exec();
  if (registered) kr::process::unregisterProcess();
  record("exit", std::to_string(code));
  return code;
}
