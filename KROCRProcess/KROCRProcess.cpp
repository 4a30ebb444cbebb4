// The manager's side of the OCR controller: job decisions, the controller's
// launch, search and watch, the requester's events and the decoding of their
// answers, the page entries' release and the searchable files' creator and
// keywords.
#include "KROCRProcess.h"

#include <unistd.h>

#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "KRCommonOCRState.h"
#include "KRLog.h"
#include "KROCRWatchState.h"
#include "KRScanController.h"
#include "KrBundleCore.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrProcInfo.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrSvcPDFMaker.h"

using kr::messages::KrAppleEvent;
namespace proto = kr::ocrproto;

namespace {

constexpr uint32_t kThreadCreateErr = 0xD0010006u;
constexpr int kFileNotFound = -43;
constexpr int kLaunchFailed = -1;
constexpr int kBadParameter = -50;
// The manager's send modes as return ids: 1 without a reply, 3 waiting for one.
constexpr int32_t kReturnIdNoReply = 1;
constexpr int32_t kReturnIdWaitReply = 3;
// Twenty tries with 50 ms between them give a newly started controller about one second to open
// its socket, and launchOCRProcess blocks its caller for that time at worst.
constexpr int kLaunchLookups = 20;
constexpr auto kLaunchLookupPause = std::chrono::milliseconds(50);
// The pause between two searches for the controller, so its end may go unnoticed for about this
// long. A stop request cuts the pause short.
constexpr auto kWatchInterval = std::chrono::milliseconds(300);
// The creator's product part (its length is where the model part starts).
constexpr QLatin1String kCreatorProduct("Korrivan Manager");
// Counted in QString characters over the keyword texts of a whole list, separators not included.
constexpr int kKeywordBudget = 255;
void logLine(uint16_t line, const char* function, uint32_t code, const QString& text) {
  ConsoleLogPrint(line, __FILE__, function, code, text.toUtf8().constData());
}

// Holds g_OCRResultLock when it exists.
std::unique_lock<std::mutex> lockPageEntries() {
  // The lock is returned by value, so the entries stay locked until the caller's variable goes out
  // of scope or is unlocked. The mutex is not recursive: code that holds it must not call a
  // function that takes it again, such as releaseStructPDFOCRInfo.
  return g_OCRResultLock ? std::unique_lock<std::mutex>(*g_OCRResultLock) : std::unique_lock<std::mutex>();
}

// The marker flag of a page from the job's settings: 0 without marker OCR,
// 2 in the engine's second mode, else 1.
int markerFlagFromSettings(const KRScanningSettingForKRCrop& s) {
  if (s.iIsDoMarkerOCR != 1) return 0;
  return s.iOCRMode == 1 ? 2 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
KROCRProcess::KROCRProcess(KRScanController* scanController)
    : m_pScanController(scanController), m_watch(std::make_shared<KROCRWatchState>()) {}

// A watcher thread uses this object, so destruction has to wait until the last one has counted
// itself out. Setting `stop` under the mutex and notifying ends a watcher's pause at once; one
// that is busy searching finishes that search first. Destroying the object on a watcher thread
// would make it wait for itself.
KROCRProcess::~KROCRProcess() {
  std::unique_lock<std::mutex> lock(m_watch->mutex);
  m_watch->stop = true;
  m_watch->cv.notify_all();
  m_watch->cv.wait(lock, [this] { return m_watch->running == 0; });
}

// Puts the job state back to its start values. With the controller ids at 0 the send methods do
// nothing and report 0, so this belongs before launchOCRProcess, which sets the ids.
void KROCRProcess::resetOCRProcessParameter() {
  m_iOCRControllerProID.store(0);
  m_iJobControllerProID.store(0);
  m_bIsOcrControllerLaunch.store(false);
  // A watcher left from an earlier job sees this flag after its pause and leaves without
  // disconnecting.
  m_bOCRProcessThreadActive.store(false);
  m_iOCRCancelRemoveFile.store(0);
  m_bIndicateCancelFileIndex.store(0);
  m_errorOCRProcess.store(0);
  m_iPagesWithoutText.store(0);
  // No searchable file announced or written yet: a job whose OCR does not
  // start hands over all of its plain files.
  g_nCurPDFIndex.store(0);
  g_nWrittenPDFCount.store(0);
}

// ----- job decisions -----------------------------------------------------------------
bool KROCRProcess::checkIsDoOCR() const {
  // File format 2 rules OCR out whatever else is set. A searchable PDF then needs it regardless of
  // card mode, hardware or colour mode, while marker OCR alone has to pass every one of those
  // tests. For example, marker OCR on hardware type 20 gives false, but the same job with
  // iIsDoSearchablePDF at 1 gives true.
  if (!m_pScanController) return false;
  const KRScanningSettingForKRCrop& s = m_pScanController->m_ScanningSettingForKRCrop;
  if (s.iFileFormat == 2) return false;
  if (s.iIsDoSearchablePDF == 1) return true;
  const uint8_t hw = m_pScanController->hardwareType();
  return s.iIsDoMarkerOCR == 1 && s.iCardMode != 1 && hw != 20 && hw != 21 && hw != 40 && s.iColorMode != 3 &&
         s.iColorMode != 4;
}

// Judges the format passed in, not the one in the settings, and ignores marker OCR. A job with
// marker OCR only can get true from the overload without arguments and false from this one.
bool KROCRProcess::checkIsDoOCR(int fileFormat) const {
  if (!m_pScanController) return false;
  return fileFormat != 2 && m_pScanController->m_ScanningSettingForKRCrop.iIsDoSearchablePDF == 1;
}

// ----- the controller process ----------------------------------------------------------
int32_t KROCRProcess::findOCRController() {
  // A process counts as the controller only once its message socket exists, so one that is still
  // starting is passed over and events are not sent to it too early. The first match wins. With
  // the error code overload a failing file check does not throw; it reads as "no socket".
  for (const kr::process::KrProcInfo& p : kr::process::findByName(proto::kControllerProcessName)) {
    std::error_code ec;
    if (std::filesystem::exists(kr::messages::socketPathFor(p.pid), ec)) return p.pid;
  }
  return 0;
}

// Takes over a controller that is already running, or else starts one from the bundle's resources
// and polls until it can be reached. True means that both ids are set and a watcher was asked for;
// false means that both ids are 0.
bool KROCRProcess::launchOCRProcess() {
  m_iOCRControllerProID.store(0);
  m_iJobControllerProID.store(0);
  if (const int32_t pid = findOCRController(); pid != 0) {
    m_iOCRControllerProID.store(pid);
    m_iJobControllerProID.store(pid);
    startWatcher();
    return true;
  }

  bool found = false;
  const kr::bundle::KrBundle& bundle = kr::bundle::mainBundle();
  const QString executable =
      QString::fromStdString(bundle.resourcesPath()) + QString::fromLatin1(proto::kControllerBundlePath);
  int err = 0;
  // Either an empty bundle path or a missing executable ends the attempt before any process is
  // started.
  if (bundle.path().empty() || !QFileInfo(executable).isFile())
    err = kFileNotFound;
  else if (!QProcess::startDetached(executable, {}))
    err = kLaunchFailed;
  if (err != 0) {
    logLine(__LINE__, __func__, static_cast<uint32_t>(err),
            QStringLiteral("launchResidentApp Failed, err:[%1].").arg(err));
  } else {
    // A successful start says only that the process exists, not that it listens. The id is
    // therefore taken from the same search that checks for the socket, not from the start call.
    for (int i = 0; i < kLaunchLookups && !found; ++i) {
      if (const int32_t pid = findOCRController(); pid != 0) {
        m_iOCRControllerProID.store(pid);
        m_iJobControllerProID.store(pid);
        found = true;
      } else {
        std::this_thread::sleep_for(kLaunchLookupPause);
      }
    }
    if (!found) logLine(__LINE__, __func__, 0, QStringLiteral("Fail to launch OCRControllerProcess.cpp"));
  }
  if (!found) {
    // Without a controller the job is marked in the same field that cancelOCR fills with its mode,
    // and no watcher is started.
    m_iOCRCancelRemoveFile.store(1);
    return false;
  }
  startWatcher();
  return true;
}

void KROCRProcess::startWatcher() {
  {
    // The thread is counted before it exists. If it counted itself, the destructor could see 0 and
    // finish while the thread was just starting.
    std::lock_guard<std::mutex> lock(m_watch->mutex);
    ++m_watch->running;
  }
  // The thread keeps its own reference to the watch state. Once `running` is 0 the destructor may
  // return, yet the thread still has to notify and release the mutex, which must not go away with
  // the object.
  std::shared_ptr<KROCRWatchState> watch = m_watch;
  try {
    std::thread([this, watch] {
      stakeoutOCRControllerProcessFinish();
      // From here on the thread touches only `watch`, since the object may be gone as soon as the
      // count drops.
      std::lock_guard<std::mutex> lock(watch->mutex);
      --watch->running;
      watch->cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    // No watcher: the job goes on; a controller that goes is then noticed by the sends.
    std::lock_guard<std::mutex> lock(m_watch->mutex);
    // Takes back the count for the thread that never started; otherwise the destructor would wait
    // for it without end.
    --m_watch->running;
    logLine(__LINE__, __func__, kThreadCreateErr, QStringLiteral("Reason:[%1]").arg(QString::fromUtf8(e.what())));
  }
}

// Runs on the watcher thread and ends in one of three ways: the object is being destroyed, the
// job's OCR is no longer active, or the controller is gone. Only the last one disconnects.
// m_bOCRProcessThreadActive has to be set before the first pause of 300 ms ends, or a new watcher
// leaves at its first check.
void KROCRProcess::stakeoutOCRControllerProcessFinish() {
  while (findOCRController() != 0) {
    std::unique_lock<std::mutex> lock(m_watch->mutex);
    // The predicate is tested before waiting too, so a stop set during the search is not missed. A
    // timeout returns false and the watch goes on.
    if (m_watch->cv.wait_for(lock, kWatchInterval, [this] { return m_watch->stop; })) return;
    lock.unlock();
    if (!m_bOCRProcessThreadActive.load()) return;
  }
  // Called on the watcher thread, while `running` still counts it, so the object cannot be
  // destroyed during the call.
  disconnectWithOCRCtrl();
}

// ----- events ----------------------------------------------------------------------------
int KROCRProcess::sendEventClassDataWithProcessID(uint32_t eventClass, uint32_t eventId, uint32_t key1,
                                                  const QByteArray& data1, uint32_t key2, const QByteArray& data2,
                                                  uint32_t key3, const QByteArray& data3, int32_t processId,
                                                  KrAppleEvent* reply) {
  // An empty block is an absent pair, as an invalid value is to the other sender.
  const auto value = [](const QByteArray& data) { return data.isEmpty() ? QVariant() : QVariant(data); };
  // The argument order changes here: this method takes each key before its data, the other one
  // takes the data before its key.
  return sendEventClassDataDesWithProcessID(eventClass, eventId, value(data1), key1, value(data2), key2, value(data3),
                                            key3, processId, reply);
}

// Builds one event from up to three pairs and sends it. The `reply` pointer decides the kind: null
// sends and returns, anything else asks a question and waits for the answer.
int KROCRProcess::sendEventClassDataDesWithProcessID(uint32_t eventClass, uint32_t eventId, const QVariant& data1,
                                                     uint32_t key1, const QVariant& data2, uint32_t key2,
                                                     const QVariant& data3, uint32_t key3, int32_t processId,
                                                     KrAppleEvent* reply) {
  // Id 0 stands for "no controller". The send is skipped and reported as success, so a caller that
  // needs an answer has to check the id itself, as sendCheckPageStatusEventToOCRProcess does.
  if (processId == 0) return 0;
  try {
    KrAppleEvent event(eventClass, eventId);
    event.returnId = reply ? kReturnIdWaitReply : kReturnIdNoReply;
    event.transactionId = 0;
    const std::pair<uint32_t, const QVariant*> pairs[] = {{key1, &data1}, {key2, &data2}, {key3, &data3}};
    for (const auto& [key, data] : pairs)
      if (key != 0 && data->isValid()) event.setParam(key, *data);
    // Blocks the calling thread until the answer comes or the default timeout ends the wait.
    if (reply) return kr::messages::sendQuestion(processId, event, reply, kr::messages::kDefaultTimeout);
    return kr::messages::sendEvent(processId, event);
  } catch (const std::exception& e) {
    // An exception from building or sending ends here and becomes -1, so callers deal with return
    // codes only.
    logLine(__LINE__, __func__, 0, QStringLiteral("Reason:[%1]").arg(QString::fromUtf8(e.what())));
    return -1;
  }
}

int KROCRProcess::sendScanStartToOCRProcess(unsigned scanType, long language) {
  proto::OCRStartArchive start;
  // Scan type 1 is sent as mode 2 and every other type as mode 1. Only the low 16 bits of the
  // resolution go out: 300 stays 300, and 65836 would also arrive as 300.
  start.nScanMode = scanType == 1 ? 2 : 1;
  start.nResolution = (m_pScanController ? m_pScanController->m_ScanningSettingForKRCrop.iResolution : 0) & 0xFFFF;
  start.nLangID = static_cast<int32_t>(language);
  QByteArray data;
  if (proto::encodeStartArchive(start, &data) != kr::archive::kArchiveOk) return kBadParameter;
  return sendEventClassDataWithProcessID(proto::kClassController, proto::kEventStart, proto::kKeyStartArchive, data,
                                         0, {}, 0, {}, m_iOCRControllerProID.load(), nullptr);
}

int KROCRProcess::sendScanPageInfoToOCRProcess(const QString& onePagePDF, int fileIndex, int markerFlag,
                                               bool searchable) {
  // A page without a file is refused before anything is encoded or sent.
  if (onePagePDF.isEmpty()) return -1;
  KROCRPageArchiveInfo info;
  info.markerFlag = markerFlag;
  info.searchable = searchable;
  info.path = onePagePDF;
  info.fileIndex = fileIndex;
  // Each event carries a PDF of one page, so the page index stays 0 and the file index alone
  // identifies the page. The status question uses the same pair.
  info.pageIndex = 0;
  const QByteArray data = encodeData(info);
  return sendEventClassDataWithProcessID(proto::kClassController, proto::kEventAddPage, proto::kKeyPageArchive, data,
                                         0, {}, 0, {}, m_iOCRControllerProID.load(), nullptr);
}

int KROCRProcess::sendScanFinishToOCRProcess(bool cancel) {
  // Finishing and cancelling are the same event and differ only in this mode value.
  const QVariant mode = static_cast<int32_t>(cancel ? proto::kEndCancel : proto::kEndFinish);
  return sendEventClassDataDesWithProcessID(proto::kClassController, proto::kEventEnd, mode, proto::kKeyEndMode, {},
                                            0, {}, 0, m_iOCRControllerProID.load(), nullptr);
}

// Asks the controller where a page is and applies the answer to its entry. The entry may still be
// undone afterwards, in which case the caller has to ask again. `status` is written only when an
// answer could be decoded, so it should hold a start value.
int KROCRProcess::sendCheckPageStatusEventToOCRProcess(KR_OCR_PAGE_INFO* entry, int32_t* status) {
  if (!entry) return kBadParameter;
  proto::OCRPageStatusArchive request;
  request.nFileIndex = entry->nFileIndex;
  request.nPageIndex = 0;
  QByteArray data;
  if (proto::encodePageStatusArchive(request, &data) != kr::archive::kArchiveOk) return kBadParameter;
  const int32_t pid = m_iOCRControllerProID.load();
  if (pid == 0) {
    // Nothing is sent, so no answer comes: the page is given up.
    entry->giveUp();
    return 0;
  }
  // A failed question still hands back its (empty) answer, which gives the page up.
  KrAppleEvent reply;
  sendEventClassDataWithProcessID(proto::kClassController, proto::kEventPageStatus, proto::kKeyPageStatusRequest, data,
                                  0, {}, 0, {}, pid, &reply);
  return static_cast<int>(decodeDataForPageStatus(&reply, entry, status));
}

// Turns a status answer into one of three outcomes: the entry stays undone and can be asked about
// again, it receives its results, or it is given up. Takes g_OCRResultLock itself for a delivered
// page, so the caller must not hold it.
long KROCRProcess::decodeDataForPageStatus(const KrAppleEvent* reply, KR_OCR_PAGE_INFO* entry,
                                           int32_t* answered) {
  if (!entry) return kBadParameter;
  // The type is checked first because toByteArray would also convert other types, such as a
  // string; those count as no answer.
  const QByteArray answer =
      reply && reply->hasParam(proto::kKeyPageStatusAnswer) &&
              reply->param(proto::kKeyPageStatusAnswer).typeId() == QMetaType::QByteArray
          ? reply->param(proto::kKeyPageStatusAnswer).toByteArray()
          : QByteArray();
  int32_t status = 0;
  if (answer.isEmpty() || proto::decodePageStatusAnswer(answer, &status) != kr::archive::kArchiveOk) {
    // Without a readable answer the page is marked done without text, so that whoever waits for it
    // is not held up for good.
    entry->giveUp();
    return 0;
  }
  if (answered) *answered = status;
  switch (status) {
    // All three leave the entry undone. The pause of 1 ms on the caller's thread keeps a loop of
    // questions from running flat out.
    case proto::kPageStatusQueued:
    case proto::kPageStatusAtClient:
    case proto::kPageStatusReturned:
      // Still at the controller.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    case proto::kPageStatusDelivered: {
      // Decoding goes into a scratch entry, so the lock is not held during it and the real entry
      // is never seen half filled. The answer must carry the page archive next to the status.
      KR_OCR_PAGE_INFO scratch;
      if (receiveAndDecodeData(reply, &scratch) != 0) {
        entry->giveUp();
        return 0;
      }
      std::unique_lock<std::mutex> lock = lockPageEntries();
      // The page may have arrived through ocrProcessPerPageCallBack in the meantime. An entry that
      // is done belongs to its reader and must not be written again, and a result for another file
      // index is not used either.
      if (scratch.nFileIndex == entry->nFileIndex && !entry->isDone()) {
        entry->arrMarker = std::move(scratch.arrMarker);
        entry->pOCRResult = scratch.pOCRResult;
        // The entry owns the words now. Clearing the scratch pointer keeps the free call below
        // from releasing them under the entry.
        scratch.pOCRResult = nullptr;
        if (scratch.isGivenUp())
          entry->giveUp();
        else
          entry->markDone();
      }
      lock.unlock();
      // Releases the words when they were not handed over, as for a page that was already done.
      KrSvcOCRFreeResult(&g_StructOCRParam, &scratch.pOCRResult);
      return 0;
    }
    // The controller does not know the page, so it is sent again with flags worked out from the
    // job's settings. The entry stays undone and the result of the send is returned.
    case proto::kPageStatusUnknownPage: {
      const KRScanningSettingForKRCrop settings =
          m_pScanController ? m_pScanController->m_ScanningSettingForKRCrop : KRScanningSettingForKRCrop{};
      return sendScanPageInfoToOCRProcess(entry->urlOnePagePDF, entry->nFileIndex, markerFlagFromSettings(settings),
                                          settings.iIsDoSearchablePDF == 1);
    }
    default:
      // Given up: the page goes into the file without text.
      entry->giveUp();
      return 0;
  }
}

// Decodes a page archive for both the page event and the status answer. On failure `info` is left
// as it was; on 0 it is marked done. It takes no lock and overwrites pOCRResult without freeing
// it, so callers pass a fresh entry of their own and free what they do not hand on.
int KROCRProcess::receiveAndDecodeData(const KrAppleEvent* event, KR_OCR_PAGE_INFO* info) {
  if (!event || !info || !event->hasParam(proto::kKeyPageArchive)) return kBadParameter;
  const QVariant param = event->param(proto::kKeyPageArchive);
  if (param.typeId() != QMetaType::QByteArray || param.toByteArray().isEmpty()) return kBadParameter;
  QVariantMap fields;
  if (const int rc = kr::archive::unarchive(param.toByteArray(), &fields); rc != kr::archive::kArchiveOk) {
    logLine(__LINE__, __func__, static_cast<uint32_t>(rc),
            QStringLiteral("Reason:[%1]").arg(QString::fromLatin1(kr::archive::archiveStatusText(rc))));
    return kBadParameter;
  }
  const int32_t fileIndex = proto::archivedInt32(fields, proto::kArchFileIndex);
  const QByteArray markerResult = proto::archivedData(fields, proto::kArchMarkerResult);
  const QByteArray ocrResult = proto::archivedData(fields, proto::kArchOCRResult);
  const int32_t markerErr = proto::archivedInt32(fields, proto::kArchMarkerErr);
  const int32_t searchableErr = proto::archivedInt32(fields, proto::kArchSearchableErr);
  const int32_t processTime = proto::archivedInt32(fields, proto::kArchOCRProcessTime);
  m_nMaxProcessNumber.store(proto::archivedInt32(fields, proto::kArchMaxProcessNum));

  // Markers and words are judged separately, so a page can bring one without the other. A failed
  // marker result leaves arrMarker empty and does not give the page up.
  if (markerErr == 0 && !markerResult.isEmpty())
    if (QStringList texts; proto::decodeMarkerResult(markerResult, &texts) == kr::archive::kArchiveOk)
      info->arrMarker = std::move(texts);
  if (searchableErr == 0 && !ocrResult.isEmpty()) {
    tagPAGEOCRWORDRESULT* words = nullptr;
    // `info` takes ownership of the words here; they are released with KrSvcOCRFreeResult, not by
    // the entry's destruction.
    if (KrSvcOCRGreateResultFromData(ocrResult, &words) == 0) info->pOCRResult = words;
  }
  info->nFileIndex = fileIndex;
  info->nOCRTime = processTime;
  // The controller gave the page up (its clients kept ending on it), or its
  // recognition failed: no words came back for it.
  if (searchableErr != 0) info->bGivenUp.store(1, std::memory_order_relaxed);
  // Has to come last: its release store makes the fields written above visible to a reader that
  // sees the page as done. With a searchable error of 5, for example, the words are skipped,
  // bGivenUp and bDone become 1, and the method still returns 0.
  info->markDone();
  return 0;
}

// Packs what the controller needs to know about one page. An empty array is the only sign of
// failure the caller gets.
QByteArray KROCRProcess::encodeData(const KROCRPageArchiveInfo& info) {
  proto::OrderedKeys keys;
  keys.add(proto::kArchFileIndex, info.fileIndex);
  keys.add(proto::kArchPDFPath, info.path);
  keys.add(proto::kArchSearchableFlag, info.searchable);
  keys.add(proto::kArchMarkerFlag, info.markerFlag);
  keys.add(proto::kArchPageIndex, info.pageIndex);
  QByteArray data;
  if (const int rc = keys.archive(&data); rc != kr::archive::kArchiveOk) {
    logLine(__LINE__, __func__, static_cast<uint32_t>(rc),
            QStringLiteral("Reason:[%1]").arg(QString::fromLatin1(kr::archive::archiveStatusText(rc))));
    return {};
  }
  return data;
}

void KROCRProcess::cancelOCR(int mode) {
  // The cancel goes out before disconnecting, because sending needs the controller's id.
  // ocrProcessEndCallBack keeps the same order.
  sendScanFinishToOCRProcess(true);
  m_iOCRCancelRemoveFile.store(mode);
  if (m_pScanController) m_pScanController->m_bCreatePDFThreadCancel.store(true);
  disconnectWithOCRCtrl();
}

// ----- page entries and the searchable files -----------------------------------------------
void KROCRProcess::releaseStructPDFOCRInfo(std::vector<KR_OCR_PAGE_INFO*>& entries) {
  // Held for the whole loop, since other threads reach the entries through the array under this
  // lock. After the call the array is empty and pointers taken from it earlier are no longer
  // valid.
  std::unique_lock<std::mutex> lock = lockPageEntries();
  while (!entries.empty()) {
    KR_OCR_PAGE_INFO* entry = entries.back();
    if (entry) {
      entry->bDone.store(0);
      // The entry has no destructor that would release its words, so deleting it without this call
      // would leak them.
      KrSvcOCRFreeResult(&g_StructOCRParam, &entry->pOCRResult);
      entry->arrMarker.reset();
      entry->urlOnePagePDF.clear();
    }
    entries.pop_back();
    delete entry;
  }
}

// Appends the model part of a page's creator to the creator of the output file. When the attribute
// cannot be read, `creator` stays unchanged.
void KROCRProcess::redoPDFCreator(const QString& onePagePDF, QString* creator) {
  if (onePagePDF.isEmpty() || !creator) {
    logLine(__LINE__, __func__, 0, QStringLiteral("RedoPDFCreatorForOCR fail"));
    return;
  }
  std::string value;
  if (KrSvcPDFGetPDFAttributeWithQuartzByURL(onePagePDF.toStdString(), kKrSvcPDFContextCreator, &value) != 0) return;
  const QString pageCreator = QString::fromStdString(value);
  // The model part follows the product name; a creator without it is taken whole.
  const QString model =
      pageCreator.contains(kCreatorProduct) ? pageCreator.mid(kCreatorProduct.size()) : pageCreator;
  // Pages from one model add it once, and an empty model adds nothing because every string
  // contains it. With the product name of 16 characters followed by " X1", the first page appends
  // " X1" and the next one leaves the text alone.
  if (!creator->contains(model)) creator->append(model);
}

// Appends trimmed markers until the budget of 255 is used up. `length` holds what earlier calls
// used and is updated at the end, so the same variable has to be passed for one keyword list.
void KROCRProcess::trimmingAndAppendPDFKey(QStringList* keywords, const QStringList& markers, int* length) {
  if (!keywords || !length) return;
  int sum = 0;
  for (const QString& marker : markers) {
    QString text = marker.trimmed();
    // `sum` covers this call only and already includes the current marker, so `*length + sum` is
    // the total if the marker were added whole.
    sum += static_cast<int>(text.size());
    if (text.isEmpty()) continue;
    if (*length + sum > kKeywordBudget - 1) {
      // Cut so that the keywords come to exactly the budget.
      if (*length + sum > kKeywordBudget) {
        // With `*length` at 250 and the markers "abc" and "defg", the first brings the total to
        // 253 and is added whole. The second would make it 257, so 4 - (257 - 255) = 2 characters
        // remain, "de" is added and the length becomes 255. A list that is already full gives 0
        // and adds nothing.
        const int keep = static_cast<int>(text.size()) - (*length + sum - kKeywordBudget);
        text = text.left(keep > 0 ? keep : 0);
      }
      if (!text.isEmpty()) keywords->append(text);
      break;
    }
    keywords->append(text);
  }
  *length = *length + sum > kKeywordBudget - 1 ? kKeywordBudget : *length + sum;
}

// ---------------------------------------------------------------------------
int initEngine(long, long, long language) {
  // Nothing is initialised unless the library is flagged as loaded, so 0 also covers the case
  // where no attempt was made. Of the three arguments only the language is used.
  if (!g_StructOCRParam.bIsLoadLibrary) return 0;
  const int rc = KrSvcOCRInitLibrary(&g_StructOCRParam, static_cast<int32_t>(language));
  if (rc != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "[KrSvcOCRInitLibrary]:Initial Engine failed return error code %d", rc);
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(rc), text);
  }
  return rc;
}
