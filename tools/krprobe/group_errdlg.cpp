// krprobe errdlg: the partner error dialog's key scheme and composed texts
// for a scan error number, and the dialog itself opened offscreen over the
// stand-in scan controller, with one of its buttons pressed. Texts come from
// the manager's bundle (KR_MANAGER_APP, else the staged one). The value types
// of the texts are those of one scanner of the hardware type given (a
// combined type stands for its pair).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "KRErrorMessageKeys.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "KrProbeScanController.h"

namespace {

struct Options {
  int32_t number = 0;
  uint32_t detail = 0;
  uint8_t hardwareType = 16;
  bool longPage = false;
  uint32_t pages = 0;
  QString press;
  QString shot;
};

// Reads "<N> [--detail U] [--hw H] [--long] [--pages P]" and, when `dialog`, "[--press TEXT] [--shot FILE]".
bool parseOptions(const krprobe::Args& a, bool dialog, Options* o, std::string* error) {
  if (a.empty() || !krprobe::parseInt32(a[0], &o->number)) return (*error = "missing or bad error number"), false;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& opt = a[i];
    if (opt == "--long") {
      o->longPage = true;
      continue;
    }
    if (i + 1 >= a.size()) return (*error = "option without a value: " + opt), false;
    const std::string& value = a[++i];
    uint64_t n = 0;
    if (opt == "--detail" && krprobe::parseUnsigned(value, 0xFFFFFFFFu, &n))
      o->detail = static_cast<uint32_t>(n);
    else if (opt == "--hw" && krprobe::parseUnsigned(value, 255, &n))
      o->hardwareType = static_cast<uint8_t>(n);
    else if (opt == "--pages" && krprobe::parseUnsigned(value, 0xFFFFFFFFu, &n))
      o->pages = static_cast<uint32_t>(n);
    else if (dialog && opt == "--press")
      o->press = QString::fromStdString(value);
    else if (dialog && opt == "--shot")
      o->shot = QString::fromStdString(value);
    else
      return (*error = "unknown option or bad value: " + opt + " " + value), false;
  }
  return true;
}


std::string printable(const QString& text) {
  return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")).toStdString();
}

// Prints and answers every common modal alert (a failure's) while it lives.
class AlertAnswerer {
 public:
  AlertAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      std::printf("alert \"%s\" \"%s\"\n", printable(box->text()).c_str(), printable(box->informativeText()).c_str());
      box->done(0);
    });
    timer_.start(20);
  }

 private:
  QTimer timer_;
};

// errdlg keys <N> [--detail U] [--hw H] [--long] [--pages P]
int cmdKeys(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!parseOptions(a, false, &o, &error)) return krprobe::usageError("errdlg", error);
  std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();
  KRErrorTextInput in;
  in.number = o.number;
  in.detail = o.detail;
  in.hardwareType = o.hardwareType;
  in.longPage = o.longPage;
  in.pageCount = o.pages;
  in.valueType0 = in.valueType1 = in.disconnectDeviceType = o.hardwareType;
  in.valueType2 = KRUIController::getDevice1TypeForDeviceType(o.hardwareType);
  in.valueType3 = KRUIController::getDevice2TypeForDeviceType(o.hardwareType);

  const KRErrorTextKeys keys = KRErrorMessageKeysFor(in);
  std::printf("key title %s\nkey message %s\nkey help %s\nkey button %s\ncontinue %d\n",
              keys.titleKeys.join(QLatin1Char(' ')).toUtf8().constData(), keys.messageKey.toUtf8().constData(),
              keys.helpKey.toUtf8().constData(), keys.buttonKey.toUtf8().constData(), keys.continueOffered);
  QVariantMap texts;
  QString helpKey;
  AlertAnswerer answerer;
  const int32_t status = KRComposeErrorTexts(in, &texts, &helpKey);
  if (status == 0)
    std::printf("title \"%s\"\nmessage \"%s\"\nbutton \"%s\"\n",
                printable(texts.value("alertTitle").toString()).c_str(),
                printable(texts.value("alertMessage").toString()).c_str(),
                printable(texts.value("alertButtonTitle").toString()).c_str());
  std::printf("status %d (0x%08x)\n", status, static_cast<unsigned>(status));
  return 0;
}

// errdlg open <N> [--detail U] [--hw H] [--long] [--pages P] [--press TEXT] [--shot FILE]
int cmdOpen(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!parseOptions(a, true, &o, &error)) return krprobe::usageError("errdlg", error);
  std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();
  krprobe::ProbeScanController scan;
  scan.setHardwareType(o.hardwareType);
  scan.m_bLongPageSizeScan = o.longPage;
  scan.m_u32PageCnt = o.pages;
  KRUIController hub;

  int32_t status = 0;
  {
    AlertAnswerer answerer;
    status = o.number == 22 ? hub.openErrorWindowWithoutHelp(o.number, o.detail, false)
                            : hub.openErrorWindow(o.number, o.detail, false);
  }
  std::printf("status %d (0x%08x)\n", status, static_cast<unsigned>(status));
  KRErrorMessageWndControllerForMavlorin* dialog = hub.errorMessageWindow();
  KRSheetAlert* alert = dialog ? dialog->errorAlert() : nullptr;
  if (status != 0 || !alert) return 1;

  std::printf("window open %d, window type %d\n", hub.isErrorWindowOpenning(),
              hub.getScanIntValueWithType(kWindowType));
  std::printf("title \"%s\"\nmessage \"%s\"\nhelp %d\n", printable(alert->messageText()).c_str(),
              printable(alert->informativeText()).c_str(), alert->showsHelp());
  QPushButton* target = nullptr;
  for (QPushButton* b : alert->buttons()) {
    std::printf("button \"%s\"\n", b->text().toUtf8().constData());
    if (!target && (o.press.isEmpty() || b->text() == o.press)) target = b;
  }
  if (!o.shot.isEmpty()) {
    QCoreApplication::processEvents();
    std::printf("shot %d\n", alert->grab().save(o.shot, "PNG"));
  }
  if (!target) {
    std::printf("no button \"%s\"\n", o.press.toUtf8().constData());
    return 1;
  }
  std::printf("press \"%s\"\n", target->text().toUtf8().constData());
  std::fflush(stdout);
  {
    AlertAnswerer answerer;
    target->click();
  }
  // Every answer closes the dialog; one open now is the next error, which a
  // continue answer without a scanner opens to say why.
  if (KRErrorMessageWndControllerForMavlorin* next = hub.isErrorWindowOpenning() ? hub.errorMessageWindow() : nullptr)
    std::printf("next error %d detail 0x%08x\n", next->getErrorCode(), next->detailCode());
  std::printf("window open %d, window type %d\n", hub.isErrorWindowOpenning(),
              hub.getScanIntValueWithType(kWindowType));
  return 0;
}

int run(const krprobe::Args& args) {
  if (args.empty()) return krprobe::usageError("errdlg", "missing subcommand");
  const std::string cmd = args[0];
  const krprobe::Args rest(args.begin() + 1, args.end());
  if (cmd == "keys") return cmdKeys(rest);
  if (cmd == "open") return cmdOpen(rest);
  return krprobe::usageError("errdlg", "unknown subcommand: " + cmd);
}

const krprobe::KrProbeGroup kGroup(
    "errdlg",
    "  errdlg keys <N> [--detail U] [--hw H] [--long] [--pages P]\n"
    "                           the error dialog's keys for scan error N (detail code, hardware type,\n"
    "                           long-page scan, page count), the composed texts, the button, whether\n"
    "                           continuing is offered, and the status of the texts\n"
    "  errdlg open <N> [same options] [--press TEXT] [--shot FILE]\n"
    "                           opens the dialog offscreen over a stand-in scan controller: its texts and\n"
    "                           buttons; presses one (the first without --press) and prints what the scan\n"
    "                           controller was asked and the error opened next; --shot keeps a picture\n",
    run);

}  // namespace
