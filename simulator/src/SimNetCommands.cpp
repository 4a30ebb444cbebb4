// The control connection's commands: each request's payload checked for its
// length, played on the device (SimScanner's net* calls), and its reply
// payload: the scanner status (4 bytes, signed), then the data when it is 0.
#include "SimNet.h"
#include "SimNetWire.h"

namespace krsim {
namespace {

// The status leads as four big-endian bytes, and a negative one keeps its two's complement bits
// through the cast. Data follows a nonzero status only with dataAlways, which the sense reply sets
// so that its bytes go out whatever the status.
std::vector<uint8_t> replyOf(const SimScanner::NetAnswer& a, bool dataAlways = false) {
  std::vector<uint8_t> p;
  net::putBE32(p, uint32_t(a.status));
  if (a.status == 0 || dataAlways) p.insert(p.end(), a.data.begin(), a.data.end());
  return p;
}

}  // namespace

// Returns nullopt for an unknown type or a payload that is too short, before the device is
// touched. A refusal by the device itself is a normal reply with a nonzero status. Only a minimum
// length is checked, so extra trailing bytes are ignored.
std::optional<std::vector<uint8_t>> SimNet::command(uint16_t type, const std::vector<uint8_t>& p) {
  using net::be32;
  // The fewest payload bytes each request needs.
  auto needs = [&](size_t n) { return p.size() >= n; };
  switch (type) {
    case net::kInquiry:
      if (!needs(1)) return std::nullopt;
      return replyOf(scanner_.netInquiry(p[0]));
    case net::kRequestSense:
      return replyOf(scanner_.netRequestSense(), true);
    case net::kHardwareStatus:
      return replyOf(scanner_.netHardwareStatus());
    case net::kImageInfo:
      if (!needs(1)) return std::nullopt;
      return replyOf(scanner_.netImageInfo(p[0]));
    case net::kSetParams:
      // size (4), parameter record (32), window descriptor (48)
      if (!needs(84)) return std::nullopt;
      // Bytes 4 to 35, the parameter record, are skipped. The descriptor is bytes 36 to 83,
      // exactly the 48 that netSetParams asks for.
      return replyOf(scanner_.netSetParams(be32(p.data()), std::vector<uint8_t>(p.begin() + 36, p.begin() + 84)));
    case net::kSetPreReadMode:
      if (!needs(32)) return std::nullopt;
      return replyOf(scanner_.netSetPreReadMode(std::vector<uint8_t>(p.begin(), p.begin() + 32)));
    case net::kStartJob:
    case net::kEndJob: {
      // jobOpen_ is also cleared by onRelease under this mutex, so both job commands take it.
      std::lock_guard<std::mutex> g(mutex_);
      jobOpen_ = type == net::kStartJob;
      return replyOf({});
    }
    case net::kStartPaper:
      return replyOf(scanner_.netStartPaper());
    case net::kResetConsumables:
      return replyOf(scanner_.netResetConsumables());
    case net::kCancelScan:
      if (!needs(1)) return std::nullopt;
      return replyOf(scanner_.netCancelScan());
    case net::kGetImageData:
      if (!needs(1)) return std::nullopt;
      return replyOf(scanner_.netImageData(p[0]));
    case net::kGetImageDataMutual:
      return replyOf(scanner_.netImageDataMutual());
    case net::kGetConsumables:
      return replyOf(scanner_.netConsumables());
    case net::kGetPowerInfo:
      return replyOf(scanner_.netPowerInfo());
    case net::kSetPowerInfo:
      if (!needs(2)) return std::nullopt;
      return replyOf(scanner_.netSetPowerInfo(p[0], p[1]));
    case net::kGetWifiStatus: {
      SimScanner::NetAnswer a;
      std::lock_guard<std::mutex> g(mutex_);
      // A negative signal survives the cast: -60 goes out as FF FF FF C4.
      net::putBE32(a.data, uint32_t(signal_));
      return replyOf(a);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace krsim
