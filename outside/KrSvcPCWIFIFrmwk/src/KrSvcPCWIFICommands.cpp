// The commands (PROTOCOL.md, "Commands"): the control connection, bound to
// the reservation by its token, and one request and reply per call.
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "KrSvcPCWIFILog.h"
#include "KrSvcPCWIFISession.h"

using namespace krpcwifi;

namespace {

// Closes the control connection after a failure that leaves its state
// unknown (a time-out, a malformed reply); the next command opens a new one.
void dropControl(Session& s) {
  // The callers hold the command mutex, so no exchange is running on this connection. The control
  // mutex is taken inside it; keep that order.
  std::lock_guard<std::mutex> lock(s.controlMutex);
  s.controlFd.reset();
  // The assembler goes with the descriptor: bytes left over from a half-read reply would otherwise
  // be taken as the start of the first reply on the next connection.
  s.controlIn = Assembler();
}

// Called only with a result other than Ok, since the default branch would report Ok as a lost
// connection.
int32_t ioFailure(IoResult r) {
  switch (r) {
    case IoResult::Timeout: return KRSVCPCWIFI_ERR_TIMEOUT;
    case IoResult::Bad: return KRSVCPCWIFI_ERR_PROTOCOL;
    default: return KRSVCPCWIFI_ERR_CONNECTION_LOST;
  }
}

// Opens the control connection of `s` and binds it with CONTROL_OPEN. A
// refusal with a scanner status gives 0x20002 with the status in `*status`.
int32_t openControl(Session& s, int32_t* status) {
  Fd fd = connectTcp(s.address, kStepTimeout);
  if (!fd.valid()) {
    log::write(log::kError, "control connection cannot be made");
    return KRSVCPCWIFI_ERR_CONNECT_FAILED;
  }
  // Descriptor and assembler stay local until the scanner has accepted the connection, so an early
  // return leaves the session as it was.
  Assembler in;
  const uint32_t seq = s.takeSeq();
  // One deadline covers both sending CONTROL_OPEN and reading its reply; making the connection
  // before it has its own limit.
  const auto deadline = Clock::now() + kStepTimeout;
  Message reply;
  IoResult r = sendAll(fd.get(), encodeMessage(kControlOpen, seq, s.token.data(), s.token.size()), deadline);
  if (r == IoResult::Ok) r = readMessage(fd.get(), in, &reply, deadline);
  if (r != IoResult::Ok) {
    log::write(log::kError, "control connection: CONTROL_OPEN failed (%d)", static_cast<int>(r));
    return ioFailure(r);
  }
  Reader rd(reply.payload);
  int32_t scannerStatus = 0, result = 0;
  // The reply must answer this very request: same type with the reply bit, same sequence number.
  // The payload then gives two 32-bit numbers in fixed order, scanner status first and result
  // second, so fewer than 8 bytes are malformed.
  if (reply.type != (kReplyBit | kControlOpen) || reply.seq != seq || !rd.be32s(&scannerStatus) ||
      !rd.be32s(&result)) {
    log::write(log::kError, "control connection: malformed CONTROL_OPEN reply");
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  // The only refusal the reply may carry is 0x10001; any other code would
  // reach the caller with a meaning the scanner cannot give it.
  if (result != 0 && result != KRSVCPCWIFI_ERR_NOT_CONNECTED) {
    log::write(log::kError, "control connection: CONTROL_OPEN reply with result 0x%x", static_cast<unsigned>(result));
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  if (result != 0 || scannerStatus != 0) {
    log::write(log::kError, "control connection refused: status %d, result 0x%x", static_cast<int>(scannerStatus),
               static_cast<unsigned>(result));
    // The result wins over the scanner status. With result 0x10001 and status 5 the caller gets
    // 0x10001 and `*status` stays 0; with result 0 and status 5 it gets the scanner-status error
    // and 5.
    if (result != 0) return result;
    *status = scannerStatus;
    return KRSVCPCWIFI_ERR_SCANNER_STATUS;
  }
  // The connected check and the installation share one lock, so nothing that takes this mutex can
  // come between them.
  std::lock_guard<std::mutex> lock(s.controlMutex);
  // A release or an ending event since the check: it shuts down only what is
  // installed, so this connection must not be kept.
  if (!s.isConnected()) return KRSVCPCWIFI_ERR_NOT_CONNECTED;
  s.controlFd = std::move(fd);
  // The assembler used for the CONTROL_OPEN reply is kept, because it may already hold bytes that
  // arrived behind that reply.
  s.controlIn = std::move(in);
  return KRSVCPCWIFI_OK;
}

}  // namespace

// Runs one exchange: opens the control connection if there is none, sends the request, waits for
// the matching reply and splits it into scanner status and data. The caller must hold the command
// mutex, since requests and replies share one stream. `minData` counts the bytes after the 4-byte
// status; longer replies are accepted. `*status` is non-zero only together with the scanner-status
// error.
int32_t KrSvcPCWIFIFrmwk::Impl::command(const char* name, uint16_t type, const Bytes& payload, size_t minData,
                                        Bytes* data, int32_t* status, std::chrono::milliseconds timeout) {
  int32_t ignored = 0;
  // From here on `status` can be written without a test, also for callers that passed null.
  if (!status) status = &ignored;
  *status = 0;
  // This shared pointer keeps the session alive to the end of the call, even if another thread
  // replaces or releases it meanwhile.
  std::shared_ptr<Session> s = session();
  if (!s || !s->isConnected()) return KRSVCPCWIFI_ERR_NOT_CONNECTED;
  if (!s->controlFd.valid()) {
    if (int32_t r = openControl(*s, status)) return r;
  }
  const uint32_t seq = s->takeSeq();
  // Taken after the connection is open, so the time spent on opening it does not shorten the time
  // for the command.
  const auto deadline = Clock::now() + timeout;
  // An image may take longer than the limit on a slow link: its reply ends
  // only once no byte has come for that long.
  const bool imageData = type == kGetImageData || type == kGetImageDataMutual;
  Message reply;
  const int fd = s->controlFd.get();
  IoResult io = sendAll(fd, encodeMessage(type, seq, payload), deadline);
  if (io == IoResult::Ok)
    io = readMessage(fd, s->controlIn, &reply, deadline, -1, imageData ? timeout : std::chrono::milliseconds(0));
  int32_t result = KRSVCPCWIFI_OK;
  if (io != IoResult::Ok) {
    // If the session has ended while the command waited, the broken connection is only a
    // consequence, and the caller is told that it is not connected instead of seeing a time-out or
    // a lost connection.
    result = s->isConnected() ? ioFailure(io) : KRSVCPCWIFI_ERR_NOT_CONNECTED;
    dropControl(*s);
    log::write(log::kError, "%s failed: 0x%x", name, static_cast<unsigned>(result));
    return result;
  }
  // A scanner that does not know the command has still answered in step, so the connection is
  // kept. The same message with another sequence number falls through to the next check and drops
  // it.
  if (reply.type == kUnsupported && reply.seq == seq) {
    log::write(log::kError, "%s failed: not supported by the scanner", name);
    return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  }
  Reader rd(reply.payload);
  int32_t scannerStatus = 0;
  // After a wrong type, a wrong sequence number or a payload without a status, requests and
  // replies can no longer be paired on this stream; keeping it could hand a late reply to the next
  // command.
  if (reply.type != (kReplyBit | type) || reply.seq != seq || !rd.be32s(&scannerStatus)) {
    dropControl(*s);
    log::write(log::kError, "%s failed: malformed reply 0x%04x", name, unsigned(reply.type));
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  // A refused command normally has no data worth checking. REQUEST_SENSE is the exception: its
  // data is checked and handed over even with a non-zero status.
  const bool withData = scannerStatus == 0 || type == kRequestSense;
  if (withData) {
    // The status has been read already, so only the data counts: with `minData` 96 the payload
    // must have at least 100 bytes.
    if (rd.left() < minData) {
      dropControl(*s);
      log::write(log::kError, "%s failed: reply of %zu bytes is too short", name, reply.payload.size());
      return KRSVCPCWIFI_ERR_PROTOCOL;
    }
    // Dropping the 4 status bytes lets callers find their data at offset 0. It moves the remaining
    // bytes, so `rd` must not be used after this.
    if (data) {
      // Taken over, not copied: an image reply may be many megabytes.
      *data = std::move(reply.payload);
      data->erase(data->begin(), data->begin() + 4);
    }
  }
  // Comes after the data has been handed over, so that REQUEST_SENSE can return both. A refusal is
  // a complete reply, so the connection stays open.
  if (scannerStatus != 0) {
    *status = scannerStatus;
    log::write(log::kError, "%s: scanner status %d", name, static_cast<int>(scannerStatus));
    return KRSVCPCWIFI_ERR_SCANNER_STATUS;
  }
  log::write(log::kDetail, "%s done", name);
  return KRSVCPCWIFI_OK;
}

void KrSvcPCWIFIFrmwk::closeScannerCtrlConnection() {
  if (!impl_) return;
  // Waits for a running command to finish, so its connection is not closed under it. The session
  // itself stays; a later command opens a new connection if the session is still connected.
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  if (auto s = impl_->session()) {
    dropControl(*s);
    log::write(log::kInfo, "control connection closed");
  }
}

// For commands without request data whose reply matters only for its status: with a minimum of 0
// and no data buffer, further reply bytes are ignored.
int32_t KrSvcPCWIFIFrmwk::Impl::plainCommand(const char* name, uint16_t type, int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  std::lock_guard<std::mutex> lock(commandMutex);
  return command(name, type, {}, 0, nullptr, scannerStatus, kCommandTimeout);
}

// Takes no command mutex because the image calls already hold it, and a std::mutex must not be
// locked twice by one thread.
void KrSvcPCWIFIFrmwk::Impl::dropControlOfCurrent() {
  if (auto s = session()) dropControl(*s);
}

int32_t KrSvcPCWIFIFrmwk::startJob(int32_t* scannerStatus) {
  return impl_ ? impl_->plainCommand("START_JOB", kStartJob, scannerStatus) : KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
}
int32_t KrSvcPCWIFIFrmwk::endJob(int32_t* scannerStatus) {
  return impl_ ? impl_->plainCommand("END_JOB", kEndJob, scannerStatus) : KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
}
int32_t KrSvcPCWIFIFrmwk::startPaper(int32_t* scannerStatus) {
  return impl_ ? impl_->plainCommand("START_PAPER", kStartPaper, scannerStatus)
               : KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
}
int32_t KrSvcPCWIFIFrmwk::resetConsumablesInfo(int32_t* scannerStatus) {
  return impl_ ? impl_->plainCommand("RESET_CONSUMABLES", kResetConsumables, scannerStatus)
               : KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
}

int32_t KrSvcPCWIFIFrmwk::inquiry(uint8_t page, uint8_t outData[96], int32_t* scannerStatus) {
  // Cleared before any check, so an early return cannot leave the status of a previous call in
  // place.
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!outData) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  // The minimum of 96 is what makes the copy below stay inside `data`; the two numbers must change
  // together.
  const int32_t r = impl_->command("INQUIRY", kInquiry, Bytes{page}, 96, &data, scannerStatus, kCommandTimeout);
  if (r == KRSVCPCWIFI_OK) std::memcpy(outData, data.data(), 96);
  return r;
}

int32_t KrSvcPCWIFIFrmwk::requestSense(uint8_t senseData[18]) {
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!senseData) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  int32_t status = 0;
  const int32_t r = impl_->command("REQUEST_SENSE", kRequestSense, {}, 18, &data, &status, kCommandTimeout);
  // Tests the size and not the result, because sense data also comes with a non-zero status.
  // Status 2 with 18 bytes gives the scanner-status error and a filled `senseData`; a failed
  // exchange leaves `data` empty and `senseData` untouched.
  if (data.size() >= 18) std::memcpy(senseData, data.data(), 18);
  return r;
}

int32_t KrSvcPCWIFIFrmwk::getHardwareStatus(uint8_t status[32], int32_t* scannerStatus, bool normalTimeout) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!status) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  // The chosen time-out limits only the exchange. Waiting for the command mutex and opening a
  // connection come on top, even with the short one.
  const int32_t r = impl_->command("HARDWARE_STATUS", kHardwareStatus, {}, 32, &data, scannerStatus,
                                   normalTimeout ? kCommandTimeout : kShortStatusTimeout);
  if (r == KRSVCPCWIFI_OK) std::memcpy(status, data.data(), 32);
  return r;
}

int32_t KrSvcPCWIFIFrmwk::getImageInfo(uint8_t kind, uint8_t* outData, int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!outData || (kind != 0x80 && kind != 0x81)) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  // The caller's buffer must match the kind: 32 bytes for 0x80, 8 bytes for 0x81. The bare pointer
  // gives no way to check it.
  const size_t size = kind == 0x80 ? 32 : 8;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  const int32_t r = impl_->command("IMAGE_INFO", kImageInfo, Bytes{kind}, size, &data, scannerStatus, kCommandTimeout);
  if (r != KRSVCPCWIFI_OK) return r;
  std::memcpy(outData, data.data(), size);
  // The whole record is copied first, then its big-endian numbers are overwritten in host order:
  // bytes 00 00 04 B0 become the integer 1200. The other bytes stay as received. memcpy is used
  // because `outData` need not be aligned.
  if (kind == 0x80) {
    for (size_t at : {0u, 4u, 8u, 12u}) {
      const uint32_t v = loadBE32(data.data() + at);
      std::memcpy(outData + at, &v, 4);
    }
  } else {
    // This record has one number to convert, the 16-bit one at offset 4.
    const uint16_t v = loadBE16(data.data() + 4);
    std::memcpy(outData + 4, &v, 2);
  }
  return r;
}

int32_t KrSvcPCWIFIFrmwk::setParams(uint32_t size, const uint8_t paramsData[32],
                                    const _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor* windowDescriptor,
                                    int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (size != 80 || !paramsData || !windowDescriptor) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  Bytes payload;
  // The size goes out big-endian, so 80 is sent as 00 00 00 50, followed by the 32 parameter bytes
  // and the descriptor.
  putBE32(payload, size);
  payload.insert(payload.end(), paramsData, paramsData + 32);
  const auto* wd = reinterpret_cast<const uint8_t*>(windowDescriptor);
  // The descriptor is sent exactly as it lies in memory, so its struct layout is the wire format.
  // Changing a field or its packing changes the request, and no byte order is converted here.
  payload.insert(payload.end(), wd, wd + sizeof *windowDescriptor);
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  return impl_->command("SET_PARAMS", kSetParams, payload, 0, nullptr, scannerStatus, kCommandTimeout);
}

int32_t KrSvcPCWIFIFrmwk::setPreReadMode(const uint8_t pageRecord[32], int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!pageRecord) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  return impl_->command("SET_PREREAD_MODE", kSetPreReadMode, Bytes(pageRecord, pageRecord + 32), 0, nullptr,
                        scannerStatus, kCommandTimeout);
}

int32_t KrSvcPCWIFIFrmwk::cancelScan(uint8_t flag, int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  // The request goes out on the same connection as the others, so it waits until a running
  // command, an image transfer included, has its reply.
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  return impl_->command("CANCEL_SCAN", kCancelScan, Bytes{flag}, 0, nullptr, scannerStatus, kCommandTimeout);
}

namespace {
// One face of an image-data reply: its length and bytes, copied into a new
// framework buffer (null for an empty face). False when the reply is short.
bool takeFace(Reader& rd, char** out, uint32_t* size) {
  uint32_t len = 0;
  const uint8_t* bytes = nullptr;
  // The view is taken before allocating, so a length larger than the bytes actually received is
  // refused without reserving memory for it.
  if (!rd.be32(&len) || !rd.view(&bytes, len)) return false;
  char* buf = nullptr;
  if (len) {
    buf = new (std::nothrow) char[len];
    // A failed allocation gives false as well, and in every false case the outputs are left
    // unwritten.
    if (!buf) return false;
    std::memcpy(buf, bytes, len);
  }
  *out = buf;
  *size = len;
  return true;
}
}  // namespace

int32_t KrSvcPCWIFIFrmwk::getImageData(uint8_t face, char** imageData, uint32_t* imageDataSize,
                                       int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!imageData || !imageDataSize || (face != 0x00 && face != 0x80)) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  *imageData = nullptr;
  *imageDataSize = 0;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  // The minimum of 4 covers only the length field; `takeFace` checks the image itself. For a
  // 5-byte image the payload is 4 + 4 + 5 = 13 bytes, and `data` holds the last 9. On success the
  // caller owns the buffer and frees it with `deleteImageData`.
  const int32_t r =
      impl_->command("GET_IMAGE_DATA", kGetImageData, Bytes{face}, 4, &data, scannerStatus, kCommandTimeout);
  if (r != KRSVCPCWIFI_OK) return r;
  Reader rd(data);
  if (!takeFace(rd, imageData, imageDataSize)) {
    log::write(log::kError, "GET_IMAGE_DATA failed: the reply is shorter than its image");
    impl_->dropControlOfCurrent();
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  return r;
}

int32_t KrSvcPCWIFIFrmwk::getImageDataForMutualTransfer(char** frontImageData, uint32_t* frontImageDataSize,
                                                        char** backImageData, uint32_t* backImageDataSize,
                                                        int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!frontImageData || !frontImageDataSize || !backImageData || !backImageDataSize)
    return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  *frontImageData = *backImageData = nullptr;
  *frontImageDataSize = *backImageDataSize = 0;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  // The minimum of 8 stands for two length fields, the size of a reply in which both faces are
  // empty.
  const int32_t r = impl_->command("GET_IMAGE_DATA_MUTUAL", kGetImageDataMutual, {}, 8, &data, scannerStatus,
                                   kCommandTimeout);
  if (r != KRSVCPCWIFI_OK) return r;
  Reader rd(data);
  // Both calls share one reader, so the back face starts where the front face ended; the order
  // must stay.
  if (!takeFace(rd, frontImageData, frontImageDataSize) || !takeFace(rd, backImageData, backImageDataSize)) {
    // The caller gets both faces or none: a front face already copied is freed when the back one
    // fails. If the front failed, its pointer is still null and this does nothing. The back
    // outputs still hold null and 0.
    deleteImageData(frontImageData);
    *frontImageDataSize = 0;
    log::write(log::kError, "GET_IMAGE_DATA_MUTUAL failed: the reply is shorter than its images");
    impl_->dropControlOfCurrent();
    return KRSVCPCWIFI_ERR_PROTOCOL;
  }
  return r;
}

void KrSvcPCWIFIFrmwk::deleteImageData(char** imageData) {
  if (!imageData) return;
  // The buffers come from `new char[]`, hence `delete[]`. Setting the pointer to null makes a
  // second call harmless. No lock is taken, so this can run with the command mutex held.
  delete[] *imageData;
  *imageData = nullptr;
}

int32_t KrSvcPCWIFIFrmwk::getConsumablesInfo(uint32_t counters[3], int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!counters) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  const int32_t r =
      impl_->command("GET_CONSUMABLES", kGetConsumables, {}, 12, &data, scannerStatus, kCommandTimeout);
  // Three big-endian numbers at offsets 0, 4 and 8 fill exactly the 12 bytes asked for. On failure
  // `counters` is not written.
  if (r == KRSVCPCWIFI_OK)
    for (int i = 0; i < 3; ++i) counters[i] = loadBE32(data.data() + 4 * i);
  return r;
}

int32_t KrSvcPCWIFIFrmwk::getPowerInfo(uint8_t info[2], int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!info) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  const int32_t r = impl_->command("GET_POWER_INFO", kGetPowerInfo, {}, 2, &data, scannerStatus, kCommandTimeout);
  if (r == KRSVCPCWIFI_OK) std::memcpy(info, data.data(), 2);
  return r;
}

int32_t KrSvcPCWIFIFrmwk::setPowerInfo(const uint8_t info[2], int32_t* scannerStatus) {
  if (scannerStatus) *scannerStatus = 0;
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!info) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  // Both bytes are sent as given; their values are not checked here.
  return impl_->command("SET_POWER_INFO", kSetPowerInfo, Bytes(info, info + 2), 0, nullptr, scannerStatus,
                        kCommandTimeout);
}

int32_t KrSvcPCWIFIFrmwk::getWifiStatus(int32_t* intensity) {
  if (!impl_) return KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT;
  if (!intensity) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->commandMutex);
  Bytes data;
  int32_t status = 0;
  const int32_t r = impl_->command("GET_WIFI_STATUS", kGetWifiStatus, {}, 4, &data, &status, kCommandTimeout);
  // The four bytes are read as a signed number: FF FF FF C4 gives -60. On failure `*intensity`
  // keeps its old value, and a refusal is reported only by the return code, without the scanner's
  // status.
  if (r == KRSVCPCWIFI_OK) *intensity = static_cast<int32_t>(loadBE32(data.data()));
  return r;
}
