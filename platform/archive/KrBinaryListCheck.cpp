#include "KrBinaryListCheck.h"

#include <cstring>
#include <vector>

namespace kr::archive::detail {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;

bool isWidth(uint64_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }

uint64_t readBig(const uint8_t* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

enum class Kind : uint8_t { Scalar, String, Array, Dict };

struct Object {
  Kind kind = Kind::Scalar;
  uint64_t refsAt = 0;    // containers: offset of the first reference
  uint64_t refCount = 0;  // containers: references (a dictionary's keys, then its values)
  uint64_t copyBytes = 0; // scalars: bytes libplist copies for one reference
};

class Walker {
 public:
  Walker(const uint8_t* d, size_t size) : d_(d), size_(size) {}

  bool run() {
    if (size_ < kHeaderBytes + 1 + 1 + kTrailerBytes || std::memcmp(d_, "bplist00", kHeaderBytes) != 0) return false;
    const uint8_t* t = d_ + size_ - kTrailerBytes;
    offsetWidth_ = t[6];
    refWidth_ = t[7];
    count_ = readBig(t + 8, 8);
    const uint64_t top = readBig(t + 16, 8);
    tableAt_ = readBig(t + 24, 8);
    const uint64_t trailerAt = size_ - kTrailerBytes;
    if (!isWidth(offsetWidth_) || !isWidth(refWidth_)) return false;
    if (tableAt_ <= kHeaderBytes || tableAt_ >= trailerAt) return false;
    // Every object takes at least one byte and one offset-table entry.
    if (count_ == 0 || count_ > tableAt_ - kHeaderBytes || count_ > (trailerAt - tableAt_) / offsetWidth_) return false;
    if (top >= count_) return false;

    std::vector<uint8_t> seen(count_, 0);
    const uint64_t copyBudget = 2 * static_cast<uint64_t>(size_) + kListCopySlackBytes;
    uint64_t copied = 0;
    uint64_t references = 1;
    struct Pending {
      uint64_t index;
      uint8_t depth;
      bool key;
    };
    std::vector<Pending> stack{{top, 1, false}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      Object o;
      if (!objectAt(p.index, &o)) return false;
      if (p.key && o.kind != Kind::String) return false;
      if (o.kind == Kind::Scalar || o.kind == Kind::String) {
        copied += o.copyBytes;
        if (copied > copyBudget) return false;
        continue;
      }
      if (seen[p.index] || p.depth > kMaxListDepth) return false;
      seen[p.index] = 1;
      references += o.refCount;
      if (references > kMaxListReferences) return false;
      const uint64_t keys = o.kind == Kind::Dict ? o.refCount / 2 : 0;
      for (uint64_t i = 0; i < o.refCount; ++i) {
        const uint64_t ref = readBig(d_ + o.refsAt + i * refWidth_, refWidth_);
        if (ref >= count_) return false;
        stack.push_back({ref, static_cast<uint8_t>(p.depth + 1), i < keys});
      }
    }
    return true;
  }

 private:
  // Decodes the marker and extent of object `index`; false when they do not fit.
  bool objectAt(uint64_t index, Object* o) const {
    const uint64_t at = readBig(d_ + tableAt_ + index * offsetWidth_, offsetWidth_);
    if (at < kHeaderBytes || at >= tableAt_) return false;
    const uint64_t end = tableAt_;
    const uint8_t marker = d_[at];
    const unsigned type = marker >> 4;
    const unsigned info = marker & 0x0F;
    uint64_t pos = at + 1;
    uint64_t n = info;
    const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
    if (sized && info == 0x0F) {
      // The length follows as an integer object.
      if (pos >= end || (d_[pos] >> 4) != 0x1) return false;
      const uint64_t w = uint64_t{1} << (d_[pos] & 0x0F);
      if (!isWidth(w) || w > end - pos - 1) return false;
      n = readBig(d_ + pos + 1, static_cast<unsigned>(w));
      pos += 1 + w;
    }
    const uint64_t room = end - pos;
    uint64_t payload = 0;
    switch (type) {
      case 0x0:
        if (info != 0x8 && info != 0x9) return false;  // only false and true
        break;
      case 0x1:
        if (info > 4) return false;  // 1 to 16 bytes
        payload = uint64_t{1} << info;
        break;
      case 0x2:
        if (info != 2 && info != 3) return false;  // float or double
        payload = uint64_t{1} << info;
        break;
      case 0x3:
        if (info != 3) return false;
        payload = 8;
        break;
      case 0x4:
      case 0x5: payload = n; break;
      case 0x6:
        if (n > room / 2) return false;
        payload = 2 * n;
        break;
      case 0x8:
        if (!isWidth(info + 1)) return false;
        payload = info + 1;
        break;
      case 0xA:
      case 0xC:
      case 0xD: {
        const uint64_t refs = type == 0xD ? 2 * n : n;
        if (type == 0xD && n > UINT64_MAX / 2) return false;
        if (refs > room / refWidth_) return false;
        o->kind = type == 0xD ? Kind::Dict : Kind::Array;
        o->refsAt = pos;
        o->refCount = refs;
        return true;
      }
      default: return false;
    }
    if (payload > room) return false;
    o->kind = type == 0x5 || type == 0x6 ? Kind::String : Kind::Scalar;
    // The text (a UTF-16 unit becomes up to 3 bytes of UTF-8) or data of one copy;
    // nodes themselves are bounded by kMaxListReferences.
    o->copyBytes = type == 0x6 ? 3 * n + 1 : type == 0x5 ? n + 1 : type == 0x4 ? n : 0;
    return true;
  }

  const uint8_t* d_;
  size_t size_;
  unsigned offsetWidth_ = 0;
  unsigned refWidth_ = 0;
  uint64_t count_ = 0;
  uint64_t tableAt_ = 0;
};

}  // namespace

bool binaryListIsSafe(const char* data, size_t size) {
  if (!data) return false;
  return Walker(reinterpret_cast<const uint8_t*>(data), size).run();
}

}  // namespace kr::archive::detail
