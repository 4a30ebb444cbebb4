// The wire form of one message on a local socket (internal to kr_messages, and
// for tests that speak it by hand).
//
//   uint32 length        bytes after this field, big-endian
//   uint32 magic         'KRae'
//   uint8  version       1
//   uint8  kind          FrameKind
//   uint16 reserved      0
//   uint32 eventClass, eventId
//   int32  returnId, transactionId, status (replies: the handler's status)
//   ...    parameters    keyed archive of the parameter map; empty for none
//
// A frame longer than kMaxFrameBytes, shorter than its header, or with a wrong
// magic, version or kind is garbage: the reader reports it and the connection
// is dropped. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <QByteArray>

#include <cstdint>

#include "KrAppleEvent.h"

namespace kr::messages {

enum class FrameKind : uint8_t { Event = 1, Question = 2, Reply = 3 };

inline constexpr uint32_t kFrameMagic = fourCC("KRae");
inline constexpr uint8_t kFrameVersion = 1;
inline constexpr uint32_t kFrameHeaderBytes = 28;  // after the length field
inline constexpr uint32_t kMaxFrameBytes = 32u * 1024u * 1024u;

struct KrFrame {
  FrameKind kind = FrameKind::Event;
  int32_t status = 0;
  KrAppleEvent event;
};

// Builds the bytes of a frame. kMsgOk or kMsgBadParameter (parameters that
// cannot be archived, or a frame over the maximum).
int encodeFrame(const KrFrame& frame, QByteArray* out);

// Collects bytes from a stream and cuts them into frames.
class KrFrameReader {
 public:
  enum Result { NeedMore, Frame, Garbage };
  void append(const char* data, qsizetype n) { buffer_.append(data, n); }
  // Takes the next frame out of the buffer. Garbage is final: drop the connection.
  Result next(KrFrame* out);
  qsizetype buffered() const { return buffer_.size(); }

 private:
  QByteArray buffer_;
  bool broken_ = false;
};

// Reads the peer's credentials of a connected local socket. 0 when the peer's
// user id is `expectedUid` (its pid goes to *peerPid), kMsgBadParameter when
// the credentials cannot be read, kMsgConnectionInvalid for another user.
int checkPeer(int fd, uid_t expectedUid, pid_t* peerPid);

}  // namespace kr::messages
