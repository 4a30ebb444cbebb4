// KRDevCtlHoda: construction, the command exchange, the named diagnostic
// commands and the family's command set.
#include "KRDevCtlHoda.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "KRAppGlobals.h"
#include "KRDevCtlExchangeLog.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRUSBDriver.h"
#include "KrByteOrder.h"

namespace {

using kr::devctl::logRecord;
using kr::devctl::TraceFrame;

constexpr int kBadParameter = static_cast<int>(kKRDevErrBadParameter);
constexpr int kNotGood = static_cast<int>(kKRDevErrNotGoodStatus);

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t le24(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }

void putBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void putBe24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
void putBe32(uint8_t* p, uint32_t v) {
  putBe16(p, v >> 16);
  putBe16(p + 2, v);
}


// A status phase completed: the reply was decoded whatever the status.
bool statusRead(int rc) { return rc == 0 || rc == kNotGood; }

bool faceValid(unsigned char face) { return face == kKRHodaFaceFront || face == kKRHodaFaceBack; }

}  // namespace

// ----- construction ---------------------------------------------------------------------------

KRDevCtlHoda::KRDevCtlHoda() = default;

KRDevCtlHoda::~KRDevCtlHoda() {
  // The base destructor releases its two tables too; hand them over here in
  // the family's order and leave it nulls.
  KrSvcReleaseGammaLUT(m_pDocGammaLUT);
  m_pDocGammaLUT = nullptr;
  KrSvcReleaseGammaLUT(m_pCSGammaLUT);
  m_pCSGammaLUT = nullptr;
  KrSvcReleaseGammaLUT(m_pCSDocGammaLUT);
  m_pCSDocGammaLUT = nullptr;
  KrSvcReleaseGammaLUT(m_pBizGammaLUT);
  m_pBizGammaLUT = nullptr;
}

void KRDevCtlHoda::Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ----- the two block primitives ---------------------------------------------------------------

int KRDevCtlHoda::RawWriteCommand(const void* cdb, unsigned long length) {
  KRUSBDriver* usb = m_pobjKRUSBDriver;
  if (!usb || !usb->IsVailid()) {
    KRDEV_LOG(kKRDevErrTransportNotOpen, "The m_mobjKRUSBDriver->IsVailid() function returns an error");
    return static_cast<int>(kKRDevErrTransportNotOpen);
  }
  uint8_t block[kKRHodaCommandBlockSize] = {};
  block[0] = 0x43;
  std::memcpy(block + 19, cdb, std::min<unsigned long>(length, 12));
  const int rc = usb->RawWriteData(block, sizeof block);
  if (rc != 0) {
    KRDEV_LOG(rc, "Unable to write command");
    return static_cast<int>(kKRDevErrGeneral);
  }
  return 0;
}

int KRDevCtlHoda::RawReadStatus(uint8_t* status) {
  KRUSBDriver* usb = m_pobjKRUSBDriver;
  if (!usb || !usb->IsVailid()) {
    KRDEV_LOG(kKRDevErrTransportNotOpen, "The m_mobjKRUSBDriver->IsVailid() function returns an error");
    return static_cast<int>(kKRDevErrTransportNotOpen);
  }
  uint8_t block[kKRHodaStatusBlockSize] = {};
  unsigned long received = 0;
  const int rc = usb->RawReadData(block, sizeof block, &received);
  if (rc != 0) {
    KRDEV_LOG(rc, "Unable to read status");
    return static_cast<int>(kKRDevErrGeneral);
  }
  if (received != kKRHodaStatusBlockSize || block[0] != 0x53) {
    KRDEV_LOG(kKRDevErrGeneral, "Unrecognized status");
    return static_cast<int>(kKRDevErrGeneral);
  }
  *status = block[9] & 0x3E;
  return 0;
}

// ----- the exchange -----------------------------------------------------------------------------

namespace {

const char* textOr(const char* text, const char* usual) { return text ? text : usual; }

// A failed phase: the lower-level result kept as the last USB error, the
// console line under the exchange's runner, and the phase's own code.
int phaseFailed(KRDevCtlHoda& ctl, int rc, uint32_t code, const char* text, const char* caller) {
  ctl.m_ulLastUSBError.store(static_cast<uint32_t>(rc));
  KRDEV_LOG_AS(__FILE__, caller, code, text);
  return static_cast<int>(code);
}

// The command, data and status phases of one exchange with their records;
// the status through `status`, not judged.
int runPhases(KRDevCtlHoda& ctl, const KRHodaExchange& x, bool log, uint8_t* status, const char* caller) {
  int rc = ctl.RawWriteCommand(x.cdb, x.cdbLength);
  if (rc != 0)
    return phaseFailed(ctl, rc, kKRDevErrSendCommand, textOr(x.commandFailedText, "Sending command to device failed"),
                       caller);
  if (log) logRecord(x.redacted, kKRDevLogCDB, static_cast<int32_t>(x.cdbLength), nullptr, x.cdb);

  if (x.phase == KRHodaExchange::Phase::Out) {
    rc = ctl.m_pobjKRUSBDriver->RawWriteData(x.data, x.length);
    if (rc != 0)
      return phaseFailed(ctl, rc, kKRDevErrSendData, textOr(x.dataFailedText, "Sending data to device (out) failed"),
                         caller);
    if (log && x.logData) logRecord(x.redacted, kKRDevLogSend, static_cast<int32_t>(x.length), nullptr, x.data);
  } else if (x.phase == KRHodaExchange::Phase::In) {
    std::memset(x.data, 0, x.length);
    unsigned long received = 0;
    rc = ctl.m_pobjKRUSBDriver->RawReadData(x.data, x.length, &received);
    if (rc != 0)
      return phaseFailed(ctl, rc, kKRDevErrReceiveData, textOr(x.dataFailedText, "Receiving data (in) failed"), caller);
    if (x.received) *x.received = received;
    const unsigned long counted = x.logArrivedCount ? received : x.length;
    if (log && x.logData) logRecord(x.redacted, kKRDevLogReceive, static_cast<int32_t>(counted), nullptr, x.data);
  }

  rc = ctl.RawReadStatus(status);
  if (rc != 0)
    return phaseFailed(ctl, rc, kKRDevErrReceiveStatus, textOr(x.statusFailedText, "Receiving status byte failed"),
                       caller);
  if (log) logRecord(x.redacted, kKRDevLogStatus, *status, nullptr, nullptr);
  return 0;
}

// The exchange's result for its last status, which the controller keeps.
int judgeStatus(KRDevCtlHoda& ctl, uint8_t status, const char* caller) {
  ctl.m_ucLastStatus = status;
  if (status != kKRHodaStatusGood) {
    KRDEV_LOG_AS(__FILE__, caller, status, "Status not good");
    kr::log::traceError(caller, status, "Status not good");
    return kNotGood;
  }
  return 0;
}

// A first-exchange text of a diagnostic: the given one, else the family's
// text for the first of two exchanges, else (one exchange) the exchange's usual.
const char* firstText(const char* given, bool twoExchanges, const char* ofTwo) {
  return given ? given : twoExchanges ? ofTwo : nullptr;
}

}  // namespace

int KRDevCtlHoda::RunExchange(const KRHodaExchange& x) {
  const TraceFrame frame(x.logName);
  if (x.requireCreated && !GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device not created");
    return static_cast<int>(kKRDevErrNotOpened);
  }
  const bool log = x.logRecords && LOG_MODE == 1;
  if (log) {
    logRecord(x.redacted, kKRDevLogCommand, 0, x.logName, nullptr);
    logRecord(x.redacted, kKRDevLogTickTime1, 0, x.logName, nullptr);
  }
  uint8_t status = 0;
  const int rc = runPhases(*this, x, log, &status, __func__);
  if (rc != 0) return rc;
  if (log) logRecord(x.redacted, kKRDevLogTickTime2, 0, x.logName, nullptr);
  return judgeStatus(*this, status, __func__);
}

int KRDevCtlHoda::RunDiagnostic(const KRHodaDiagnostic& d) {
  const TraceFrame frame(d.logName);
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, textOr(d.notCreatedText, "Device not created"));
    return static_cast<int>(kKRDevErrNotOpened);
  }
  const bool query = d.reply != nullptr;
  const bool two = query || d.commitName;
  const bool log = LOG_MODE == 1;
  uint8_t list[kKRHodaDiagnosticNameSize + kKRHodaDiagnosticMaxParams] = {};
  std::memcpy(list, d.name, kKRHodaDiagnosticNameSize);
  const size_t paramLength = std::min(d.paramLength, kKRHodaDiagnosticMaxParams);
  if (paramLength) std::memcpy(list + kKRHodaDiagnosticNameSize, d.params, paramLength);
  const unsigned long listLength = kKRHodaDiagnosticNameSize + paramLength;
  uint8_t send[6] = {0x1D, 0, 0, 0, 0, 0};
  putBe16(send + 3, static_cast<uint32_t>(listLength));

  if (log) {
    logRecord(d.redacted, kKRDevLogCommand, 0, d.logName, nullptr);
    logRecord(d.redacted, kKRDevLogTickTime1, 0, d.logName, nullptr);
  }
  const KRHodaExchange first{
      .logName = d.logName, .cdb = send, .cdbLength = sizeof send, .phase = KRHodaExchange::Phase::Out,
      .data = list, .length = listLength, .redacted = d.redacted,
      .commandFailedText = firstText(d.first.command, two, "Sending 1st command to device failed"),
      .dataFailedText = firstText(d.first.data, two, "Sending parameter list to device (out) failed"),
      .statusFailedText = firstText(d.first.status, two, "Receiving status byte for 1st command failed")};
  uint8_t status = 0;
  int rc = runPhases(*this, first, log, &status, __func__);
  if (rc != 0) return rc;

  if (two) {
    // The first status is only logged: the second exchange's status decides.
    uint8_t cdb[6] = {};
    uint8_t commit[kKRHodaDiagnosticNameSize];
    KRHodaExchange second{.logName = d.logName, .cdb = cdb, .cdbLength = sizeof cdb, .redacted = d.redacted,
                          .commandFailedText = textOr(d.second.command, "Sending 2nd command to device failed"),
                          .dataFailedText = d.second.data,
                          .statusFailedText = textOr(d.second.status, "Receiving status byte for 2nd command failed")};
    if (query) {
      cdb[0] = 0x1C;
      putBe16(cdb + 3, static_cast<uint32_t>(d.allocation ? d.allocation : d.replyLength));
      second.phase = KRHodaExchange::Phase::In;
      second.data = d.reply;
      second.length = d.replyLength;
      second.received = d.received;
      second.logArrivedCount = d.logArrivedCount;
    } else {
      std::memcpy(commit, d.commitName, sizeof commit);
      cdb[0] = 0x1D;
      putBe16(cdb + 3, sizeof commit);
      second.phase = KRHodaExchange::Phase::Out;
      second.data = commit;
      second.length = sizeof commit;
    }
    rc = runPhases(*this, second, log, &status, __func__);
    if (rc != 0) return rc;
  }
  if (log) logRecord(d.redacted, kKRDevLogTickTime2, 0, d.logName, nullptr);
  return judgeStatus(*this, status, __func__);
}

// ----- command exchanges ------------------------------------------------------------------------

int KRDevCtlHoda::TestUnitReady() {
  const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
  KRHodaExchange x{.logName = "Test Unit Ready", .cdb = cdb, .cdbLength = sizeof cdb};
  return RunExchange(x);
}

int KRDevCtlHoda::RequestSense(KRHoda_SENSE* sense) {
  if (!sense) return kBadParameter;
  const uint8_t cdb[6] = {0x03, 0, 0, 0, 18, 0};
  uint8_t reply[18];
  KRHodaExchange x{.logName = "Request Sense", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = sizeof reply};
  const int rc = RunExchange(x);
  if (statusRead(rc)) {
    sense->bEOM = (reply[2] >> 6) & 1;
    sense->bILI = (reply[2] >> 5) & 1;
    sense->ucSenseKey = reply[2] & 0x0F;
    sense->ulInformation = be32(reply + 3);
    sense->ucASC = reply[12];
    sense->ucASCQ = reply[13];
  }
  return rc;
}

int KRDevCtlHoda::GetHardwareInfo(KRHoda_HARDWARE_INFO* info) {
  if (!info) return kBadParameter;
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x60, 0};
  uint8_t reply[96];
  KRHodaExchange x{.logName = "Get Hardware Info", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = sizeof reply};
  const int rc = RunExchange(x);
  if (statusRead(rc)) {
    *info = KRHoda_HARDWARE_INFO{};
    std::memcpy(info->szVendor, reply + 8, 8);
    std::memcpy(info->szProduct, reply + 16, 16);
    std::memcpy(info->szRevision, reply + 32, 4);
  }
  return rc;
}

int KRDevCtlHoda::ModeSelect(const char* page) {
  if (!page) return kBadParameter;
  const size_t pageLength = ModePageLength(static_cast<uint8_t>(page[0]), false);
  if (pageLength == 0) {
    KRDEV_LOG(kKRDevErrPageModeType, "Page mode error");
    return static_cast<int>(kKRDevErrPageModeType);
  }
  return SendModePage(page, pageLength);
}

size_t KRDevCtlHoda::ModePageLength(uint8_t code, bool duplexPages) {
  switch (code) {
    case 0x34:
    case 0x38:
    case 0x3C: return 8;
    case 0x39: return 10;
    case 0x35:
    case 0x3A: return duplexPages ? 8 : 0;
    default: return 0;
  }
}

int KRDevCtlHoda::SendModePage(const char* page, size_t pageLength, const char* commandFailedText,
                               const char* dataFailedText, const char* statusFailedText) {
  uint8_t list[14] = {};
  if (!page || pageLength == 0 || pageLength > sizeof list - 4) return kBadParameter;
  std::memcpy(list + 4, page, pageLength);
  const uint8_t cdb[6] = {0x15, 0x10, 0, 0, static_cast<uint8_t>(pageLength + 4), 0};
  KRHodaExchange x{.logName = "Mode Select", .cdb = cdb, .cdbLength = sizeof cdb, .phase = KRHodaExchange::Phase::Out,
                   .data = list, .length = static_cast<unsigned long>(pageLength + 4),
                   .commandFailedText = commandFailedText, .dataFailedText = dataFailedText,
                   .statusFailedText = statusFailedText};
  return RunExchange(x);
}

void KRDevCtlHoda::MakeWindowDescriptor(char* descriptor, const KRHoda_WINDOW_INFO* w) {
  if (!descriptor || !w) return;
  auto* d = reinterpret_cast<uint8_t*>(descriptor);
  putBe16(d + 2, w->uiXRes);
  putBe16(d + 4, w->uiYRes);
  putBe32(d + 6, w->ulULX);
  putBe32(d + 10, w->ulULY);
  putBe32(d + 14, w->ulWidth);
  putBe32(d + 18, w->ulLength);
  d[25] = w->ucImageComposition;
  d[26] = 8;
  d[29] = w->bReverse ? 0x80 : 0;
  d[32] = w->ucCompressionType;
  d[33] = w->ucCompressionArg;
  d[40] = 0xC1;
  d[41] = 0x80;
  d[42] = 0x01;
  d[43] = 0x05;
  d[46] = w->ucEdgeEmphasize;
  d[53] = 0xC0;
  putBe32(d + 54, w->ulPaperWidth);
  putBe32(d + 58, w->ulPaperLength);
}

int KRDevCtlHoda::SetWindow(KRHoda_WINDOW_INFO* front, KRHoda_WINDOW_INFO* back) {
  if (!front && !back) return kBadParameter;
  uint8_t list[8 + 2 * 64] = {0, 0, 0, 0, 0, 0, 0, 0x40};
  size_t length = 8;
  for (const auto& [info, id] : {std::pair{front, kKRHodaFaceFront}, std::pair{back, kKRHodaFaceBack}}) {
    if (!info) continue;
    char descriptor[64] = {};
    MakeWindowDescriptor(descriptor, info);
    descriptor[0] = static_cast<char>(id);
    std::memcpy(list + length, descriptor, sizeof descriptor);
    length += sizeof descriptor;
  }
  const uint8_t cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length), 0};
  KRHodaExchange x{.logName = "Set Window", .cdb = cdb, .cdbLength = sizeof cdb, .phase = KRHodaExchange::Phase::Out,
                   .data = list, .length = static_cast<unsigned long>(length)};
  return RunExchange(x);
}

int KRDevCtlHoda::Scan(unsigned char face) {
  uint8_t data[2] = {0x00, 0x80};
  unsigned long length = 1;
  if (face == kKRHodaFaceBack)
    data[0] = 0x80;
  else if (face == kKRHodaFaceBoth)
    length = 2;
  else if (face != kKRHodaFaceFront)
    return kBadParameter;
  const uint8_t cdb[6] = {0x1B, 0, 0, 0, static_cast<uint8_t>(length), 0};
  KRHodaExchange x{.logName = "Scan", .cdb = cdb, .cdbLength = sizeof cdb, .phase = KRHodaExchange::Phase::Out,
                   .data = data, .length = length};
  return RunExchange(x);
}

int KRDevCtlHoda::GetImageData(unsigned char face, char* buffer, unsigned long length, unsigned long* received) {
  if (!faceValid(face) || !buffer || length > 0xFFFFFF) return kBadParameter;
  uint8_t cdb[10] = {0x28, 0, 0x00, 0, 0, face, 0, 0, 0, 0};
  putBe24(cdb + 6, static_cast<uint32_t>(length));
  unsigned long got = 0;
  KRHodaExchange x{.logName = "Get Image Data", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reinterpret_cast<uint8_t*>(buffer), .length = length,
                   .received = &got, .logData = false};
  const int rc = RunExchange(x);
  if (statusRead(rc) && received) *received = got;
  return rc;
}

int KRDevCtlHoda::GetImageDataInfo(unsigned char face, KR_IMAGEDATA_INFO* info) {
  if (!faceValid(face) || !info) return kBadParameter;
  const uint8_t cdb[10] = {0x28, 0, 0x80, 0, 0, face, 0, 0, 0x18, 0};
  uint8_t reply[24];
  KRHodaExchange x{.logName = "Get Image Data Info", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = sizeof reply};
  const int rc = RunExchange(x);
  if (statusRead(rc)) {
    info->ulInfo1 = be32(reply);
    info->ulInfo2 = be32(reply + 4);
    info->ulLength = be32(reply + 12);
  }
  return rc;
}

int KRDevCtlHoda::GetPaperLength(unsigned char face, unsigned short* length) {
  if (!faceValid(face) || !length) return kBadParameter;
  const uint8_t cdb[10] = {0x28, 0, 0x81, 0, 0, face, 0, 0, 0x08, 0};
  uint8_t reply[8];
  KRHodaExchange x{.logName = "Get Paper Length", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = sizeof reply};
  const int rc = RunExchange(x);
  if (statusRead(rc)) *length = be16(reply + 4);
  return rc;
}

int KRDevCtlHoda::SendLUT(unsigned char bits, const char* table) {
  if ((bits != 8 && bits != 10) || !table) return kBadParameter;
  const size_t entries = bits == 8 ? 256 : 1024;
  uint8_t block[10 + 1024] = {0, 0, 0x10, 0, static_cast<uint8_t>(entries >> 8), 0, 0x01, 0, 0, 0};
  std::memcpy(block + 10, table, entries);
  const uint8_t cdb[10] = {0x2A, 0, 0x83, 0, 0, 0, 0, static_cast<uint8_t>(entries >> 8), 0x0A, 0};
  KRHodaExchange x{.logName = "Send LUT", .cdb = cdb, .cdbLength = sizeof cdb, .phase = KRHodaExchange::Phase::Out,
                   .data = block, .length = static_cast<unsigned long>(10 + entries), .logData = false};
  return RunExchange(x);
}

int KRDevCtlHoda::PaperControl(bool load) {
  const uint8_t cdb[10] = {0x31, static_cast<uint8_t>(load ? 1 : 0), 0, 0, 0, 0, 0, 0, 0, 0};
  KRHodaExchange x{.logName = "Paper Control", .cdb = cdb, .cdbLength = sizeof cdb};
  return RunExchange(x);
}

int KRDevCtlHoda::GetHardwareStatus(KRHoda_HARDWARE_STATUS* status) {
  if (!status) return kBadParameter;
  const uint8_t cdb[10] = {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0};
  uint8_t reply[12];
  // The button polls between scans leave no records.
  KRHodaExchange x{.logName = "Get Hardware Status", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = sizeof reply,
                   .logRecords = GetScanRunning()};
  const int rc = RunExchange(x);
  if (statusRead(rc)) {
    status->bByte3Bit7 = reply[3] & 0x80;
    status->bByte3Bit6 = reply[3] & 0x40;
    status->bADFOpen = reply[3] & 0x20;
    status->bByte4Bit7 = reply[4] & 0x80;
    status->bScanButton = reply[4] & 0x01;
    status->bByte4Bit6 = reply[4] & 0x40;
    status->bByte4Bit2 = reply[4] & 0x04;
    status->ucByte5Low = reply[5] & 0x0F;
    status->bDoubleFeed = reply[6] & 0x01;
    status->bByte6Bit7 = reply[6] & 0x80;
  }
  return rc;
}

int KRDevCtlHoda::LampControl(bool on) {
  const uint8_t cdb[10] = {0xF1, static_cast<uint8_t>(on ? 0x05 : 0x03), 0, 0, 0, 0, 0, 0, 0, 0};
  KRHodaExchange x{.logName = "Lamp Control", .cdb = cdb, .cdbLength = sizeof cdb};
  return RunExchange(x);
}

int KRDevCtlHoda::CheckImageDataIsReady(unsigned char face, unsigned long length) {
  if (!faceValid(face) || length > 0xFFFFFF) return kBadParameter;
  uint8_t cdb[10] = {0xF1, 0x10, face, 0, 0, 0, 0, 0, 0, 0};
  putBe24(cdb + 6, static_cast<uint32_t>(length));
  KRHodaExchange x{.logName = "Check Image Data Is Ready", .cdb = cdb, .cdbLength = sizeof cdb};
  return RunExchange(x);
}

int KRDevCtlHoda::CancelReadImageData() {
  const uint8_t cdb[10] = {0xF1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
  KRHodaExchange x{.logName = "Cancel Read Image Data", .cdb = cdb, .cdbLength = sizeof cdb};
  return RunExchange(x);
}

// ----- named diagnostic commands ------------------------------------------------------------------

int KRDevCtlHoda::GetDoubleFromByte(const char* value) {
  const auto* b = reinterpret_cast<const uint8_t*>(value);
  const int integer = ((b[0] & 0x7F) << 8) | b[1];
  const int fraction = (b[2] >> 4) * 1000 + (b[2] & 0x0F) * 100 + (b[3] >> 4) * 10 + (b[3] & 0x0F);
  const int result = integer * 10000 + fraction;
  return (b[0] & 0x80) ? -result : result;
}

int KRDevCtlHoda::GetHoseiParams(KRHoda_HOSEI_PARAMS* params) {
  if (!params) return kBadParameter;
  uint8_t reply[56];
  const int rc = RunDiagnostic({.logName = "Get Hosei Params", .name = "GET HOSEI PARA  ",
                                .reply = reply, .replyLength = sizeof reply});
  if (statusRead(rc)) {
    int32_t* fields[14] = {&params->slFrontA, &params->slFrontB, &params->slFrontC, &params->slFrontD,
                           &params->slFrontE, &params->slFrontF, &params->slFrontG, &params->slBackA,
                           &params->slBackB,  &params->slBackC,  &params->slBackD,  &params->slBackE,
                           &params->slBackF,  &params->slBackG};
    for (size_t i = 0; i < 14; ++i) *fields[i] = GetDoubleFromByte(reinterpret_cast<const char*>(reply + 4 * i));
  }
  return rc;
}

int KRDevCtlHoda::GetOffset(KRHoda_OFFSET* offset) {
  if (!offset) return kBadParameter;
  uint8_t reply[6];
  const int rc =
      RunDiagnostic({.logName = "Get Offset", .name = "GET OFFSET MAIN ", .reply = reply, .replyLength = sizeof reply});
  if (statusRead(rc)) {
    auto signMagnitude = [](uint8_t b) {
      const int magnitude = b & 0x7F;
      return static_cast<int8_t>((b & 0x80) ? -magnitude : magnitude);
    };
    offset->scOffsetFront = signMagnitude(reply[0]);
    offset->scOffsetBack = signMagnitude(reply[1]);
    offset->uiPositionOffsetFront = be16(reply + 2);
    offset->uiPositionOffsetBack = be16(reply + 4);
  }
  return rc;
}

int KRDevCtlHoda::GetSelfTestDate(unsigned char* year, unsigned char* month, unsigned char* day) {
  if (!year || !month || !day) return kBadParameter;
  uint8_t reply[4];
  const int rc = RunDiagnostic({.logName = "Get Self Test Date", .name = "GET FIRST DATE  ",
                                .reply = reply, .replyLength = sizeof reply});
  if (statusRead(rc)) {
    *year = reply[1];
    *month = reply[2];
    *day = reply[3];
  }
  return rc;
}

int KRDevCtlHoda::SetSelfTestDate(unsigned char year, unsigned char month, unsigned char day) {
  if (year > 99 || month < 1 || month > 12 || day < 1 || day > 31) return kBadParameter;
  const uint8_t params[4] = {0, year, month, day};
  return RunDiagnostic({.logName = "Set Self Test Date", .name = "FIRST READ DATE ", .params = params,
                        .paramLength = sizeof params});
}

int KRDevCtlHoda::DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) {
  if (!c1 || !c2 || !c3) return kBadParameter;
  uint8_t reply[10];
  const int rc = RunDiagnostic({.logName = "Do Get Count", .name = "READ COUNT      ",
                                .reply = reply, .replyLength = sizeof reply});
  if (statusRead(rc)) {
    *c1 = kr::getLE32(reply);
    *c2 = le24(reply + 4);
    *c3 = le24(reply + 7);
  }
  return rc;
}

int KRDevCtlHoda::DoClearCount(uint8_t which) {
  if (which != 1 && which != 2) return kBadParameter;
  char name[] = "READ COUNT CLR X";
  name[15] = static_cast<char>('0' + which);
  return RunDiagnostic({.logName = "Do Clear Count", .name = name});
}

// ----- the gamma 1.8 table ---------------------------------------------------------------------------

void KRDevCtlHoda::MakeLUTTable() {
  for (int i = 0; i < 255; ++i) {
    const double v = std::pow(i / 255.0, 0.5555555555555556) * 255.0 + 0.5;
    m_ucLUTTable[i] = static_cast<uint8_t>(std::min(255, static_cast<int>(v)));
  }
  m_ucLUTTable[255] = 255;
}
