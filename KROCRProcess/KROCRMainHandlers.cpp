// The page result and the clients-failed notice of the OCR controller.
#include "KROCRMainHandlers.h"

#include <mutex>

#include "KRCommonOCRState.h"
#include "KROCRProcess.h"
#include "KRScanController.h"
#include "KrMessageServer.h"
#include "KrOCRProtocol.h"
#include "KrSvcOCRFrmwk.h"

using kr::messages::KrAppleEvent;
namespace proto = kr::ocrproto;

namespace {

// The OCR error recorded when the controller could not start its clients.
constexpr uint32_t kOCRErrClientsFailed = 148;

std::unique_lock<std::mutex> lockPageEntries() {
  return g_OCRResultLock ? std::unique_lock<std::mutex>(*g_OCRResultLock) : std::unique_lock<std::mutex>();
}

// The entry at `position` (from 0), or null past the end; under the lock.
KR_OCR_PAGE_INFO* entryAt(const KRScanController& sc, int32_t position) {
  std::unique_lock<std::mutex> lock = lockPageEntries();
  if (position < 0 || static_cast<size_t>(position) >= sc.m_arrPDFInfoForOCR.size()) return nullptr;
  return sc.m_arrPDFInfoForOCR[static_cast<size_t>(position)];
}

// Only the controller this manager started (or found) reports on its job;
// events from any other process are dropped. A controller that has ended
// still counts: it ends right after its last delivery, which may be read
// here only after the watcher has noticed the end.
bool fromController(const KrAppleEvent& event, const KROCRProcess& ocr) {
  const int32_t controller = ocr.jobControllerID();
  return controller != 0 && event.senderPid == controller;
}

}  // namespace

KROCRMainHandlers::~KROCRMainHandlers() { remove(); }

void KROCRMainHandlers::install(KrMessageServer* server) {
  remove();
  m_server = server;
  if (!server) return;
  server->handle(proto::kClassController, proto::kEventPageResult,
                 [this](const KrAppleEvent& event, KrAppleEvent* reply) {
                   return ocrProcessPerPageCallBack(event, reply);
                 });
  server->handle(proto::kClassController, proto::kEventClientsFailed,
                 [this](const KrAppleEvent& event, KrAppleEvent* reply) {
                   return ocrProcessEndCallBack(event, reply);
                 });
}

void KROCRMainHandlers::remove() {
  if (m_server) {
    m_server->removeHandler(proto::kClassController, proto::kEventPageResult);
    m_server->removeHandler(proto::kClassController, proto::kEventClientsFailed);
  }
  m_server = nullptr;
}

int KROCRMainHandlers::ocrProcessPerPageCallBack(const KrAppleEvent& event, KrAppleEvent*) {
  KRScanController* sc = KRTheScanController();
  if (!sc || !sc->m_ocrProcess || !fromController(event, *sc->m_ocrProcess)) return 0;
  KR_OCR_PAGE_INFO result;
  if (sc->m_ocrProcess->receiveAndDecodeData(&event, &result) != 0) return 0;

  const int32_t fileIndex = result.nFileIndex;
  size_t count = 0;
  {
    std::unique_lock<std::mutex> lock = lockPageEntries();
    count = sc->m_arrPDFInfoForOCR.size();
  }
  if (fileIndex >= 1 && static_cast<size_t>(fileIndex) <= count) {
    // The controller delivers in sending order: earlier pages still waiting were given up.
    for (int32_t position = fileIndex - 2; position >= 0; --position) {
      KR_OCR_PAGE_INFO* earlier = entryAt(*sc, position);
      if (!earlier || earlier->isDone()) break;
      earlier->giveUp();
    }
    std::unique_lock<std::mutex> lock = lockPageEntries();
    KR_OCR_PAGE_INFO* entry = static_cast<size_t>(fileIndex) <= sc->m_arrPDFInfoForOCR.size()
                                  ? sc->m_arrPDFInfoForOCR[static_cast<size_t>(fileIndex - 1)]
                                  : nullptr;
    // A page already done is the searchable-PDF thread's now: it is not written again.
    if (entry && entry->nFileIndex == fileIndex && !entry->isDone()) {
      entry->arrMarker = std::move(result.arrMarker);
      entry->pOCRResult = result.pOCRResult;
      result.pOCRResult = nullptr;
      entry->nOCRTime = result.nOCRTime;
      if (result.isGivenUp())
        entry->giveUp();
      else
        entry->markDone();
    }
  }
  KrSvcOCRFreeResult(&g_StructOCRParam, &result.pOCRResult);
  return 0;
}

int KROCRMainHandlers::ocrProcessEndCallBack(const KrAppleEvent& event, KrAppleEvent*) {
  KRScanController* sc = KRTheScanController();
  if (!sc || !sc->m_ocrProcess || !fromController(event, *sc->m_ocrProcess)) return 0;
  KROCRProcess* ocr = sc->m_ocrProcess;
  if (event.hasParam(proto::kKeyCheck) && event.param(proto::kKeyCheck).toInt() != 0) {
    ocr->setOCRProcessErrorCode(kOCRErrClientsFailed);
    ocr->sendScanFinishToOCRProcess(true);
  }
  ocr->disconnectWithOCRCtrl();
  return 0;
}
