// The searchable-PDF finishing and its file moves (placeholder until it is
// built: the plain PDFs are moved to their output names and announced).
#include "KRScanController.h"

#include <filesystem>
#include <system_error>

#include "KROCRProcess.h"

// Stand-in until the searchable finishing is built, which replaces it: a job
// whose pages went the searchable way is not stranded. Each plain PDF is
// moved to its output name and announced as a searchable PDF with the
// document type it was started with, then the job ends as the finishing ends
// it. A file the plug-in refuses leaves the job to the cancel path.
void KRScanController::deleteTempFileAndFinishSearchablePDF(bool launchApp) {
  for (qsizetype i = 0; i < m_aFileURL.size() && i < m_ArrayFilesURL.size(); ++i) {
    const QString plainPath = m_aFileURL[i].toLocalFile();
    const std::filesystem::path plain = plainPath.toStdString();
    const std::filesystem::path output = m_ArrayFilesURL[i].toLocalFile().toStdString();
    std::error_code ec;
    if (plain.empty() || output.empty() || !std::filesystem::exists(plain, ec)) continue;
    std::filesystem::create_directories(output.parent_path(), ec);
    std::filesystem::remove(output, ec);
    std::filesystem::rename(plain, output, ec);
    if (ec) {  // another volume: copy, then remove the plain file
      ec.clear();
      if (!std::filesystem::copy_file(plain, output, ec)) continue;
      std::filesystem::remove(plain, ec);
    }
    sendMavlorinNotifyAndSaveCopy(QString::fromStdString(output.string()), ++m_nScanPageIndex,
                                  m_searchableFileTypes.value(plainPath, 0));
    if (m_errSendMavlorin != 0) return;
  }
  m_aFileURL.clear();
  m_searchableFileTypes.clear();
  finishScan(false, false, launchApp);
}
void KRScanController::validateSearchablePDFNameArray(QList<QUrl>*) {}
void KRScanController::OCRErrorOccurred(uint32_t) {}
void KRScanController::removeFileAndMoveSearchableFileWhenIndicateCancel(QList<QUrl>*, const QList<QUrl>&, int) {}
void KRScanController::DoCreatThreadError() {}
void KRScanController::DoSearchablePDFFinish() {}
void KRScanController::DoSearchablePDFError() {}
void KRScanController::DoCancelSearchablePDF() {}
void KRScanController::moveAndSendFilesWithoutOCR() {}

std::optional<QVariantMap> KRScanController::createFileInfoSendToMavlorin(const QString&, int) { return std::nullopt; }
void KRScanController::KRMoveFiles(const QList<QUrl>&, const QString&) {}
void KRScanController::moveSearchablePDF2SaveFolder() {}
uint32_t KRScanController::FinishMakeSearchablePDF() { return 0; }
uint32_t KRScanController::InitSearchablePDFError() { return 0; }
