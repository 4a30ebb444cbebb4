// krprobe contdlg: the partner continue-scan dialog, offscreen over the probe
// scan controller, with opened scanners standing for the given device type.
// It prints the alert's texts and buttons, the window type and the dialog's
// state, presses a button and prints what the scan controller was asked.
// Texts come from the manager's bundle (KR_MANAGER_APP, else the staged one).
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <string>

#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRDevCtl.h"
#include "KRDevCtlHoda.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"
#include "KrProbeScanController.h"

namespace {

constexpr char kUsage[] =
    "  contdlg open [--type N] [--press TEXT] [--shot FILE]\n"
    "                           the continue-scan dialog offscreen over a stand-in scan controller, with\n"
    "                           an opened scanner of device type N (default 16; 154, 162 and 170 are the\n"
    "                           pairs with type 40); prints its texts, buttons and the window type, presses\n"
    "                           the button of that text (default: the first), prints the scan controller's\n"
    "                           calls and the dialog's state; --shot saves the alert as a PNG picture\n";

int usage(const std::string& message) { return krprobe::usageError("contdlg", message); }

// The hub with its continue-scan dialog made, as at start-up.
class ProbeHub : public KRUIController {
 public:
  ProbeHub() { createContinueScanWindow(); }
};

// An opened scanner of a hardware type: only its type and its opened flag are read.
std::unique_ptr<KRDevCtl> openedScanner(int type) {
  auto ctl = std::make_unique<KRDevCtlHoda>();
  ctl->SetDeviceType(static_cast<uint8_t>(type));
  ctl->m_bDeviceOpened.store(true);
  return ctl;
}

void printState(ProbeHub& hub, const char* when) {
  std::printf("%s: dialog open %d, window type %d, monitor status %u, continue-window word %d\n", when,
              hub.isContinueScanWindowOpenning(), hub.getScanIntValueWithType(kWindowType),
              hub.m_MonitorStatus.load(), g_pScanController ? g_pScanController->m_iContinueScanWndOpenning : -1);
}

int cmdOpen(const krprobe::Args& a) {
  int32_t type = 16;
  std::string press, shot;
  bool pressGiven = false;
  for (size_t i = 0; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return usage("open: " + a[i] + " needs a value");
    if (a[i] == "--type") {
      if (!krprobe::parseInt32(a[i + 1], &type) || type < 0 || type > 255)
        return usage("open: --type takes a device type from 0 to 255, not \"" + a[i + 1] + "\"");
    } else if (a[i] == "--press") {
      press = a[i + 1], pressGiven = true;
    } else if (a[i] == "--shot") {
      shot = a[i + 1];
    } else {
      return usage("open: unknown option " + a[i]);
    }
  }

  const std::unique_ptr<QApplication> app = krprobe::makeOffscreenApp();

  int status = 0;
  {
    krprobe::ProbeScanController scan;
    ProbeHub hub;
    // A pair puts its first scanner in slot 1 and the overhead model in slot 2;
    // the overhead model alone sits in slot 2 too.
    const int first = type >= 150 ? type - 140 : type == 40 ? -1 : type;
    const int second = type >= 150 || type == 40 ? 40 : -1;
    std::unique_ptr<KRDevCtl> slot1 = first >= 0 ? openedScanner(first) : nullptr;
    std::unique_ptr<KRDevCtl> slot2 = second >= 0 ? openedScanner(second) : nullptr;
    scan.m_DeviceCtl = slot1.get();
    scan.m_DeviceCtl2 = slot2.get();
    g_pobjActiveDeviceCtl = slot1 ? slot1.get() : slot2.get();
    scan.setHardwareType(static_cast<uint8_t>(first >= 0 ? first : second));
    std::printf("device type %d\n", hub.getScanIntValueWithType(kDeviceType));

    std::printf("open %d\n", hub.openContinueScanWindow(39, 0));
    QCoreApplication::processEvents();
    KRContinueScanWndControllerForMavlorin* dialog = hub.continueScanWindow();
    KRSheetAlert* alert = dialog ? dialog->continueScanAlert() : nullptr;
    if (!alert) {
      std::printf("no alert\n");
      status = 1;
    } else {
      std::printf("message %s\ninformative %s\n", alert->messageText().toUtf8().constData(),
                  alert->informativeText().toUtf8().constData());
      QPushButton* target = alert->buttons().isEmpty() ? nullptr : alert->buttons().first();
      if (pressGiven) target = nullptr;
      for (qsizetype i = 0; i < alert->buttons().size(); ++i) {
        QPushButton* b = alert->buttons()[i];
        std::printf("button %lld %s\n", static_cast<long long>(1000 + i), b->text().toUtf8().constData());
        if (pressGiven && b->text().toStdString() == press) target = b;
      }
      std::printf("help button %d\nmodeless %d\n", alert->showsHelp(), QApplication::activeModalWidget() == nullptr);
      printState(hub, "before");
      if (!shot.empty()) {
        const bool saved = alert->grab().save(QString::fromStdString(shot), "PNG");
        std::printf("shot %s\n", saved ? shot.c_str() : "failed");
        if (!saved) status = 1;
      }
      if (!target) {
        std::printf("no button \"%s\"\n", press.c_str());
        status = 1;
      } else {
        std::printf("press %s\n", target->text().toUtf8().constData());
        std::fflush(stdout);
        target->click();
        QCoreApplication::processEvents();
        printState(hub, "after");
      }
    }
    std::fflush(stdout);
    // The scanners belong to this command.
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
  }
  return status;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return usage("missing subcommand");
  if (a[0] == "open") return cmdOpen(krprobe::Args(a.begin() + 1, a.end()));
  return usage("unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroup("contdlg", kUsage, run);

}  // namespace
