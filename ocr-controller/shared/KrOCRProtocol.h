// The OCR event protocol between a requester (the manager), the OCR controller
// process and its OCR client processes: event classes and ids, parameter
// keywords, archive keys, page-status values and process names. The events
// travel on the message layer (platform/messages) addressed by process id;
// archives are keyed archives (platform/archive) carried as QByteArray
// parameters; flags are 32-bit integers.
#pragma once

#include <cstdint>

#include "KrFourCC.h"

namespace kr::ocrproto {

using kr::fourCC;

// Event classes.
inline constexpr uint32_t kClassController = fourCC("ocec");  // requester <-> controller
inline constexpr uint32_t kClassClient = fourCC("ocpc");      // controller <-> client

// Requester -> controller.
inline constexpr uint32_t kEventStart = fourCC("ocsc");        // 'occk': OCRStartArchive
inline constexpr uint32_t kEventAddPage = fourCC("ocap");      // 'ocpo': OCRPageArchive
inline constexpr uint32_t kEventEnd = fourCC("ocec");          // 'oeok': 1 finish, 2 cancel (missing: 1)
inline constexpr uint32_t kEventPageStatus = fourCC("ocps");   // 'opic' -> reply 'opsk' (+ 'ocpo')
inline constexpr uint32_t kEventResetLanguage = fourCC("ocrl");
inline constexpr uint32_t kEventClearPages = fourCC("ocdp");
// Controller -> itself / requester.
inline constexpr uint32_t kEventRemoveServer = fourCC("ocrs");
inline constexpr uint32_t kEventPageResult = fourCC("ocrp");     // 'ocpo': OCRPageArchive with results
inline constexpr uint32_t kEventClientsFailed = fourCC("opsf");  // 'opck': int32 -1
inline constexpr uint32_t kEventPowerOff = fourCC("opoe");
// Controller <-> client.
inline constexpr uint32_t kEventCheckStart = fourCC("opcs");   // reply 'opck': 1
inline constexpr uint32_t kEventClientAddPage = fourCC("opap");
inline constexpr uint32_t kEventClientEnd = fourCC("opek");    // 'opek': 1 finish then quit, 2 quit now
inline constexpr uint32_t kEventReturnPage = fourCC("oprp");
inline constexpr uint32_t kEventTerminal = fourCC("optl");

// Parameter keywords.
inline constexpr uint32_t kKeyStartArchive = fourCC("occk");
inline constexpr uint32_t kKeyPageArchive = fourCC("ocpo");
inline constexpr uint32_t kKeyEndMode = fourCC("oeok");
inline constexpr uint32_t kKeyPageStatusRequest = fourCC("opic");
inline constexpr uint32_t kKeyPageStatusAnswer = fourCC("opsk");
inline constexpr uint32_t kKeyCheck = fourCC("opck");
inline constexpr uint32_t kKeyClientEnd = fourCC("opek");

inline constexpr int32_t kEndFinish = 1;
inline constexpr int32_t kEndCancel = 2;

// OCRStartArchive keys.
inline constexpr const char* kArchScanMode = "SCANMODE";
inline constexpr const char* kArchResolution = "RESOLUTION";
inline constexpr const char* kArchLangId = "LANGID";
// OCRPageStatusArchive and the page-status answer.
inline constexpr const char* kArchFileIndex = "FILEINDEX";
inline constexpr const char* kArchPageIndex = "PAGEINDEX";
inline constexpr const char* kArchPageStatus = "PAGESTATUS";
// OCRPageArchive keys, in the order writers write them.
inline constexpr const char* kArchOCRResult = "OCRRESULT";
inline constexpr const char* kArchMarkerResult = "MARKERRESULT";
inline constexpr const char* kArchPDFPath = "PDFPATH";
inline constexpr const char* kArchMarkerFlag = "MARKERFLG";
inline constexpr const char* kArchSearchableFlag = "SEARCHABLEFLG";
inline constexpr const char* kArchMarkerErr = "MARKERERR";
inline constexpr const char* kArchSearchableErr = "SEARCHABLEERR";
inline constexpr const char* kArchOCRProcessTime = "OCRPROCESSTIME";
inline constexpr const char* kArchMaxProcessNum = "MAXPROCESSNUM";

// Page-status values (the answer to 'ocps').
inline constexpr int32_t kPageStatusNoRequest = -3;
inline constexpr int32_t kPageStatusNoServer = -2;
inline constexpr int32_t kPageStatusUnknownPage = -1;
inline constexpr int32_t kPageStatusQueued = 0;
inline constexpr int32_t kPageStatusAtClient = 1;
inline constexpr int32_t kPageStatusReturned = 2;
inline constexpr int32_t kPageStatusDelivered = 3;

// Page-job result codes (nMarkerErr, nSearchableErr).
inline constexpr int32_t kPageErrOpenOrRender = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kPageErrCreator = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kPageErrClientEnded = static_cast<int32_t>(0x80000003u);
inline constexpr int32_t kPageErrClientHung = static_cast<int32_t>(0x80000004u);

// Process names (the executables' file names) and the controller's place in
// the manager's Resources folder.
inline constexpr const char* kControllerProcessName = "OCRControllerProcessForMavlorin";
inline constexpr const char* kClientProcessName = "OCRClientProcessForMavlorin";
inline constexpr const char* kControllerBundlePath =
    "/OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin";
// The manager's creator code.
inline constexpr uint32_t kManagerCreator = fourCC("ZQMX");

}  // namespace kr::ocrproto
