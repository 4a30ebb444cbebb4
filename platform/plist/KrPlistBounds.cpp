#include "KrPlistBounds.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kr::plist {
namespace {

// ---- XML -------------------------------------------------------------------

const char* findText(const char* from, const char* end, const char* text) {
  const size_t n = std::strlen(text);
  for (const char* p = from; end - p >= static_cast<ptrdiff_t>(n); ++p) {
    p = static_cast<const char*>(std::memchr(p, text[0], static_cast<size_t>(end - p)));
    if (!p || end - p < static_cast<ptrdiff_t>(n)) return nullptr;
    if (std::memcmp(p, text, n) == 0) return p;
  }
  return nullptr;
}

// The first byte at or after `from` that is one of `set`, or null.
const char* findAny(const char* from, const char* end, const char* set) {
  for (const char* p = from; p < end; ++p)
    if (*p != '\0' && std::strchr(set, *p)) return p;
  return nullptr;
}

bool startsWith(const char* p, const char* end, const char* text) {
  const size_t n = std::strlen(text);
  return end - p >= static_cast<ptrdiff_t>(n) && std::memcmp(p, text, n) == 0;
}

bool nameIs(const char* b, const char* e, const char* name) {
  return static_cast<size_t>(e - b) == std::strlen(name) && std::memcmp(b, name, static_cast<size_t>(e - b)) == 0;
}

// ---- binary ----------------------------------------------------------------

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;

bool isWidth(uint64_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }
// Offset-table entries, object references and UIDs take the fewest bytes
// their largest value needs, 1 to 8 (libplist writes 3 from 64 KiB or 65536
// objects on).
bool isFieldWidth(uint64_t n) { return n >= 1 && n <= 8; }

uint64_t readBig(const uint8_t* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

enum class Kind : uint8_t { Scalar, String, Container };

struct Object {
  Kind kind = Kind::Scalar;
  uint64_t refsAt = 0;     // containers: offset of the first reference
  uint64_t refCount = 0;   // containers: references (a dictionary's keys, then its values)
  uint64_t keys = 0;       // dictionaries: how many of the references are keys
  uint64_t copyBytes = 0;  // scalars: bytes libplist copies for one reference
  uint64_t textAt = 0;     // strings: offset and length in units (1 byte, or 2 for UTF-16)
  uint64_t textUnits = 0;
  bool wide = false;
};

// True when a string object holds no NUL character: libplist keeps one inside
// a key and then fails its own assertion when the dictionary is walked.
bool textWithoutNul(const uint8_t* d, const Object& o) {
  if (!o.wide) return std::memchr(d + o.textAt, 0, o.textUnits) == nullptr;
  for (uint64_t i = 0; i < o.textUnits; ++i)
    if (d[o.textAt + 2 * i] == 0 && d[o.textAt + 2 * i + 1] == 0) return false;
  return true;
}

class BinaryWalker {
 public:
  BinaryWalker(const uint8_t* d, size_t size, int maxDepth, uint64_t maxNodes)
      : d_(d), size_(size), maxDepth_(maxDepth), maxNodes_(maxNodes) {}

  bool run() {
    if (maxDepth_ < 1) return false;
    if (size_ < kHeaderBytes + 1 + 1 + kTrailerBytes || std::memcmp(d_, "bplist00", kHeaderBytes) != 0) return false;
    const uint8_t* t = d_ + size_ - kTrailerBytes;
    offsetWidth_ = t[6];
    refWidth_ = t[7];
    count_ = readBig(t + 8, 8);
    const uint64_t top = readBig(t + 16, 8);
    tableAt_ = readBig(t + 24, 8);
    const uint64_t trailerAt = size_ - kTrailerBytes;
    if (!isFieldWidth(offsetWidth_) || !isFieldWidth(refWidth_)) return false;
    if (tableAt_ <= kHeaderBytes || tableAt_ >= trailerAt) return false;
    // Every object takes at least one byte and one offset-table entry.
    if (count_ == 0 || count_ > tableAt_ - kHeaderBytes || count_ > (trailerAt - tableAt_) / offsetWidth_) return false;
    if (top >= count_) return false;

    seen_.assign(count_, 0);
    copyBudget_ = 2 * static_cast<uint64_t>(size_) + kBinaryListCopySlackBytes;
    nodes_ = 1;
    if (!visit(top, false)) return false;
    while (!stack_.empty()) {
      Object& f = stack_.back();
      if (next_.back() == f.refCount) {
        stack_.pop_back();
        next_.pop_back();
        continue;
      }
      const uint64_t i = next_.back()++;
      const uint64_t ref = readBig(d_ + f.refsAt + i * refWidth_, refWidth_);
      const bool key = i < f.keys;
      if (ref >= count_ || !visit(ref, key)) return false;
    }
    return true;
  }

 private:
  // Checks object `index`; a container is entered (pushed).
  bool visit(uint64_t index, bool key) {
    Object o;
    if (!objectAt(index, &o)) return false;
    if (key && (o.kind != Kind::String || !textWithoutNul(d_, o))) return false;
    if (o.kind != Kind::Container) {
      copied_ += o.copyBytes;
      return copied_ <= copyBudget_;
    }
    if (seen_[index] || stack_.size() >= static_cast<size_t>(maxDepth_)) return false;
    seen_[index] = 1;
    nodes_ += o.refCount;
    if (nodes_ > maxNodes_) return false;
    stack_.push_back(o);
    next_.push_back(0);
    return true;
  }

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
        if (!isFieldWidth(info + 1)) return false;
        payload = info + 1;
        break;
      case 0xA:
      case 0xC:
      case 0xD: {
        if (type == 0xD && n > UINT64_MAX / 2) return false;
        const uint64_t refs = type == 0xD ? 2 * n : n;
        if (refs > room / refWidth_) return false;
        o->kind = Kind::Container;
        o->refsAt = pos;
        o->refCount = refs;
        o->keys = type == 0xD ? n : 0;
        return true;
      }
      default: return false;
    }
    if (payload > room) return false;
    o->kind = type == 0x5 || type == 0x6 ? Kind::String : Kind::Scalar;
    o->textAt = pos;
    o->textUnits = n;
    o->wide = type == 0x6;
    // The text (a UTF-16 unit becomes up to 3 bytes of UTF-8) or data of one copy.
    o->copyBytes = type == 0x6 ? 3 * n + 1 : type == 0x5 ? n + 1 : type == 0x4 ? n : 0;
    return true;
  }

  const uint8_t* d_;
  size_t size_;
  int maxDepth_;
  uint64_t maxNodes_;
  unsigned offsetWidth_ = 0;
  unsigned refWidth_ = 0;
  uint64_t count_ = 0;
  uint64_t tableAt_ = 0;
  std::vector<uint8_t> seen_;
  std::vector<Object> stack_;    // containers being walked, top first
  std::vector<uint64_t> next_;   // the next reference of each
  uint64_t copied_ = 0;
  uint64_t copyBudget_ = 0;
  uint64_t nodes_ = 0;
};

}  // namespace

bool xmlNestingWithin(const char* data, size_t size, int maxDepth) {
  if (!data || maxDepth < 1) return false;
  // XML holds no NUL character; libplist would keep one inside a key (see textWithoutNul).
  if (std::memchr(data, 0, size)) return false;
  const char* p = data;
  const char* const end = data + size;
  const size_t maxElements = static_cast<size_t>(maxDepth) + 2;
  std::vector<bool> open;  // the open elements; true for a container
  int containers = 0;
  for (;;) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!p || ++p == end) return true;  // nothing more opens; the parser judges the rest
    if (*p == '?') {
      const char* q = findText(p, end, "?>");
      if (!q) return true;
      p = q + 2;
      continue;
    }
    if (*p == '!') {
      const char* q = nullptr;
      if (startsWith(p, end, "!--")) {
        if (!(q = findText(p + 3, end, "-->"))) return true;
        p = q + 3;
      } else if (startsWith(p, end, "![CDATA[")) {
        if (!(q = findText(p + 8, end, "]]>"))) return true;
        p = q + 3;
      } else {
        // A declaration ends at its first '>'; an internal subset is refused.
        if (!(q = findAny(p, end, "[>"))) return true;
        if (*q == '[') return false;
        p = q + 1;
      }
      continue;
    }
    const bool closing = *p == '/';
    if (closing) ++p;
    const char* nameEnd = findAny(p, end, " \t\r\n/<>");
    if (!nameEnd) return true;
    const char* tagEnd = findAny(nameEnd, end, "<>");
    if (!tagEnd) return true;
    if (*tagEnd == '<') return false;
    const bool empty = !closing && tagEnd[-1] == '/';
    const bool container = nameIs(p, nameEnd, "array") || nameIs(p, nameEnd, "dict");
    p = tagEnd + 1;
    if (closing) {
      if (!open.empty()) {
        containers -= open.back() ? 1 : 0;
        open.pop_back();
      }
      continue;
    }
    if (open.size() + 1 > maxElements || containers + (container ? 1 : 0) > maxDepth) return false;
    if (!empty) {
      open.push_back(container);
      containers += container ? 1 : 0;
    }
  }
}

bool binaryListWithin(const char* data, size_t size, int maxDepth, uint64_t maxNodes) {
  if (!data) return false;
  return BinaryWalker(reinterpret_cast<const uint8_t*>(data), size, maxDepth, maxNodes).run();
}

bool treeDepthWithin(plist_t node, int maxDepth) {
  if (!node) return true;
  struct Frame {
    plist_t node;
    uint32_t next;            // arrays: the next item
    plist_dict_iter iter;     // dictionaries
  };
  auto isContainer = [](plist_t n) {
    const plist_type t = plist_get_node_type(n);
    return t == PLIST_ARRAY || t == PLIST_DICT;
  };
  if (!isContainer(node)) return true;
  std::vector<Frame> stack;
  bool ok = true;
  auto enter = [&](plist_t n) {
    if (static_cast<int>(stack.size()) >= maxDepth) return false;
    Frame f{n, 0, nullptr};
    if (plist_get_node_type(n) == PLIST_DICT) plist_dict_new_iter(n, &f.iter);
    stack.push_back(f);
    return true;
  };
  ok = enter(node);
  while (ok && !stack.empty()) {
    Frame& f = stack.back();
    plist_t child = nullptr;
    if (plist_get_node_type(f.node) == PLIST_ARRAY) {
      if (f.next < plist_array_get_size(f.node)) child = plist_array_get_item(f.node, f.next++);
    } else {
      char* key = nullptr;
      plist_dict_next_item(f.node, f.iter, &key, &child);
      std::free(key);
      if (!key) child = nullptr;
    }
    if (!child) {
      std::free(f.iter);
      stack.pop_back();
      continue;
    }
    if (isContainer(child)) ok = enter(child);
  }
  for (Frame& f : stack) std::free(f.iter);
  return ok;
}

}  // namespace kr::plist
