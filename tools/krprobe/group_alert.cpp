// krprobe alert: the alert helpers, the help link, the geometry helpers, the
// answer to a running manager's modal alert (its diagnostic event) and
// the alert window of scan errors 81 to 84. Texts come from the manager's
// bundle (KR_MANAGER_APP, else the staged one). "alert msg" and "alert
// window" run on the offscreen platform unless QT_QPA_PLATFORM names
// another, press a button and print the window types.
#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "KRAlertWindowController.h"
#include "KrProbeScanController.h"
#include "KRGeometry.h"
#include "KRHelpPage.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRUIControllerBase.h"
#include "KrMessageClient.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "KrProcInfo.h"

namespace {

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
  krprobe::useManagerBundle();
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
  std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();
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

QString printable(const QString& text) { return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

// alert window <number> [--press TEXT] [--folder PATH] [--size BYTES] [--type N]
int cmdWindow(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("alert", "missing window number");
  const int32_t number = static_cast<int32_t>(std::strtol(a[0].c_str(), nullptr, 0));
  int type = 6;
  QString press, folder;
  uint32_t size = 0;
  for (size_t i = 1; i + 1 < a.size(); i += 2) {
    if (a[i] == "--press") press = QString::fromStdString(a[i + 1]);
    else if (a[i] == "--folder") folder = QString::fromStdString(a[i + 1]);
    else if (a[i] == "--size") size = static_cast<uint32_t>(std::strtoul(a[i + 1].c_str(), nullptr, 0));
    else if (a[i] == "--type") type = std::atoi(a[i + 1].c_str());
    else return krprobe::usageError("alert", "unknown option " + a[i]);
  }
  if (a.size() % 2 == 0) return krprobe::usageError("alert", "option without a value: " + a.back());
  std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();
  KRUIControllerBase hub;
  hub.construct();
  hub.setWindowTypeWhenWindowOpen(type);
  krprobe::ProbeScanController scan;
  scan.folder = folder;
  scan.m_u32ScanFileSize = size;
  std::printf("window type before %d\n", hub.getScanIntValueWithType(11));

  // A failure to open shows the common alert: print it and answer it.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    std::printf("alert \"%s\" \"%s\"\nwindow type during %d\n", box->text().toUtf8().constData(),
                printable(box->informativeText()).toUtf8().constData(), hub.getScanIntValueWithType(11));
    box->done(0);
  });
  answer.start(20);

  KRAlertWindowController alert;
  const int32_t status = alert.openWindowWithErrorCode(number);
  answer.stop();
  int exitCode = 0;
  if (status == 0) {
    std::printf("window open %d, window type %d\n", alert.isWindowOpenning(), hub.getScanIntValueWithType(11));
    std::printf("text \"%s\"\n", printable(alert.messageField()->text()).toUtf8().constData());
    QPushButton* target = nullptr;
    for (QPushButton* b : {alert.noButton(), alert.yesButton()}) {
      if (!b->isVisible()) continue;
      const bool isDefault = b->shortcut() == QKeySequence(Qt::Key_Return);
      std::printf("button \"%s\"%s\n", b->text().toUtf8().constData(), isDefault ? " default" : "");
      if (press.isEmpty() ? isDefault : b->text() == press) target = b;
    }
    if (target) {
      std::printf("press \"%s\"\n", target->text().toUtf8().constData());
      target->click();
    } else {
      std::printf("no button \"%s\"\n", press.toUtf8().constData());
      alert.closeWindow();
      exitCode = 1;
    }
    std::printf("window open %d\n", alert.isWindowOpenning());
  }
  std::printf("window type after %d\nstatus %d (0x%08x)\n", hub.getScanIntValueWithType(11), status,
              static_cast<unsigned>(status));
  return exitCode;
}

// alert answer <pid> [button] [--wait SECONDS]: the modal alert of a running
// manager (its diagnostic event), answered with the button of that title or
// the default one. --wait asks again every 100 ms until an alert is up, also
// while the process runs but does not listen yet (a manager just started).
int cmdAnswer(const krprobe::Args& a) {
  using namespace kr::messages;
  krprobe::Args rest;
  uint64_t waitSeconds = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != "--wait") {
      rest.push_back(a[i]);
      continue;
    }
    if (i + 1 >= a.size() || !krprobe::parseUnsigned(a[i + 1], 3600, &waitSeconds))
      return krprobe::usageError("alert", "--wait takes a number of seconds up to 3600");
    ++i;
  }
  uint64_t pid = 0;
  if (rest.empty() || rest.size() > 2 || !krprobe::parseUnsigned(rest[0], 0x7fffffff, &pid) || pid == 0)
    return krprobe::usageError("alert", "answer needs <pid> [button]");
  KrAppleEvent question(kDiagnosticEventClass, kAlertAnswerEventId);
  if (rest.size() == 2) question.setParam(kDirectObjectKeyword, QString::fromStdString(rest[1]));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  KrAppleEvent reply;
  int st = 0;
  for (;;) {
    reply = KrAppleEvent();
    st = sendQuestion(static_cast<pid_t>(pid), question, &reply, 10000);
    const bool notListening = st == kMsgNoSuchProcess && kr::process::isRunning(static_cast<pid_t>(pid));
    if ((st != kMsgNoSuchObject && !notListening) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (st == kMsgOk || st == kMsgBadParameter) {
    std::printf("alert \"%s\" \"%s\"\n", reply.param(kAlertTextKeyword).toString().toUtf8().constData(),
                printable(reply.param(kAlertInformativeKeyword).toString()).toUtf8().constData());
    for (const QString& b : reply.param(kAlertButtonsKeyword).toStringList())
      std::printf("button \"%s\"\n", b.toUtf8().constData());
    if (reply.hasParam(kAlertPressedKeyword))
      std::printf("press \"%s\"\n", reply.param(kAlertPressedKeyword).toString().toUtf8().constData());
  } else if (st == kMsgNoSuchObject) {
    std::printf("no alert\n");
  }
  std::printf("status %d\n", st);
  return st == kMsgOk ? 0 : 1;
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
  if (cmd == "window") return cmdWindow(rest);
  if (cmd == "answer") return cmdAnswer(rest);
  return krprobe::usageError("alert", "unknown subcommand or wrong arguments: " + cmd);
}

const krprobe::KrProbeGroup kGroup(
    "alert",
    "  alert frame <x> <y> <width> <height> <image height> <image width>  the fitted view frame\n"
    "  alert scale <t> <l> <b> <r> <t> <l> <b> <r>  ScaleRect of a model and a frame\n"
    "  alert help [page]        the help URL LocateHelpPage would open, and its status\n"
    "  alert text <text> <code>  the text MsgAlert shows for a code\n"
    "  alert msg [notify|yesno|okcancel|yesnohelp|hashelp|okcancelhelp|alert] [--type N] [--press TEXT]\n"
    "                           show the alert offscreen, press a button, print the window types\n"
    "  alert window <number> [--press TEXT] [--folder PATH] [--size BYTES] [--type N]\n"
    "                           the alert window of scan error 81 to 84 offscreen over a stand-in scan\n"
    "                           controller (save folder and bytes written from the options): its text and\n"
    "                           buttons, the button pressed (the default one without --press), the job's\n"
    "                           finish it asks for and the window types; a failure shows its alert\n"
    "  alert answer <pid> [button] [--wait SECONDS]\n"
    "                           the modal alert a running manager shows: its texts and buttons; presses\n"
    "                           the button of that title (the default one without); --wait asks again\n"
    "                           until an alert is up (and the process, while it runs, listens); exit 1 when\n"
    "                           none is (\"no alert\") or no such button\n",
    run);

}  // namespace
