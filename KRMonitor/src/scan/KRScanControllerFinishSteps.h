// The steps the two finishes of a scan job share (doScanFinish and
// finishScan, KRScanControllerFinish.cpp and KRScanControllerFinishScan.cpp).
// Main thread only; every step tolerates a missing hub. Not for other users.
#pragma once

#include <QString>

#include <cstdint>

class KRScanController;
struct KR_SHEET_IMG;

namespace kr::finish {

// Scan error numbers the finish sets for the error dialogs.
inline constexpr uint32_t kErrAppCannotLaunch = 37;
inline constexpr uint32_t kErrContinueScan = 39;
inline constexpr uint32_t kErrCombineDiskFull = 82;
inline constexpr uint32_t kErrAllPagesBlank = 97;

// The monitor codes the finish posts.
void postOcurError();

// Mobile model (30..39, 170) and overhead model and later (40 and above).
bool isMobileModel(uint8_t hardwareType);
// A sheet scanned on both faces: it has a back-face file (temporary, result
// or card-mode); the record keeps no side count of its own.
bool isTwoSidedSheet(const KR_SHEET_IMG& sheet);

// The job was asked for by an extension application (registered, or configured as the job's application).
bool isExtensionJob(const KRScanController& sc);
// An end setting: the extension application's kind first in an extension
// job, else (or when that is not set) the configuration kind.
long readSetting(bool extensionJob, unsigned long extKind, unsigned long kind);
// The card mode of an extension job (its kind 11); 0 otherwise.
long cardMode(bool extensionJob);

// Writes and closes the job's open PDF under the busy cursor (nothing without one).
void closeOpenPDF(KRScanController& sc);
// Closes the job's open PDF (busy cursor around the write) and, when it is a
// plain PDF (m_PDFFilePath set), announces it. Then, unless `stopOnRefusal`
// and the plug-in refused it (m_errSendMavlorin set), forgets it and counts
// its size. False only when it stopped on a refusal. Nothing without an open PDF.
bool closeAndAnnounceOpenPDF(KRScanController& sc, bool stopOnRefusal);

// Fills m_arrSheetImgResultFilesPath from the sheets' result files when it is
// empty; false when the sheets could not be listed.
bool collectResultFiles(KRScanController& sc);

// The combining step: sheet clean-up, the hub's document kind, the card
// lists and combineScanResultFiles. A failure is posted as the job's error
// (38 as 82); false then.
bool combineForFinish(KRScanController& sc);

// The OCR cancel mode: repairs the name list and either reports the OCR
// error (false: the job has ended) or replaces the searchable files by the
// plain ones and, with `deliverFiles`, hands those the searchable-PDF thread
// did not announce to the plug-in.
bool ocrCancelMode(KRScanController& sc, bool deliverFiles);

// The empty-file sweep of m_ArrayFilesURL: files that are missing or empty
// are dropped (empty ones deleted), with their companions in m_aFileURL.
enum class Sweep { Kept, NilEntry, Empty };
Sweep sweepEmptyFiles(KRScanController& sc);

// A notice of the finish under the title "QorKrMon", with m_bAbsoluteErr set
// while it is shown and the manager brought to the front.
void showNotice(KRScanController& sc, const QString& messageKey);

// Hands the hub's document list and, when pending, the JPEG pages of
// automatic mode to the plug-in. A refusal becomes the job's error (posted); false then.
bool deliverHubFiles(KRScanController& sc);

// The hand-over to the crop window or the rename panel: the job is marked
// pending; when a crop report failed the crop window takes the files (true:
// keep them); otherwise the job ends and, with `renameFiles`, the rename
// panel opens (with `busyWhileRenaming` the monitor status is busy while it
// is up and idle after). False then.
bool handToCropOrRename(KRScanController& sc, bool renameFiles, bool busyWhileRenaming);

// A job whose save folder refused output files that reached no other place
// (m_arrUnsavedFiles) is not delivered as finished: the first time this is
// asked, the save error of the job start's folder check (38, 22 or 88) is
// shown as the hub shows a scan error (the job interrupted, monitor status
// error) and true is returned: the job waits for the error dialog with its
// files in the temporary folder. Asked again (the dialog's stop), false: the
// job ends and endJob keeps the files.
bool raiseUnsavedCopyError(KRScanController& sc);

// The pages of the job's searchable files that went in without text because
// their recognition was given up: a console line and an alert under
// "QorKrMon" with their number, once, after the files were delivered.
void reportPagesWithoutText(KRScanController& sc);

// The end of a job: ScanEnd, its error, the configuration closed, the file
// lists emptied (unless `keepFiles` or the quick-launch menu was launched),
// the temporary files released, the status and the job end, and the
// device-add notice. `fromFinishScan` leaves out the status refreshes of the
// plain finish and resets the timer scan. Files the save folder refused are
// moved out of the job's temporary folders into the temporary folder itself
// before those are removed, unless the job is `cancelled`.
void endJob(KRScanController& sc, bool cancelled, bool keepFiles, bool fromFinishScan);

}  // namespace kr::finish
