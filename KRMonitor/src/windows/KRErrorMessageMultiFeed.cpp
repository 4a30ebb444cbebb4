// The multi-feed accessory of the partner error dialog: the nib's views, the
// faces of the last sheet, the keep/delete choice and what closing the dialog
// does with the held-back sheet (keep it and save its faces, or delete it).
#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRLocalizedString.h"
#include "KRMessageViews.h"
#include "KRMonitorSend.h"
#include "KRScanControllerIface.h"
#include "KRSheetAlert.h"
#include "KRUIController.h"
#include "KrFourCC.h"

namespace {

// The nib's frames (pixels): two face panes side by side above the choice.
constexpr int kPaneWidth = 190;
constexpr int kTitleHeight = 20;
constexpr int kImageSide = 190;
constexpr int kPaneHeight = kTitleHeight + 4 + kImageSide;
constexpr int kPaneGap = 20;
constexpr int kMarkSide = 64;
constexpr int kViewWidth = 2 * kPaneWidth + kPaneGap;

// The monitor command code that refreshes the scan status, 'udss' ("UpdateScanStatus").
constexpr uint32_t kKRMonitorCodeUpdateScanStatus = kr::fourCC("udss");

constexpr int kFileFormatPDF = 1;
constexpr int kFileFormatJPEG = 2;

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& frame) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(frame);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// One face pane: its title, the image view, the shade and the delete mark
// laid over the image, and the blank-page label in the image's place.
struct FacePane {
  QWidget* pane;
  QLabel* title;
  QLabel* image;
  QWidget* shade;
  QLabel* deleteMark;
  QLabel* blankPage;
};

FacePane makePane(QWidget* parent, bool front, int x) {
  FacePane p;
  p.pane = new QWidget(parent);
  p.pane->setObjectName(front ? QStringLiteral("m_viewFrontView") : QStringLiteral("m_viewBackView"));
  p.pane->setGeometry(x, 0, kPaneWidth, kPaneHeight);
  p.title = makeLabel(p.pane, front ? "m_txtLeftTitle" : "m_txtRightTitle", QRect(0, 0, kPaneWidth, kTitleHeight));
  p.title->setText(
      KRLocalizedString(front ? QStringLiteral("MultiFeedFrontTitle") : QStringLiteral("MultiFeedBackTitle")));
  const QRect imageFrame(0, kTitleHeight + 4, kPaneWidth, kImageSide);
  p.image = makeLabel(p.pane, front ? "m_imgFront" : "m_imgBack", imageFrame);
  p.image->setFrameShape(QFrame::Box);
  p.blankPage = makeLabel(p.pane, front ? "m_txtLeftBlankPage" : "m_txtRightBlankPage", imageFrame);
  p.blankPage->setText(KRLocalizedString(QStringLiteral("MultiFeedBlankPage")));
  p.blankPage->setWordWrap(true);
  p.blankPage->hide();
  p.shade = new KRMultiFeedBackgroupColor(p.pane);
  p.shade->setObjectName(front ? QStringLiteral("m_viewLeftImageBackground")
                               : QStringLiteral("m_viewRightImageBackground"));
  p.shade->setGeometry(imageFrame);
  p.shade->hide();
  p.deleteMark = makeLabel(
      p.pane, front ? "m_imgLeftDelete" : "m_imgRightDelete",
      QRect(imageFrame.center().x() - kMarkSide / 2, imageFrame.center().y() - kMarkSide / 2, kMarkSide, kMarkSide));
  p.deleteMark->hide();
  return p;
}

// The face image of a page file scaled into the image view; null when the file cannot be read.
QPixmap faceImage(const std::filesystem::path& file, const QSize& side) {
  if (file.empty()) return {};
  const QImage image(QString::fromStdString(file.string()));
  if (image.isNull()) return {};
  return QPixmap::fromImage(image.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Removes a file of a deleted sheet unless the manager keeps its files; clears the path.
void removeSheetFile(std::filesystem::path& file) {
  if (!file.empty() && DELETE_FILE_MODE == 0) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  file.clear();
}

void freePosition(void*& position) {
  std::free(position);
  position = nullptr;
}

// Releases every file and crop position of a sheet record before it is freed.
void releaseSheetRecord(KR_SHEET_IMG& sheet) {
  removeSheetFile(sheet.urlPageFront);
  removeSheetFile(sheet.urlPageBack);
  for (std::filesystem::path& file : sheet.urlResultFront) removeSheetFile(file);
  for (std::filesystem::path& file : sheet.urlResultBack) removeSheetFile(file);
  freePosition(sheet.pCropPositionFront);
  freePosition(sheet.pCropPositionBack);
  for (KR_MULTICROP_PIECE& piece : sheet.arrPieces) freePosition(piece.pCropPosition);
}

KR_SHEET_IMG* lastSheet(KRScanControllerIface* scan) {
  return scan->m_arrSheetImage.at(static_cast<long>(scan->m_arrSheetImage.count()) - 1);
}

// The file format the kept faces are saved in, by the job's scan type.
int keptFaceFileFormat(KRScanControllerIface* scan, KR_SHEET_IMG* sheet) {
  const KRScanningSettingForKRCrop& settings = scan->m_ScanningSettingForKRCrop;
  switch (settings.iScanType) {
    case 4:
      return settings.iFileFormat;
    case 1:
      return kFileFormatPDF;
    case 0: {
      int type = kFileFormatJPEG;
      scan->getSaveFileType(&type, sheet);
      return type;
    }
    default:
      return kFileFormatJPEG;
  }
}

}  // namespace

QWidget* KRErrorMessageWndControllerForMavlorin::buildMultiFeedView() {
  auto* view = new QWidget(nullptr);
  view->setObjectName(QStringLiteral("ErrorMessageWindow"));
  view->setFixedWidth(kViewWidth);

  auto* panes = new QWidget(view);
  panes->setObjectName(QStringLiteral("m_viewPanes"));
  panes->setFixedSize(kViewWidth, kPaneHeight);
  FacePane front = makePane(panes, true, 0);
  FacePane back = makePane(panes, false, kPaneWidth + kPaneGap);

  auto* choice = new QWidget(view);
  choice->setObjectName(QStringLiteral("m_btnKeepOrNot"));
  auto* keep = new QRadioButton(KRLocalizedString(QStringLiteral("MultiFeedKeepSheet")), choice);
  keep->setObjectName(QStringLiteral("m_btnKeep"));
  auto* remove = new QRadioButton(KRLocalizedString(QStringLiteral("MultiFeedDeleteSheet")), choice);
  remove->setObjectName(QStringLiteral("m_btnDelete"));
  auto* group = new QButtonGroup(choice);
  group->addButton(keep, 0);
  group->addButton(remove, 1);
  keep->setChecked(true);
  auto* choiceRows = new QVBoxLayout(choice);
  choiceRows->setContentsMargins(0, 0, 0, 0);
  choiceRows->addWidget(keep);
  choiceRows->addWidget(remove);
  QObject::connect(group, &QButtonGroup::idClicked, choice, [this](int) { chooseKeepOrNot(); });

  auto* applyToAll = new QCheckBox(KRLocalizedString(QStringLiteral("MultiFeedApplyToAll")), view);
  applyToAll->setObjectName(QStringLiteral("m_btnApplyToAll"));

  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 8, 0, 0);
  column->addWidget(panes);
  column->addWidget(choice);
  column->addWidget(applyToAll);

  m_viewMultiFeed = view;
  m_btnKeepOrNot = choice;
  m_groupKeepOrNot = group;
  m_btnApplyToAll = applyToAll;
  m_viewFrontView = front.pane;
  m_viewBackView = back.pane;
  m_txtLeftTitle = front.title;
  m_txtRightTitle = back.title;
  m_imgFront = front.image;
  m_imgBack = back.image;
  m_viewLeftImageBackground = front.shade;
  m_viewRightImageBackground = back.shade;
  m_imgLeftDelete = front.deleteMark;
  m_imgRightDelete = back.deleteMark;
  m_txtLeftBlankPage = front.blankPage;
  m_txtRightBlankPage = back.blankPage;
  return view;
}

void KRErrorMessageWndControllerForMavlorin::setUpMultiFeedView(const KR_SHEET_IMG& sheet) {
  if (!m_viewMultiFeed) return;
  const QImage deleteMark = KRImageNamed(QStringLiteral("Delete"));
  const QPixmap mark =
      deleteMark.isNull()
          ? QPixmap()
          : QPixmap::fromImage(deleteMark.scaled(kMarkSide, kMarkSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  m_imgLeftDelete->setPixmap(mark);
  m_imgRightDelete->setPixmap(mark);

  m_imgFront->setPixmap(faceImage(sheet.urlPageFront, m_imgFront->size()));
  m_txtLeftBlankPage->setVisible(sheet.urlPageFront.empty() && sheet.bFrontBlank);

  // A sheet with a back face, scanned or judged blank, was scanned on both sides.
  const bool twoSided = !sheet.urlPageBack.empty() || sheet.bBackBlank;
  if (twoSided) {
    m_imgBack->setPixmap(faceImage(sheet.urlPageBack, m_imgBack->size()));
    m_txtRightBlankPage->setVisible(sheet.urlPageBack.empty() && sheet.bBackBlank);
    m_imgBack->show();
    m_txtRightTitle->show();
  } else {
    m_viewFrontView->setGeometry(m_viewBackView->geometry());
    m_viewFrontView->raise();
    m_imgBack->hide();
    m_txtRightTitle->hide();
    m_txtRightBlankPage->hide();
  }
  chooseKeepOrNot();
}

int KRErrorMessageWndControllerForMavlorin::keepOrNotRow() const {
  return m_groupKeepOrNot && m_groupKeepOrNot->checkedId() == 1 ? 1 : 0;
}

void KRErrorMessageWndControllerForMavlorin::chooseKeepOrNot() {
  if (!m_viewMultiFeed) return;
  const bool remove = keepOrNotRow() == 1;
  if (remove) {
    m_btnApplyToAll->setChecked(false);
    m_btnApplyToAll->setEnabled(false);
  } else {
    m_btnApplyToAll->setEnabled(true);
  }
  const bool backShown = !m_imgBack->isHidden();
  m_imgLeftDelete->setVisible(remove);
  m_viewLeftImageBackground->setVisible(remove);
  m_imgRightDelete->setVisible(remove && backShown);
  m_viewRightImageBackground->setVisible(remove && backShown);
}

bool KRErrorMessageWndControllerForMavlorin::saveAndCountKeptSheet(KRScanControllerIface* scan, KR_SHEET_IMG* sheet) {
  KRDevValueMap settings;
  scan->getScanProperty(&settings, sheet);
  const int fileFormat = keptFaceFileFormat(scan, sheet);
  KR_SCAN_PAGE_INFO pageInfo = {};
  for (KR_FACE_COMPRESS* face : {&scan->m_faceCompress, &scan->m_backCompress}) {
    if (!face->theKRIMG) continue;
    const int result = scan->saveImage2Mavlorin(face, &settings, &pageInfo, fileFormat);
    scan->m_nDFCKSaveImageError = result;
    if (result != 0) {
      scan->releaseDFCKFaceImages();
      return false;
    }
  }
  // The saved faces' images are the scan controller's to free.
  scan->releaseDFCKFaceImages();

  scan->m_ulScannedPaperCount.fetch_add(1);
  scan->m_nLastestScanCount.fetch_add(1);
  scan->addScannedPaperCount();
  if (fileFormat == kFileFormatJPEG && (pageInfo.szDocumentPath[0] != '\0' || pageInfo.szBackImagePath[0] != '\0')) {
    const int pageIndex = scan->m_nScanPageIndex.fetch_add(1) + 1;
    scan->sendMavlorinNotifyAndSaveCopy(sheet, &pageInfo, pageIndex);
  }
  return true;
}

void KRErrorMessageWndControllerForMavlorin::multiFeedContinuation() {
  KRScanControllerIface* scan = g_pScanController;
  if (!scan) return;
  KR_SHEET_IMG* sheet = lastSheet(scan);
  const bool remove = keepOrNotRow() == 1;
  if (remove) {
    if (sheet && sheet->siDFCKStatus == kKRSheetDoubleFeed) {
      releaseSheetRecord(*sheet);
      scan->m_arrSheetImage.remove(sheet);
    }
    scan->releaseDFCKFaceImages();
  } else if (sheet) {
    if (m_pUIController) m_pUIController->setNeedOpenMultiFeedWindow(!m_btnApplyToAll->isChecked());
    sheet->siDFCKStatus = kKRSheetNormal;
    if (KRDevCtl* device = g_pobjActiveDeviceCtl) device->m_ulSheetCount.store(0);
    // A failed save stops here: its error waits in the scan controller for the multi-feed window's end.
    if (!saveAndCountKeptSheet(scan, sheet)) return;
  }

  scan->m_DFCKStartIndex = static_cast<int32_t>(scan->m_arrSheetImage.count()) - scan->m_nLastestScanCount.load();
  if (remove)
    ++scan->m_DFCKScanCount;
  else
    SendNotificationQueueToMonitor(kKRMonitorCodeUpdateScanStatus, 0);
  scan->releaseDFCKFaceImages();
}

void KRErrorMessageWndControllerForMavlorin::multiFeedFinish() {
  KRScanControllerIface* scan = g_pScanController;
  if (!scan) return;
  uint32_t heldBack = 0;
  scan->countDFCKOccurPages(&heldBack, nullptr, nullptr, 0);
  KR_SHEET_IMG* sheet = lastSheet(scan);
  if (heldBack > 0 && sheet) {
    if (KRDevCtl* device = g_pobjActiveDeviceCtl) device->m_ulSheetCount.store(0);
    saveAndCountKeptSheet(scan, sheet);
  } else {
    scan->releaseDFCKFaceImages();
  }
  // A pending crop selection (bSelectCrop) would go on to the crop tool
  // here; bSelectCrop answers NO, so the finish ends with the faces.
}
