// krprobe alert: the alert helpers, the help link and the geometry helpers.
// Texts come from the manager's bundle (KR_MANAGER_APP, else the staged one).
// "alert msg" runs an alert on the offscreen platform unless QT_QPA_PLATFORM
// names another, presses a button from a timer and prints the window types.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "KRGeometry.h"
#include "KRHelpPage.h"
#include "KRMsgNotify.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrProbe.h"

namespace {

void useManagerBundle() {
  if (!kr::bundle::mainBundle().path().empty()) return;
  const char* app = std::getenv("KR_MANAGER_APP");
  kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_ALERT_MANAGER_APP);
}

double num(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

int cmdFrame(const krprobe::Args& a) {
  const QRectF r = CalculateViewFrame(num(a[0]), num(a[1]), num(a[2]), num(a[3]), num(a[4]), num(a[5]));
  std::printf("frame %g %g %g %g\n", r.x(), r.y(), r.width(), r.height());
  return 0;
}

int cmdScale(const krprobe::Args& a) {
  auto i16 = [&](size_t i) { return static_cast<int16_t>(std::atoi(a[i].c_str())); };
  const KRRect16 model{i16(0), i16(1), i16(2), i16(3)}, frame{i16(4), i16(5), i16(6), i16(7)};
  KRRect16 out{};
  ScaleRect(&out, &model, &frame);
  std::printf("rect %d %d %d %d\n", out.top, out.left, out.bottom, out.right);
  return 0;
}

int cmdHelp(const krprobe::Args& a) {
  useManagerBundle();
  KRSetHelpOpener([](const QUrl& url) {
    std::printf("open %s\n", url.toString().toUtf8().constData());
    return true;
  });
  const int st = LocateHelpPage(a.empty() ? QString() : QString::fromStdString(a[0]));
  std::printf("status %d\n", st);
  return st == 0 ? 0 : 1;
}

int cmdText(const krprobe::Args& a) {
  const int32_t code = static_cast<int32_t>(std::strtoll(a[1].c_str(), nullptr, 0));
  std::printf("%s\n", KRMsgAlertText(a[0].c_str(), code).toUtf8().constData());
  return 0;
}

// alert msg <kind> [--type N] [--press TEXT]
int cmdMsg(const krprobe::Args& a) {
  static const std::map<std::string, std::function<int()>> kinds = {
      {"notify", [] { MsgNotify("krprobe", "MsgNotify"); return 0; }},
      {"yesno", [] { return MsgNotifyYESOrNO("krprobe", "MsgNotifyYESOrNO"); }},
      {"okcancel", [] { return MsgNotifyOKOrCancel("krprobe", "MsgNotifyOKOrCancel"); }},
      {"yesnohelp", [] { return int{MsgNotifyYESOrNOWithHelp("krprobe", "MsgNotifyYESOrNOWithHelp", {}, 2)}; }},
      {"hashelp", [] { return int{MsgNotifyHasHelp("krprobe", "MsgNotifyHasHelp", {})}; }},
      {"okcancelhelp",
       [] { return int{MsgNotifyOKOrCancelWithHelp("krprobe", "MsgNotifyOKOrCancelWithHelp", {})}; }},
      {"alert", [] { MsgAlert("krprobe", "MsgAlert", 0x8001); return 0; }},
  };
  const std::string kind = a.empty() ? "notify" : a[0];
  auto it = kinds.find(kind);
  if (it == kinds.end()) return krprobe::usageError("alert", "unknown alert kind " + kind);
  int type = 5;
  QString press;
  for (size_t i = 1; i + 1 < a.size(); i += 2) {
    if (a[i] == "--type") type = std::atoi(a[i + 1].c_str());
    else if (a[i] == "--press") press = QString::fromStdString(a[i + 1]);
    else return krprobe::usageError("alert", "unknown option " + a[i]);
  }
  useManagerBundle();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  KRUIControllerBase hub;
  hub.construct();
  hub.setWindowTypeWhenWindowOpen(type);
  std::printf("window type before %d\n", hub.getScanIntValueWithType(11));

  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    answer.stop();
    std::printf("window type during %d\n", hub.getScanIntValueWithType(11));
    std::printf("text \"%s\" \"%s\"\n", box->text().toUtf8().constData(),
                box->informativeText().toUtf8().constData());
    QAbstractButton* target = box->defaultButton();
    for (QAbstractButton* b : box->buttons()) {
      std::printf("button \"%s\"\n", b->text().toUtf8().constData());
      if (!press.isEmpty() && b->text() == press) target = b;
    }
    if (target) {
      std::printf("press \"%s\"\n", target->text().toUtf8().constData());
      target->click();
    } else {
      box->done(0);
    }
  });
  answer.start(20);
  const int result = it->second();
  std::printf("result %d\nwindow type after %d\n", result, hub.getScanIntValueWithType(11));
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("alert", "missing subcommand");
  const std::string& cmd = a[0];
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (cmd == "frame" && rest.size() == 6) return cmdFrame(rest);
  if (cmd == "scale" && rest.size() == 8) return cmdScale(rest);
  if (cmd == "help" && rest.size() <= 1) return cmdHelp(rest);
  if (cmd == "text" && rest.size() == 2) return cmdText(rest);
  if (cmd == "msg") return cmdMsg(rest);
  return krprobe::usageError("alert", "unknown subcommand or wrong arguments: " + cmd);
}

const krprobe::KrProbeGroup kGroup(
    "alert",
    "  alert frame <x> <y> <width> <height> <image height> <image width>  the fitted view frame\n"
    "  alert scale <t> <l> <b> <r> <t> <l> <b> <r>  ScaleRect of a model and a frame\n"
    "  alert help [page]        the help URL LocateHelpPage would open, and its status\n"
    "  alert text <text> <code>  the text MsgAlert shows for a code\n"
    "  alert msg [notify|yesno|okcancel|yesnohelp|hashelp|okcancelhelp|alert] [--type N] [--press TEXT]\n"
    "                           show the alert offscreen, press a button, print the window types\n",
    run);

}  // namespace
