/*
 * Turns frame heads into bytes and back, and moves exact byte counts over a stream socket whose
 * calls may transfer less than asked. Nothing here keeps state, so threads can use it at once on
 * different sockets.
 */
#include "SimWire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace krsim {

std::string frameTypeName(uint8_t type) {
  switch (type) {
    case kDescribe: return "DESCRIBE";
    case kBulkOut: return "BULK_OUT";
    case kBulkIn: return "BULK_IN";
    case kClearHalt: return "CLEAR_HALT";
    case kClaim: return "CLAIM";
    case kDescriptor: return "DESCRIPTOR";
    case kOutDone: return "OUT_DONE";
    case kInData: return "IN_DATA";
    case kHaltCleared: return "HALT_CLEARED";
    case kClaimed: return "CLAIMED";
    default: {
      char b[8];
      std::snprintf(b, sizeof b, "0x%02x", type);
      return b;
    }
  }
}

// Byte by byte, so the result does not depend on the machine's byte order or struct padding: seq
// 0x01020304 goes out as 04 03 02 01.
void encodeHead(const FrameHead& h, uint8_t out[kHeadSize]) {
  out[0] = h.type;
  out[1] = h.endpoint;
  out[2] = h.status;
  out[3] = h.reserved;
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = static_cast<uint8_t>(h.seq >> (8 * i));
    out[8 + i] = static_cast<uint8_t>(h.length >> (8 * i));
  }
}

FrameHead decodeHead(const uint8_t in[kHeadSize]) {
  FrameHead h;
  h.type = in[0];
  h.endpoint = in[1];
  h.status = in[2];
  h.reserved = in[3];
  h.seq = getLE32(in + 4);
  h.length = getLE32(in + 8);
  return h;
}

bool readExact(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    // A zero return is the peer's end of stream, even midway through a head. Only an interrupted
    // call is retried.
    ssize_t r = ::recv(fd, p, n, 0);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool writeAll(int fd, std::vector<iovec> iov) {
  size_t first = 0;
  while (first < iov.size()) {
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    // sendmsg takes at most IOV_MAX vectors at a time.
    msg.msg_iovlen = std::min<size_t>(iov.size() - first, 1024);
    ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<size_t>(w);
    // Drops the vectors sent in full, then trims the one cut short. With vectors of 12 and 100
    // bytes and 50 sent, the first goes and the second moves on by 38, leaving 62. Empty vectors
    // are skipped too.
    while (first < iov.size() && left >= iov[first].iov_len) {
      left -= iov[first].iov_len;
      ++first;
    }
    if (left > 0) {
      iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return true;
}

}  // namespace krsim
