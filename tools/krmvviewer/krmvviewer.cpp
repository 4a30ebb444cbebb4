// krmvviewer: loads the staged partner plug-in (dlopen, its factory, loadNib)
// and opens one of its windows the way a user reaches it:
//   --popover 0|1     a press on the status view opens the popover; 1 first
//                     starts a job, so the popover shows its progress view
//   --settings        posts "Open the setting window", as the popover's menu does
//   --pane N          with --settings: clicks the toolbar item of pane N (0 General,
//                     1 Documents, 2 Business cards, 3 Receipts, 4 Photographs,
//                     5 Information, 6 Wi-Fi)
//   --advanced        with --settings: clicks the General pane's disclosure button
//   --scanner         with --settings: a sample scanner on USB is connected first
//                     (its information fills the Information pane)
//   --wifi-network NAME  the computer is on the wireless network NAME (WPA2
//                     personal, its password stored), through a stand-in Wi-Fi
//                     source; with --scanner the viewer also answers the Wi-Fi
//                     pane's requests for the scanner's information
//   --screenshot FILE writes the window's picture as PNG and exits
// Without --screenshot the window stays until it is closed. It prints the
// shown window's size ("window <w>x<h>"). Without KR_ROOT the viewer roots
// its folders in a temporary one, so it never touches the user's settings.
#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "KRMVBundleController.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KrWiFiSource.h"

// On an X display the system's D-Bus library keeps a buffer to the end of the
// process; a leak-checking build would otherwise fail every run there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

QWidget* findWidget(const char* className, bool visibleOnly) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (visibleOnly && !w->isVisible()) continue;
    if (className == nullptr || w->inherits(className) || w->objectName() == QLatin1String(className)) return w;
  }
  return nullptr;
}

// The largest shown window other than the popover.
QWidget* shownWindow(const QWidget* except) {
  QWidget* best = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w == except || w->inherits("QMenu")) continue;
    if (best == nullptr || w->width() * w->height() > best->width() * best->height()) best = w;
  }
  return best;
}

// The settings window's toolbar item of a pane tag, found by its identifier.
QAbstractButton* toolbarItem(int pane) {
  static const char* const kIdentifiers[] = {
      "IDS_SETTING_TOOLBAR_GENERAL",     "IDS_SETTING_TOOLBAR_DOCUMENTS",   "IDS_SETTING_TOOLBAR_BUSINESSCARDS",
      "IDS_SETTING_TOOLBAR_RECEIPTS",    "IDS_SETTING_TOOLBAR_PHOTOGRAPHS", "IDS_SETTING_TOOLBAR_INFORMATION",
      "Wi-Fi"};
  QWidget* window = findWidget("KRMVSettingWindow", true);
  if (window == nullptr || pane < 0 || pane > 6) return nullptr;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>(QString::fromLatin1(kIdentifiers[pane])))
    if (b->inherits("KRMVToolbarItem")) return b;
  return nullptr;
}

void pressOn(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QTemporaryDir> root;
  if (qEnvironmentVariableIsEmpty("KR_ROOT")) {
    root = std::make_unique<QTemporaryDir>();
    if (!root->isValid()) return 1;
    qputenv("KR_ROOT", root->path().toLocal8Bit());
  }
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Shows the partner plug-in's popover or settings window."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("popover"), QStringLiteral("Open the popover in mode 0 or 1."), QStringLiteral("mode")});
  parser.addOption({QStringLiteral("settings"), QStringLiteral("Open the settings window.")});
  parser.addOption({QStringLiteral("pane"), QStringLiteral("With --settings: show pane N (0 to 6)."), QStringLiteral("N")});
  parser.addOption({QStringLiteral("advanced"), QStringLiteral("With --settings: show the General pane's advanced settings.")});
  parser.addOption({QStringLiteral("scanner"), QStringLiteral("With --settings: connect a sample USB scanner first.")});
  parser.addOption({QStringLiteral("wifi-network"),
                    QStringLiteral("The computer is on the wireless network NAME (a stand-in)."), QStringLiteral("NAME")});
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Write the window as PNG to FILE and exit."),
                    QStringLiteral("FILE")});
  parser.addOption({QStringLiteral("plugin"), QStringLiteral("The plug-in library (default: the staged one)."),
                    QStringLiteral("PATH"), QStringLiteral(KRMV_VIEWER_PLUGIN_LIBRARY)});
  parser.process(app);
  const bool settings = parser.isSet(QStringLiteral("settings"));
  const int mode = parser.value(QStringLiteral("popover")).toInt();
  if (settings == parser.isSet(QStringLiteral("popover")) || mode < 0 || mode > 1) {
    std::fprintf(stderr, "krmvviewer: give either --popover 0|1 or --settings\n");
    return 2;
  }

  const bool wifiNetwork = parser.isSet(QStringLiteral("wifi-network"));
  if (wifiNetwork) {
    const QString name = parser.value(QStringLiteral("wifi-network"));
    auto standIn = std::make_unique<kr::wifi::KrWiFiStandIn>();
    standIn->network = {true, name, name.toUtf8(), kr::wifi::kKrWiFiSecurityWpa2Personal, QStringLiteral("wlan0")};
    standIn->forSsid = name.toUtf8();
    standIn->personal = {kr::wifi::kKrWiFiCredentialsFound, {}, QStringLiteral("viewer-password")};
    kr::wifi::setWiFiSource(std::move(standIn));
  }

  // The settings model's domain is named by the manager's bundle.
  kr::bundle::setMainBundlePath(KRMV_VIEWER_MANAGER_APP);
  void* handle = dlopen(parser.value(QStringLiteral("plugin")).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "krmvviewer: %s\n", dlerror());
    return 1;
  }
  auto factory = reinterpret_cast<KRMVBundleControllerFactory>(dlsym(handle, kKRMVFactorySymbol));
  KRMVBundleController* plugin = factory != nullptr ? factory() : nullptr;
  if (plugin == nullptr || !plugin->loadNib()) {
    std::fprintf(stderr, "krmvviewer: the plug-in could not be loaded\n");
    return 1;
  }

  QWidget* popover = findWidget("KRMVPopoverWnd", false);
  if (!settings) {
    if (mode == 1) {
      plugin->ScanStart();
      plugin->refreshInfo(QVariantMap{{"Scanning page num", 3}}, 0);
    }
    QWidget* statusView = findWidget("KRMVStatusBarView", false);
    if (statusView == nullptr || popover == nullptr) {
      std::fprintf(stderr, "krmvviewer: the plug-in has no status item\n");
      return 1;
    }
    pressOn(statusView);
  } else {
    if (parser.isSet(QStringLiteral("scanner"))) {
      QVariantMap scanner{{"Scanner name", "Korrivan Mavlorin Edition"},
                          {"Firmware version", "0A12"},
                          {"Connection type", "USB 3.0"},
                          {"Connected Type", 1},
                          {"Total Page Count", 48211},
                          {"Roller set count", 10342},
                          {"Scanner Mac Address", "00:80:92:0a:1b:2c"}};
      if (wifiNetwork) {
        // The scanner's own Wi-Fi settings, read again whenever the pane asks, as the manager does.
        scanner.insert({{"Scanner IP", "192.168.1.20"}, {"Wi-Fi ssid", "Office"}, {"Wi-Fi Security", "WPA2"}});
        KRNotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kKRMVNoteGetScannerInfo), nullptr, [plugin, scanner](const KRNotification&) {
              QTimer::singleShot(0, qApp, [plugin, scanner] { plugin->updateDeviceInfo(scanner, true); });
            });
      }
      plugin->updateDeviceInfo(scanner, true);
    }
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kKRMVNoteOpenSettingWindow), nullptr);
    if (parser.isSet(QStringLiteral("pane"))) {
      QAbstractButton* item = toolbarItem(parser.value(QStringLiteral("pane")).toInt());
      if (item == nullptr) {
        std::fprintf(stderr, "krmvviewer: the settings window has no pane %s\n",
                     qPrintable(parser.value(QStringLiteral("pane"))));
        return 1;
      }
      item->click();
    }
    if (parser.isSet(QStringLiteral("advanced"))) {
      QWidget* window = findWidget("KRMVSettingWindow", true);
      auto* disclosure =
          window ? window->findChild<QAbstractButton*>(QStringLiteral("btnAdvancedSettings")) : nullptr;
      if (disclosure == nullptr || !disclosure->isVisible()) {
        std::fprintf(stderr, "krmvviewer: the shown pane has no advanced settings\n");
        return 1;
      }
      disclosure->click();
    }
  }

  const QString screenshot = parser.value(QStringLiteral("screenshot"));
  int rc = 0;
  // Let delayed steps (the progress view's switch after 0.2 s; the Wi-Fi pane's
  // first network poll after 0.5 s and its request 0.3 s later) and layout run first.
  QTimer::singleShot(wifiNetwork ? 1200 : 600, &app, [&] {
    QWidget* w = settings ? shownWindow(popover) : popover;
    if (w == nullptr || !w->isVisible()) {
      std::fprintf(stderr, "krmvviewer: no window is shown\n");
      rc = 1;
      app.quit();
      return;
    }
    std::printf("window %dx%d\n", w->width(), w->height());
    std::fflush(stdout);
    if (screenshot.isEmpty()) return;
    if (!w->grab().save(screenshot, "PNG")) {
      std::fprintf(stderr, "krmvviewer: cannot write %s\n", qPrintable(screenshot));
      rc = 1;
    }
    app.quit();
  });
  const int loop = app.exec();
  if (!settings && mode == 1) plugin->ScanEnd(true);
  // The manager keeps the plug-in for the life of the process; so does the viewer.
  return rc != 0 ? rc : loop;
}
