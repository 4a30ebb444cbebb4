// krprobe scanner: the scanner's device-information store and INI settings
// as the network programs see them, below KR_ROOT when it is set.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KrProbe.h"
#include "app_cls_sdk_public.h"
#include "app_cmn_lowbase.h"

namespace {

// Two independent jobs share this group: reading or replacing the fixed-size block with its offset
// and length, and looking up one INI setting. The offset and length travel beside the block and
// say where its text lies; writing records them with the data and reading uses them to cut the
// text out again. Store failures arrive as negative errno values and are turned into messages on
// stderr with status 1, while malformed arguments go through usageError.
const char kUsage[] =
    "  scanner store read                                  offset, length and text of the stored\n"
    "                                                      scan-interface configuration\n"
    "  scanner store write <file> [--offset N] [--length N]\n"
    "                                                      stores the file as the block (at most 4080\n"
    "                                                      bytes); the text's length defaults to the file's\n"
    "  scanner ini <path> <section> <key>                  a setting of an INI file (fixed path)\n";

// Accepts decimal, 0x hex and, through base 0, octal: "010" gives 8. The target is written only on
// success, so a refused text leaves the caller's default alone.
bool number(const std::string& text, unsigned long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoul reports overflow through errno and never clears it, so an old error would otherwise
  // make a good number fail.
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  // The minus sign is tested separately because strtoul accepts "-1" and wraps it to a huge value.
  if (errno != 0 || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFul) return false;
  *out = v;
  return true;
}

int storeRead() {
  uint32_t offset = 0, length = 0;
  std::vector<char> block(PUBKIT_BLOCK_SIZE);
  if (int rc = pubkit_store_read(&offset, &length, block.data(), block.size()); rc != 0) {
    std::fprintf(stderr, "store: cannot be read (%s)\n", std::strerror(-rc));
    return 1;
  }
  std::printf("offset %u\nlength %u\n", offset, length);
  // The text as the configuration reader writes it out: `length` bytes from
  // `offset` (within the block), up to the first zero byte.
  if (offset < PUBKIT_BLOCK_SIZE) {
    const char* text = block.data() + offset;
    // Stored values may reach past the block, so the length is cut to what remains: offset 4000
    // with length 200 in a block of 4080 gives 80 bytes. The subtraction cannot wrap, as the
    // offset was checked first.
    size_t n = std::min<size_t>(length, PUBKIT_BLOCK_SIZE - offset);
    std::fwrite(text, 1, strnlen(text, n), stdout);
  }
  return 0;
}

int storeWrite(const krprobe::Args& a) {
  if (a.size() < 3) return krprobe::usageError("scanner", "store write needs a file");
  std::ifstream in(a[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "store: cannot open %s\n", a[2].c_str());
    return 1;
  }
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file of exactly the block size still fits; a shorter one is passed on with its own size.
  if (data.size() > PUBKIT_BLOCK_SIZE) {
    std::fprintf(stderr, "store: %zu bytes do not fit the %u-byte block\n", data.size(), PUBKIT_BLOCK_SIZE);
    return 1;
  }
  unsigned long offset = 0, length = data.size();
  for (size_t i = 3; i < a.size(); ++i) {
    // Picks the variable the option fills; a null target marks an unknown option and is tested
    // before number could write through it.
    unsigned long* target = a[i] == "--offset" ? &offset : a[i] == "--length" ? &length : nullptr;
    if (target == nullptr || i + 1 >= a.size() || !number(a[i + 1], target)) {
      return krprobe::usageError("scanner", "bad argument '" + a[i] + "'");
    }
    ++i;
  }
  if (int rc = pubkit_store_write(static_cast<uint32_t>(offset), static_cast<uint32_t>(length), data.data(),
                                  data.size());
      rc != 0) {
    std::fprintf(stderr, "store: cannot be written (%s)\n", std::strerror(-rc));
    return 1;
  }
  std::printf("stored %zu bytes, offset %lu, length %lu\n", data.size(), offset, length);
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.size() >= 2 && a[0] == "store" && a[1] == "read" && a.size() == 2) return storeRead();
  if (a.size() >= 2 && a[0] == "store" && a[1] == "write") return storeWrite(a);
  if (a.size() == 4 && a[0] == "ini") {
    char text[256] = {};
    unsigned long n = app_cmn_get_private_profile_string(a[2].c_str(), a[3].c_str(), "", text, sizeof(text),
                                                         a[1].c_str());
    if (n == 0) {  // missing, or an empty value
      std::printf("missing\n");
      return 1;
    }
    std::printf("text %s\n", text);
    // Serves as the default that tells "no number" apart from real values, so a setting of
    // -2147483647 prints its text line only.
    const long missing = -0x7fffffffL;
    long v = app_cmn_get_private_profile_int(a[2].c_str(), a[3].c_str(), missing, a[1].c_str());
    if (v != missing) std::printf("number %ld\n", v);
    return 0;
  }
  return krprobe::usageError("scanner", "unknown subcommand");
}

const krprobe::KrProbeGroup group("scanner", kUsage, run);

}  // namespace
