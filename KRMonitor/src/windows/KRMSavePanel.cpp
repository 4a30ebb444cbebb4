/*
 * Runs a Qt save dialog whose zoom is tied to its file browser, and turns the user's answer into a
 * plain result. KRRunSavePanel picks the installed runner or, if none is set, the modal panel,
 * which is set up from the request, executed and then read out. Zoom requests arrive through
 * zoomButtonClick or as window state changes; m_bZooming tells changeEvent which changes the panel
 * makes itself.
 */
#include "KRMSavePanel.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QWindowStateChangeEvent>

#include <exception>
#include <string>
#include <utility>

#include "KRConsoleLog.h"

namespace {

// The parts of the non-native dialog that make up its browser (its expanded state).
const char* const kBrowserParts[] = {"splitter",      "lookInLabel",    "lookInCombo",    "backButton",
                                     "forwardButton", "toParentButton", "newFolderButton", "listModeButton",
                                     "detailModeButton"};

KRSavePanelRunner& installedRunner() {
  // Built on first use and empty until a runner is set; empty means the real panel.
  static KRSavePanelRunner runner;
  return runner;
}

// `name` without a trailing ".<extension>" (any case).
QString withoutExtension(const QString& name, const QString& extension) {
  if (extension.isEmpty()) return name;
  const QString suffix = QLatin1Char('.') + extension;
  // Strict size test: "Scan.PDF" with "pdf" gives "Scan", but a bare ".pdf" stays whole instead of
  // becoming empty.
  if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive)) return name.chopped(suffix.size());
  return name;
}

}  // namespace

std::unique_ptr<KRMSavePanel> KRMSavePanel::savePanel() { return std::make_unique<KRMSavePanel>(); }

KRMSavePanel::KRMSavePanel() {
  // The panel finds its parts by the object names of Qt's own dialog widgets; a native dialog
  // would not offer them to findChild.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  prepareKRMSavePanel();
}

KRMSavePanel::~KRMSavePanel() = default;

void KRMSavePanel::prepareKRMSavePanel() {
  // The window's own zoom: between its normal and its maximized size.
  m_SPZoomBtnAction = [this] { setWindowState(windowState() ^ Qt::WindowMaximized); };
}

void KRMSavePanel::setAllowedExtension(const QString& extension) {
  m_allowedExtension = extension;
  if (extension.isEmpty()) {
    setNameFilter(QString());
    setDefaultSuffix(QString());
    return;
  }
  setNameFilter(QStringLiteral("*.") + extension);
  setDefaultSuffix(extension);
}

bool KRMSavePanel::isExpanded() const {
  const QWidget* browser = findChild<QWidget*>(QStringLiteral("splitter"));
  // isHidden rather than isVisible: the browser also counts as shown before the panel itself is on
  // screen.
  return browser && !browser->isHidden();
}

void KRMSavePanel::setExpanded(bool expanded) {
  for (const char* part : kBrowserParts)
    if (QWidget* w = findChild<QWidget*>(QString::fromLatin1(part))) w->setVisible(expanded);
  adjustSize();
}

void KRMSavePanel::zoomButtonClick() {
  if (!isExpanded() || !m_SPZoomBtnAction) return;
  // The state change reaches changeEvent during the action; the flag lets it pass there.
  m_bZooming = true;
  m_SPZoomBtnAction();
  m_bZooming = false;
}

QString KRMSavePanel::nameFieldStringValue() const {
  const QLineEdit* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return field ? field->text() : QString();
}

bool KRMSavePanel::event(QEvent* event) {
  try {
    return QFileDialog::event(event);
  } catch (const std::exception& e) {
    // Dropped: the panel stays usable.
    const std::string line = std::string("KRMSavePanel sendEvent: ") + e.what();
    ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, line.c_str());
    // Reports the event as handled, though its processing was cut short by the exception.
    return true;
  }
}

void KRMSavePanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && !m_bZooming) {
    // A zoom from the window's title bar goes through zoomButtonClick's rule:
    // collapsed, the panel keeps its size.
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    // Only a flip of the maximized bit counts: from normal to minimized the masked result is 0,
    // and the event takes the usual path.
    const bool zoomChanged = (before ^ windowState()) & Qt::WindowMaximized;
    if (zoomChanged && !isExpanded()) {
      m_bZooming = true;  // the undo is no zoom request of its own
      // Sends a nested state change, which the flag passes on to QFileDialog; the outer one ends
      // here.
      setWindowState(before);
      m_bZooming = false;
      return;
    }
  }
  QFileDialog::changeEvent(event);
}

void KRSetSavePanelRunner(KRSavePanelRunner runner) { installedRunner() = std::move(runner); }

KRSavePanelRun KRRunSavePanel(const KRSavePanelRequest& request) {
  const KRSavePanelRunner& runner = installedRunner();
  return runner ? runner(request) : KRRunSavePanelModal(request);
}

KRSavePanelRun KRRunSavePanelModal(const KRSavePanelRequest& request) {
  std::unique_ptr<KRMSavePanel> panel = KRMSavePanel::savePanel();
  panel->setAllowedExtension(request.allowedExtension);
  panel->setCanSelectHiddenExtension(request.canHideExtension);
  panel->setDirectory(request.folder);
  panel->selectFile(request.proposedName);
  KRSavePanelRun run;
  run.result = panel->exec() == QDialog::Accepted ? 1 : 0;
  // Read after a cancel too, so callers must go by result, not by a filled URL or name.
  const QList<QUrl> chosen = panel->selectedUrls();
  if (!chosen.isEmpty()) run.chosenURL = chosen.first();
  QString typed = panel->nameFieldStringValue();
  // With an empty name field, the chosen local file supplies the name: "/jobs/a.pdf" gives
  // "a.pdf", and "a" once the extension "pdf" is removed.
  if (typed.isEmpty() && run.chosenURL.isLocalFile()) typed = QFileInfo(run.chosenURL.toLocalFile()).fileName();
  run.typedName = withoutExtension(typed, request.allowedExtension);
  return run;
}
