// Delivery of finished files to the partner plug-in, and the plug-in's requests.
//
// Every file a job finishes arrives as "Receive Scan Data" (KRScanDataInfo)
// on the thread that posted it and becomes KRPartnerFileInfo records. In the
// partner's automatic mode consecutive document JPEG sheets are held in the
// hub as one run and delivered together once a sheet of another kind, or one
// that does not follow, arrives (the job's finish sends what is still held);
// everything else goes to the plug-in at once. The hub's arrays are touched
// without a lock: the scan controller never posts two of these at once.
#include "KRMainController.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include "KRMVBundleController.h"
#include "KRMonitorBridge.h"
#include "KRScanControllerIface.h"
#include "KRPlugInSendTrace.h"
#include "KRUIController.h"
#include "KrFourCC.h"
#include "KrSvcPDFMaker.h"

namespace {

// Keys of KRScanDataInfo and KRPartnerFileInfo.
const QString kKeyDocumentPath = QStringLiteral("Document Path");
const QString kKeyBackImagePath = QStringLiteral("BackImagePath");
const QString kKeyDocumentType = QStringLiteral("Document Type");
const QString kKeyScannedIndex = QStringLiteral("ScannedIndex");
const QString kKeyFileType = QStringLiteral("File Type");
const QString kKeyPageCount = QStringLiteral("Page Count");
const QString kKeyFileSize = QStringLiteral("File Size");
const QString kKeyCreateTime = QStringLiteral("Create Time");
const QString kKeyOpenResetWindow = QStringLiteral("open reset window");

// "Document Type" values.
constexpr int kDocTypeDocument = 0;
constexpr int kDocTypeBusinessCard = 1;
constexpr int kDocTypeReceipt = 2;
constexpr int kDocTypePhotograph = 3;
// "File Type" values.
constexpr int kFileTypeJPEG = 0;
constexpr int kFileTypePDF = 1;
// The partner scan modes that change the way documents go.
constexpr int kScanModeAutomatic = 0;
constexpr int kScanModeDocumentsAsJPEG = 2;
// "File Format" 2 of the document setting: JPEG.
constexpr int kFileFormatJPEG = 2;

QString recordPath(const QVariantMap& info, bool back) {
  return info.value(back ? kKeyBackImagePath : kKeyDocumentPath).toString();
}

bool isJpegPath(const QString& path) { return QFileInfo(path).suffix().compare(u"jpg", Qt::CaseInsensitive) == 0; }

// The page count of the PDF at `path`; 0 when it cannot be opened.
int pdfPageCount(const QString& path) {
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(path.toStdString(), &source) != 0 || !source) return 0;
  const int32_t pages = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);
  return pages;
}

// Hands `files` to the plug-in. A refusal becomes the job's delivery error
// (m_errSendMavlorin) and cancels the job.
void sendToPlugIn(KRUIController* hub, KRScanControllerIface* scanController, const QVariantList& files) {
  KRMVBundleController* plugIn = hub->getMavlorinBundle();
  if (!plugIn) return;
  const int result = plugIn->SendFileToMavlorin(files);
  tracePlugInSend(files, result);
  if (result == 0 || !scanController) return;
  scanController->m_errSendMavlorin = static_cast<int16_t>(KRUIControllerBase::setUIMavlorinError(result));
  scanController->cancelScan();
}

}  // namespace

QDateTime KRMainController::createTimeOfFile(const struct statx& attributes) {
  // Not every file system keeps a birth time; the modification time then
  // stands for it, so that the file is still delivered.
  const struct statx_timestamp& t = (attributes.stx_mask & STATX_BTIME) ? attributes.stx_btime : attributes.stx_mtime;
  return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

std::optional<QVariantMap> KRMainController::createDictionaryForSend(const QVariantMap& scanDataInfo, int nFileType,
                                                                     bool bAddBackInfo) {
  const QString path = recordPath(scanDataInfo, bAddBackInfo);
  if (path.isEmpty()) return std::nullopt;
  const QVariant documentType = scanDataInfo.value(kKeyDocumentType);
  if (!documentType.isValid()) return std::nullopt;

  struct statx attributes {};
  const QByteArray native = QFile::encodeName(path);
  if (statx(AT_FDCWD, native.constData(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &attributes) != 0 ||
      !(attributes.stx_mask & STATX_SIZE) || !(attributes.stx_mask & (STATX_BTIME | STATX_MTIME)))
    return std::nullopt;

  QVariantMap record;
  record.insert(kKeyDocumentPath, path);
  record.insert(kKeyDocumentType, documentType);
  record.insert(kKeyFileType, nFileType);
  record.insert(kKeyPageCount, nFileType == kFileTypeJPEG ? 1 : pdfPageCount(path));
  record.insert(kKeyFileSize, static_cast<qlonglong>(attributes.stx_size));
  record.insert(kKeyCreateTime, createTimeOfFile(attributes));
  const QVariant scannedIndex = scanDataInfo.value(kKeyScannedIndex);
  if (scannedIndex.isValid()) record.insert(kKeyScannedIndex, scannedIndex);
  return record;
}

void KRMainController::createSingleFileInfo(const QVariantMap& scanDataInfo, bool bAddBackInfo, QVariantList* array,
                                            int nFileType) {
  if (!array) return;
  const QString path = recordPath(scanDataInfo, bAddBackInfo);
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  if (std::optional<QVariantMap> record = createDictionaryForSend(scanDataInfo, nFileType, bAddBackInfo))
    array->append(*record);
}

void KRMainController::receiveDataAfterScan(const KRNotification& notification) {
  KRUIController* hub = m_pUIController;
  if (!hub || !notification.userInfo) return;
  const QVariantMap& info = *notification.userInfo;
  const bool isJpeg = isJpegPath(recordPath(info, false)) || isJpegPath(recordPath(info, true));
  const QVariant documentType = info.value(kKeyDocumentType);
  const int docType = documentType.isValid() ? documentType.toInt() : -1;
  const int scanMode = m_pScanController ? m_pScanController->m_ScanningSettingForKRCrop.iScanType : 0;
  const int documentFormat = m_pScanController ? m_pScanController->m_ScanningSettingForKRCrop.iFileFormatInDocument : 0;

  QVariantList& held = hub->getDocuJpgArrayWhenAutoMode();
  QVariantList batch;
  if (docType == kDocTypeDocument && isJpeg) {
    if (scanMode == kScanModeDocumentsAsJPEG) {
      // Documents as JPEG: the finish step sends them all as one note.
      hub->m_bDocumentJpgInAutoMode = false;
      createSingleFileInfo(info, false, &hub->getDocumentFiles(), kFileTypeJPEG);
      createSingleFileInfo(info, true, &hub->getDocumentFiles(), kFileTypeJPEG);
    } else {
      hub->m_bDocumentJpgInAutoMode = true;
      // A sheet that does not follow the held run ends that run.
      if (!held.isEmpty() &&
          held.last().toMap().value(kKeyScannedIndex).toInt() + 1 != info.value(kKeyScannedIndex).toInt()) {
        batch += held;
        held.clear();
      }
      createSingleFileInfo(info, false, &held, kFileTypeJPEG);
      createSingleFileInfo(info, true, &held, kFileTypeJPEG);
    }
  } else if ((docType == kDocTypeDocument || docType == kDocTypeReceipt) && !isJpeg) {
    hub->m_bDocumentJpgInAutoMode = false;
    createSingleFileInfo(info, false, &batch, kFileTypePDF);
  } else if (docType == kDocTypeBusinessCard || docType == kDocTypePhotograph || docType == kDocTypeReceipt) {
    // Files sent one by one; the finish step checks their indexes.
    if (!(documentFormat == kFileFormatJPEG && scanMode == kScanModeAutomatic))
      hub->getRecordMissingIndex().append(info.value(kKeyScannedIndex));
    hub->m_bDocumentJpgInAutoMode = false;
    createSingleFileInfo(info, false, &batch, kFileTypeJPEG);
    createSingleFileInfo(info, true, &batch, kFileTypeJPEG);
  }

  if (!hub->m_bDocumentJpgInAutoMode && !held.isEmpty()) {
    const QVariantList run = held;
    held.clear();
    sendToPlugIn(hub, m_pScanController, run);
  }
  if (!batch.isEmpty() && hub->m_bCheckMavlorinExistBeforeSend) sendToPlugIn(hub, m_pScanController, batch);
}

void KRMainController::bundlePowerSavingNotification(const KRNotification&) {
  SendNotificationQueueToMonitor(kr::fourCC("Enps"), 2);
}

void KRMainController::bundleUpdatePageRollerCount(const KRNotification&) {
  SendNotificationQueueToMonitor(kr::fourCC("Uaws"), 2);
}

void KRMainController::bundleResetRollCountNotification(const KRNotification&) {
  SendNotificationQueueToMonitor(kr::fourCC("Rsrc"), 2);
}

void KRMainController::bundleQuitTheApplication(const KRNotification&) { terminate(); }

void KRMainController::openResetScannerInfoSheet(const KRNotification& notification) {
  if (!m_pUIController || !notification.userInfo) return;
  m_pUIController->setResetScannerSheetOpen(notification.userInfo->value(kKeyOpenResetWindow).toInt() == 1);
}

void KRMainController::updateWifiViewInfo(const KRNotification& notification) {
  if (notification.userInfo)
    SendNotificationQueueToMonitorToUSerInfo(kr::fourCC("Uwfi"), 2, &*notification.userInfo);
  else
    SendNotificationQueueToMonitor(kr::fourCC("Uwfi"), 2);
}
