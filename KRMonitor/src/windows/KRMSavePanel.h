// The rename save panel: a non-native Qt save dialog that proposes a file
// name in the job's folder, and the seam through which the hub runs one panel.
//
// KRMSavePanel keeps its zoom (maximize) action: a zoom request only takes
// effect while the panel is expanded (its file browser shown); collapsed,
// the panel keeps its size. Exceptions of the standard kind raised while an
// event is handled are dropped, anything else is thrown on.
//
// KRRunSavePanel runs one panel modally through the installed runner (the
// real panel unless a test installed another) and answers what the user did.
// Main thread only.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QEvent;

class KRMSavePanel : public QFileDialog {
 public:
  // A new panel, ready to be set up and run.
  static std::unique_ptr<KRMSavePanel> savePanel();

  KRMSavePanel();
  ~KRMSavePanel() override;

  // Only the files with this extension are offered, and a typed name gets it.
  void setAllowedExtension(const QString& extension);
  QString allowedExtension() const { return m_allowedExtension; }
  void setCanSelectHiddenExtension(bool on) { m_bCanHideExtension = on; }
  bool canSelectHiddenExtension() const { return m_bCanHideExtension; }

  // The file browser is shown (expanded) or only the name field (collapsed).
  bool isExpanded() const;
  void setExpanded(bool expanded);

  // The zoom request: runs the kept zoom action while the panel is expanded.
  void zoomButtonClick();
  // The name field's text.
  QString nameFieldStringValue() const;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Keeps the window's own zoom action and routes zoom requests through zoomButtonClick.
  void prepareKRMSavePanel();

  std::function<void()> m_SPZoomBtnAction;  // the window's own zoom action, kept
  QString m_allowedExtension;
  bool m_bCanHideExtension = false;
  bool m_bZooming = false;  // a zoom that zoomButtonClick let through is being applied
};

// One run of the rename panel as the hub asks for it and what came back.
struct KRSavePanelRequest {
  QString folder;            // the folder the panel opens in
  QString proposedName;      // the name field's text at the start
  QString allowedExtension;  // the only extension offered (without the dot)
  bool canHideExtension = true;
};

struct KRSavePanelRun {
  int result = 0;     // 1 Save, 0 Cancel
  QUrl chosenURL;     // the file the panel would save to (folder, name and extension)
  QString typedName;  // the name field's text, without the allowed extension
};

using KRSavePanelRunner = std::function<KRSavePanelRun(const KRSavePanelRequest&)>;

// Installs the runner the hub uses; an empty one restores the real panel.
void KRSetSavePanelRunner(KRSavePanelRunner runner);
// Runs one panel through the installed runner.
KRSavePanelRun KRRunSavePanel(const KRSavePanelRequest& request);
// The real panel, run modally.
KRSavePanelRun KRRunSavePanelModal(const KRSavePanelRequest& request);
