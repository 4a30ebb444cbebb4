/*
 * Turns a KrFrame into bytes and back, and reads who is at the other end of a socket.
 * encodeFrame() writes the length, the fixed header and the archived parameters;
 * KrFrameReader::next() reads the same fields at fixed offsets, so the two must change together.
 * The reader keeps its buffer between calls: append() adds bytes, and the caller repeats next()
 * until it stops returning Frame.
 */
#include "KrMessageFrame.h"

#include <sys/socket.h>

#include "KrKeyedArchive.h"

namespace kr::messages {
namespace {

void putI32(QByteArray* b, uint32_t v) {
  unsigned char p[4];
  putBE32(v, p);
  b->append(reinterpret_cast<const char*>(p), 4);
}

// Precondition: the buffer holds at least four bytes from `at` on.
uint32_t getU32(const QByteArray& b, qsizetype at) {
  return getBE32(reinterpret_cast<const unsigned char*>(b.constData() + at));
}

}  // namespace

int encodeFrame(const KrFrame& frame, QByteArray* out) {
  if (!out) return kMsgBadParameter;
  QByteArray params;
  // An empty map is sent as no bytes at all, which next() reads back as an empty map without
  // calling unarchive().
  if (!frame.event.params.isEmpty() && archive::archive(frame.event.params, &params) != archive::kArchiveOk) {
    return kMsgBadParameter;
  }
  // The length field does not count itself: a frame without parameters has length 28 and takes 32
  // bytes.
  const qsizetype length = kFrameHeaderBytes + params.size();
  if (length > static_cast<qsizetype>(kMaxFrameBytes)) return kMsgBadParameter;
  QByteArray b;
  b.reserve(4 + length);
  putI32(&b, static_cast<uint32_t>(length));
  putI32(&b, kFrameMagic);
  b.append(static_cast<char>(kFrameVersion));
  b.append(static_cast<char>(frame.kind));
  b.append(2, '\0');
  putI32(&b, frame.event.eventClass);
  putI32(&b, frame.event.eventId);
  putI32(&b, static_cast<uint32_t>(frame.event.returnId));
  putI32(&b, static_cast<uint32_t>(frame.event.transactionId));
  putI32(&b, static_cast<uint32_t>(frame.status));
  b.append(params);
  *out = b;
  return kMsgOk;
}

KrFrameReader::Result KrFrameReader::next(KrFrame* out) {
  if (broken_) return Garbage;
  if (buffer_.size() < 4) return NeedMore;
  const uint32_t length = getU32(buffer_, 0);
  // Judged before waiting for the rest, so a bad length never makes the reader collect bytes for
  // it. The upper bound also keeps 4 + length from overflowing.
  if (length < kFrameHeaderBytes || length > kMaxFrameBytes) {
    broken_ = true;
    return Garbage;
  }
  // The header can be judged before the whole frame is in.
  if (buffer_.size() >= 12) {
    const uint8_t version = static_cast<uint8_t>(buffer_[8]);
    const uint8_t kind = static_cast<uint8_t>(buffer_[9]);
    if (getU32(buffer_, 4) != kFrameMagic || version != kFrameVersion || kind < 1 || kind > 3 ||
        buffer_[10] != 0 || buffer_[11] != 0) {
      broken_ = true;
      return Garbage;
    }
  }
  if (buffer_.size() < static_cast<qsizetype>(4 + length)) return NeedMore;

  KrFrame f;
  f.kind = static_cast<FrameKind>(static_cast<uint8_t>(buffer_[9]));
  f.event.eventClass = getU32(buffer_, 12);
  f.event.eventId = getU32(buffer_, 16);
  f.event.returnId = static_cast<int32_t>(getU32(buffer_, 20));
  f.event.transactionId = static_cast<int32_t>(getU32(buffer_, 24));
  f.status = static_cast<int32_t>(getU32(buffer_, 28));
  const qsizetype paramBytes = static_cast<qsizetype>(length - kFrameHeaderBytes);
  if (paramBytes > 0) {
    const QByteArray params = buffer_.mid(4 + kFrameHeaderBytes, paramBytes);
    if (archive::unarchive(params, &f.event.params, {QString::fromLatin1(archive::kAnyClass)}) !=
        archive::kArchiveOk) {
      broken_ = true;
      return Garbage;
    }
  }
  // Bytes of a following frame stay: with 40 buffered and length 28, 32 go and 8 wait for the next
  // call.
  buffer_.remove(0, 4 + static_cast<qsizetype>(length));
  *out = std::move(f);
  return Frame;
}

int checkPeer(int fd, uid_t expectedUid, pid_t* peerPid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return kMsgBadParameter;
  }
  if (cred.uid != expectedUid) return kMsgConnectionInvalid;
  if (peerPid) *peerPid = cred.pid;
  return kMsgOk;
}

}  // namespace kr::messages
