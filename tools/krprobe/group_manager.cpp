// krprobe manager: the menus, the Dock icon and the window buttons of a
// running manager, through its diagnostic events ('kdia'/'menu' and
// 'kdia'/'dock', KRShellDiag.h; 'kdia'/'wbtn', KRAlertAnswer.h). The
// manager is the one the process registry of this root names by its creator
// code, or the process of --pid.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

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
};

// Reads "--pid N", "--press NAME", "--out FILE" and "--window NAME" (each at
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

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("manager", "missing subcommand");
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (a[0] == "menu") return cmdMenu(rest);
  if (a[0] == "dock-icon") return cmdDockIcon(rest);
  if (a[0] == "button") return cmdButton(rest);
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
    "                           the window it was found in; status -1728 when no shown, enabled one is up\n",
    run);

}  // namespace
