// krmvviewer: loads the staged partner plug-in (dlopen, its factory, loadNib)
// and opens one of its windows the way a user reaches it:
//   --popover 0|1     a press on the status view opens the popover; 1 first
//                     starts a job, so the popover shows its progress view
//   --settings        posts "Open the setting window", as the popover's menu does
//   --screenshot FILE writes the window's picture as PNG and exits
// Without --screenshot the window stays until it is closed. It prints the
// shown window's size ("window <w>x<h>"). Without KR_ROOT the viewer roots
// its folders in a temporary one, so it never touches the user's settings.
#include <dlfcn.h>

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
    KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kKRMVNoteOpenSettingWindow), nullptr);
  }

  const QString screenshot = parser.value(QStringLiteral("screenshot"));
  int rc = 0;
  // Let delayed steps (the progress view's switch after 0.2 s) and layout run first.
  QTimer::singleShot(600, &app, [&] {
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
