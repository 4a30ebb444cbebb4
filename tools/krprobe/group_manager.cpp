// krprobe manager: the menus, the Dock icon, the window buttons and the
// network scanner of a running manager, through its diagnostic events
// ('kdia'/'menu', 'kdia'/'dock' and 'kdia'/'wifi', KRShellDiag.h;
// 'kdia'/'wbtn', KRAlertAnswer.h). The manager is the one the process
// registry of this root names by its creator code, or the process of --pid.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "KRAlertAnswer.h"
#include "KRShellDiag.h"
#include "KrFourCC.h"
#include "KrMessageClient.h"
#include "KrProbe.h"
#include "KrProcessRegistry.h"

namespace {

using namespace kr::messages;

constexpr int kQuestionTimeoutMs = 10000;

struct Options {
  std::optional<pid_t> pid;
  std::optional<std::string> press;
  std::optional<std::string> out;
  std::optional<std::string> window;
  std::optional<std::string> wait;
};

// Reads "--pid N", "--press NAME", "--out FILE", "--window NAME" and "--wait S" (each at
// most once, only the `allowed` names, matched exactly); false with `error`
// set for anything else.
bool readOptions(const krprobe::Args& a, std::initializer_list<std::string_view> allowed, Options* o,
                 std::string* error) {
  for (size_t i = 0; i < a.size(); i += 2) {
    const std::string& name = a[i];
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      *error = "unknown option " + name;
      return false;
    }
    if (i + 1 >= a.size()) {
      *error = name + " needs a value";
      return false;
    }
    const std::string& value = a[i + 1];
    std::optional<std::string>* text = name == "--press"    ? &o->press
                                       : name == "--out"    ? &o->out
                                       : name == "--window" ? &o->window
                                       : name == "--wait"   ? &o->wait
                                                            : nullptr;
    if (!text) {  // --pid
      uint64_t pid = 0;
      if (o->pid || !krprobe::parseUnsigned(value, 0x7fffffff, &pid) || pid == 0) {
        *error = "--pid takes one process id";
        return false;
      }
      o->pid = static_cast<pid_t>(pid);
    } else if (*text || value.empty()) {
      *error = name + " is given twice or empty";
      return false;
    } else {
      *text = value;
    }
  }
  return true;
}

// The manager to ask: --pid, else the registered one; nullopt (after printing
// "no manager") when none runs.
std::optional<pid_t> managerPid(const Options& o) {
  if (o.pid) return o.pid;
  kr::process::KrRegistryEntry entry;
  if (kr::process::findOtherWithCreator(kr::fourCC(KR_MANAGER_CREATOR), &entry) != 0) {
    std::printf("no manager\n");
    return std::nullopt;
  }
  return entry.pid;
}

// manager menu [--press NAME] [--pid PID]
int cmdMenu(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!readOptions(a, {"--press", "--pid"}, &o, &error)) return krprobe::usageError("manager", error);
  const std::optional<pid_t> pid = managerPid(o);
  if (!pid) return 1;
  KrAppleEvent question(kDiagnosticEventClass, kMenuDiagEventId);
  if (o.press) question.setParam(kDirectObjectKeyword, QString::fromStdString(*o.press));
  KrAppleEvent reply;
  const int st = sendQuestion(*pid, question, &reply, kQuestionTimeoutMs);
  for (const QVariant& v : reply.param(kMenuActionsKeyword).toList()) {
    const QVariantMap item = v.toMap();
    std::printf("%s %s %s\n", item.value(QString::fromLatin1(kMenuActionNameKey)).toString().toUtf8().constData(),
                item.value(QString::fromLatin1(kMenuActionEnabledKey)).toBool() ? "enabled" : "disabled",
                item.value(QString::fromLatin1(kMenuActionTitleKey)).toString().toUtf8().constData());
  }
  if (reply.hasParam(kAlertPressedKeyword))
    std::printf("press %s\n", reply.param(kAlertPressedKeyword).toString().toUtf8().constData());
  std::printf("status %d\n", st);
  return st == kMsgOk ? 0 : 1;
}

// manager dock-icon --out FILE [--pid PID]
int cmdDockIcon(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!readOptions(a, {"--out", "--pid"}, &o, &error)) return krprobe::usageError("manager", error);
  if (!o.out) return krprobe::usageError("manager", "dock-icon needs --out FILE");
  // The manager takes absolute paths only: a relative one names a file of this process's folder.
  std::error_code ec;
  const std::filesystem::path out = std::filesystem::absolute(*o.out, ec);
  if (ec) return krprobe::usageError("manager", "cannot make " + *o.out + " absolute");
  const std::optional<pid_t> pid = managerPid(o);
  if (!pid) return 1;
  KrAppleEvent question(kDiagnosticEventClass, kDockDiagEventId);
  question.setParam(kDirectObjectKeyword, QString::fromStdString(out.string()));
  KrAppleEvent reply;
  const int st = sendQuestion(*pid, question, &reply, kQuestionTimeoutMs);
  if (st == kMsgOk) {
    std::printf("size %d %d\n", reply.param(kDockWidthKeyword).toInt(), reply.param(kDockHeightKeyword).toInt());
    std::printf("type %d\n", reply.param(kDockIconTypeKeyword).toInt());
  }
  std::printf("status %d\n", st);
  return st == kMsgOk ? 0 : 1;
}

// manager button NAME [--window W] [--pid PID]
int cmdButton(const krprobe::Args& a) {
  if (a.empty() || a[0].empty() || a[0][0] == '-') return krprobe::usageError("manager", "button needs a NAME");
  Options o;
  std::string error;
  if (!readOptions(krprobe::Args(a.begin() + 1, a.end()), {"--window", "--pid"}, &o, &error))
    return krprobe::usageError("manager", error);
  const std::optional<pid_t> pid = managerPid(o);
  if (!pid) return 1;
  KrAppleEvent question(kDiagnosticEventClass, kPressWindowButtonEventId);
  question.setParam(kDirectObjectKeyword, QString::fromStdString(a[0]));
  if (o.window) question.setParam(kWindowNameKeyword, QString::fromStdString(*o.window));
  KrAppleEvent reply;
  const int st = sendQuestion(*pid, question, &reply, kQuestionTimeoutMs);
  if (reply.hasParam(kWindowNameKeyword))
    std::printf("window %s\n", reply.param(kWindowNameKeyword).toString().toUtf8().constData());
  std::printf("status %d\n", st);
  return st == kMsgOk ? 0 : 1;
}

// The time a search's three sends take, 0.5 s apart, and their answers on the way.
constexpr double kSearchWaitSeconds = 1.5;
constexpr double kMaxSearchWaitSeconds = 60;

// One 'kdia'/'wifi' question: prints its lines (unless `quiet`), "result
// 0x..." when it has one and "status N"; exit 0 when the status is 0 and the
// result, if any, too.
int askWifi(pid_t pid, const std::string& command, KrAppleEvent question = {}, bool quiet = false) {
  question.eventClass = kDiagnosticEventClass;
  question.eventId = kWifiDiagEventId;
  question.setParam(kDirectObjectKeyword, QString::fromStdString(command));
  KrAppleEvent reply;
  const int st = sendQuestion(pid, question, &reply, kQuestionTimeoutMs);
  if (!quiet)
    for (const QVariant& v : reply.param(kWifiLinesKeyword).toList())
      std::printf("%s\n", v.toString().toUtf8().constData());
  bool resultOk = true;
  if (reply.hasParam(kWifiResultKeyword)) {
    const uint32_t rc = static_cast<uint32_t>(reply.param(kWifiResultKeyword).toLongLong());
    std::printf("result 0x%08x\n", rc);
    resultOk = rc == 0;
  }
  std::printf("status %d\n", st);
  return st == kMsgOk && resultOk ? 0 : 1;
}

// manager wifi search [--wait S] [--pid PID] | list | try MAC IP [specified] | stop | release | state
int cmdWifi(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("manager", "wifi needs a command");
  const std::string& command = a[0];
  size_t at = 1;
  KrAppleEvent question;
  if (command == "try") {
    if (a.size() < 3 || a[1].empty() || a[1][0] == '-' || a[2].empty() || a[2][0] == '-')
      return krprobe::usageError("manager", "wifi try needs MAC and IP");
    question.setParam(kWifiMacKeyword, QString::fromStdString(a[1]));
    question.setParam(kWifiIpKeyword, QString::fromStdString(a[2]));
    at = 3;
    const bool specified = a.size() > 3 && a[3] == "specified";
    question.setParam(kWifiAtAddressKeyword, specified);
    if (specified) at = 4;
  } else if (command != "search" && command != "list" && command != "stop" && command != "release" &&
             command != "state") {
    return krprobe::usageError("manager", "unknown wifi command " + command);
  }
  Options o;
  std::string error;
  const std::initializer_list<std::string_view> searchOptions = {"--wait", "--pid"}, others = {"--pid"};
  if (!readOptions(krprobe::Args(a.begin() + static_cast<long>(at), a.end()),
                   command == "search" ? searchOptions : others, &o, &error))
    return krprobe::usageError("manager", error);
  double wait = kSearchWaitSeconds;
  if (o.wait) {
    char* end = nullptr;
    wait = std::strtod(o.wait->c_str(), &end);
    if (!end || *end || !(wait >= 0 && wait <= kMaxSearchWaitSeconds))
      return krprobe::usageError("manager", "--wait takes seconds from 0 to 60");
  }
  const std::optional<pid_t> pid = managerPid(o);
  if (!pid) return 1;
  if (command != "search") return askWifi(*pid, command, question);
  // The search runs on after the question: its list is asked for once the sends are over.
  const int started = askWifi(*pid, "search", {}, true);
  if (started != 0) return started;
  std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  return askWifi(*pid, "list");
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("manager", "missing subcommand");
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (a[0] == "menu") return cmdMenu(rest);
  if (a[0] == "dock-icon") return cmdDockIcon(rest);
  if (a[0] == "button") return cmdButton(rest);
  if (a[0] == "wifi") return cmdWifi(rest);
  return krprobe::usageError("manager", "unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroup(
    "manager",
    "  manager menu [--press NAME] [--pid PID]\n"
    "                           the running manager's menu-bar actions after validation, one line each:\n"
    "                           \"NAME enabled|disabled TITLE\"; --press triggers the action of that object\n"
    "                           name as a click (\"press NAME\"; status -50 when it is disabled, -1728 when\n"
    "                           there is none); exit 1 unless status 0 (\"no manager\" when none runs)\n"
    "  manager dock-icon --out FILE [--pid PID]\n"
    "                           the running manager's Dock icon written to FILE as PNG: \"size W H\", \"type T\"\n"
    "                           (the Dock icon type); status -1728 before an icon was set\n"
    "  manager button NAME [--window W] [--pid PID]\n"
    "                           clicks the running manager's button of that object name (in the window of\n"
    "                           object name W, else in any shown window) as a user would: \"window W\" names\n"
    "                           the window it was found in; status -1728 when no shown, enabled one is up\n"
    "  manager wifi search [--wait S] [--pid PID]\n"
    "                           the running manager's network search (kind 0) and, after S seconds (1.5),\n"
    "                           the scanners it found, one line each: \"MAC IP NAME STATUS HOSTID\"\n"
    "  manager wifi list [--pid PID]\n"
    "                           those lines, without searching\n"
    "  manager wifi try MAC IP [specified] [--pid PID]\n"
    "                           starts the manager's automatic connection to that scanner (at that very\n"
    "                           address with \"specified\") with the password of its keychain item; \"state\"\n"
    "                           tells how it went (status -50 for a malformed address, -128 while a try runs)\n"
    "  manager wifi stop|release|state [--pid PID]\n"
    "                           stops the automatic connection / releases the attached network scanner\n"
    "                           (\"result 0x...\"; status -1728 without one) / prints \"attached 0|1\",\n"
    "                           \"connect-status N\", \"mac MAC\", \"intensity N\" and \"try ...\"\n"
    "                           (each: exit 1 unless status and result are 0)\n",
    run);

}  // namespace
