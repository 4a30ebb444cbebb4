/*
 * Reads bytes into a libplist tree, writes trees back to bytes or files, and reads scalars out of
 * nodes. Reading runs from readFile through parse, which puts the bounds scan before libplist's
 * parser and stores the tree in node_; writing runs from writeFileAtomic through serialize to
 * writeBytesAtomic. The look-ups only borrow nodes, so the owning document must outlive the nodes,
 * though not the returned values.
 */
#include "KrPlistCore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::plist {

KrPlistDoc& KrPlistDoc::operator=(KrPlistDoc&& o) noexcept {
  if (this != &o) {
    // reset frees the tree held so far; clearing o.node_ then leaves a single owner. Without the
    // self check, a move onto itself would free the tree and end up null.
    reset(o.node_);
    o.node_ = nullptr;
  }
  return *this;
}

// `adopted` must not be the tree already held, which would be freed and then kept.
void KrPlistDoc::reset(plist_t adopted) {
  if (node_) plist_free(node_);
  node_ = adopted;
}

plist_t KrPlistDoc::release() {
  plist_t n = node_;
  node_ = nullptr;
  return n;
}

PlistStatus KrPlistDoc::readFile(const std::string& path) {
  reset();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOTDIR means that a part of the path is not a folder, so the file cannot exist.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? PlistStatus::NotFound : PlistStatus::Unreadable;
  std::vector<char> bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      // A folder ends up here: it can be opened for reading, but read() fails on it.
      return PlistStatus::Unreadable;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fd);
  return parse(bytes.data(), bytes.size());
}

PlistStatus KrPlistDoc::parse(const char* data, size_t size) {
  reset();
  // libplist takes 32-bit lengths, so the casts below would cut a larger size. An empty file stops
  // here, too.
  if (!data || size < 8 || size > UINT32_MAX) return PlistStatus::Damaged;
  plist_t node = nullptr;
  // libplist sees only lists whose nesting and expansion are bounded (KrPlistBounds.h).
  if (plist_is_binary(data, static_cast<uint32_t>(size))) {
    if (!binaryListWithin(data, size)) return PlistStatus::Damaged;
    plist_from_bin(data, static_cast<uint32_t>(size), &node);
  } else {
    if (!xmlNestingWithin(data, size)) return PlistStatus::Damaged;
    plist_from_xml(data, static_cast<uint32_t>(size), &node);
  }
  if (!node) return PlistStatus::Damaged;
  node_ = node;
  return PlistStatus::Ok;
}

std::vector<char> serialize(plist_t node, PlistFormat format) {
  std::vector<char> out;
  // A tree deeper than a reader accepts is not written (libplist's writers recurse, too).
  if (!node || !treeDepthWithin(node)) return out;
  char* bytes = nullptr;  // must be null on entry: plist_to_bin does nothing otherwise
  uint32_t len = 0;
  if (format == PlistFormat::Xml) {
    plist_to_xml(node, &bytes, &len);
  } else {
    plist_to_bin(node, &bytes, &len);
  }
  if (bytes) {
    out.assign(bytes, bytes + len);
    std::free(bytes);
  }
  return out;
}

int writeBytesAtomic(const std::string& path, const char* data, size_t size, unsigned mode) {
  std::string dir = ".";
  // The temporary shares the target's folder because rename() cannot cross file systems: "a.plist"
  // gives ".", "/a.plist" gives "/" and "/x/a.plist" gives "/x".
  if (size_t slash = path.rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string tmpl = dir + "/.kr-write-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return errno;
  int err = 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file for its owner alone; fchmod sets the exact bits, which the umask does
  // not alter.
  if (!err && fchmod(fd, mode) != 0) err = errno;
  // Flushed before the rename, so that after a crash the name does not lead to data that never
  // reached the disk.
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
  if (err) unlink(tmpl.c_str());
  return err;
}

PlistStatus writeFileAtomic(plist_t node, const std::string& path, PlistFormat format, unsigned mode) {
  std::vector<char> bytes = serialize(node, format);
  if (bytes.empty()) return PlistStatus::WriteFailed;
  return writeBytesAtomic(path, bytes.data(), bytes.size(), mode) == 0 ? PlistStatus::Ok
                                                                      : PlistStatus::WriteFailed;
}

plist_t dictItem(plist_t dict, const char* key) {
  if (!dict || !key || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dict, key);
}

std::optional<std::string> stringValue(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t len = 0;
  const char* p = plist_get_string_ptr(node, &len);
  if (!p) return std::nullopt;
  return std::string(p, static_cast<size_t>(len));
}

std::optional<int64_t> integerValue(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  uint64_t v = 0;
  plist_get_uint_val(node, &v);
  // -50 is held as 18446744073709551566, and the cast turns it back.
  return static_cast<int64_t>(v);
}

std::optional<double> realValue(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_REAL) return std::nullopt;
  double v = 0;
  plist_get_real_val(node, &v);
  return v;
}

std::optional<bool> boolValue(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t v = 0;
  plist_get_bool_val(node, &v);
  return v != 0;
}

std::optional<int64_t> numberValue(plist_t node) {
  if (auto i = integerValue(node)) return i;
  if (auto b = boolValue(node)) return *b ? 1 : 0;
  if (auto r = realValue(node)) {
    // 2^63 is about 9.223e18, and casting a double beyond the range is undefined; these limits
    // stay just inside it. The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(*r) || *r >= 9.2e18 || *r <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(*r);
  }
  return std::nullopt;
}

}  // namespace kr::plist
