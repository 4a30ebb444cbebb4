// krprobe scramble: the three-digit scrambler by the device layer's rules
// (svEncryption, svDecryption) or the manager's (Encription, Decryption), with
// the network or the wizard key string and shift 11, or with a given key and
// shift.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KRScramble.h"
#include "KRScrambler.h"
#include "KrProbe.h"

namespace {

// Four commands share one parser and then split by the function they drive. Parse turns the
// arguments into a Request and reports problems as a message, with an empty string for success;
// run then sizes an output buffer, calls the matching function and prints the outcome. The sv pair
// takes explicit lengths and can refuse, which gives status 1, whereas the manager's pair works on
// zero-terminated text and has no refusal to report here. That difference drives the zero-byte
// checks and the buffer sizes.
const char kUsage[] =
    "  scramble sv-encrypt <key> <text> [--capacity <digits>]\n"
    "                                                      svEncryption (capacity: 3 per byte unless given)\n"
    "  scramble sv-decrypt <key> <digits> [--size <bytes>]\n"
    "                                                      svDecryption (size: one byte per triple unless given)\n"
    "  scramble encrypt <key> <text> [--size <bytes>]      the manager's Encription (buffer: 3 per byte + 1)\n"
    "  scramble decrypt <key> <digits> [--size <bytes>]\n"
    "                                                      the manager's Decryption (buffer of 32 unless given)\n"
    "      <key>: network or wizard (the build's key strings), or --key <text> or --key-hex <hex>;\n"
    "      --shift <n> (-999..999, default 11); --hex: the text to scramble is given as hex bytes;\n"
    "      decrypted bytes are printed as text and as hexadecimal\n";

constexpr const char* kGroup = "scramble";
// Bounds --size and --capacity to 1048576, so a mistyped number cannot ask for a giant buffer.
constexpr int32_t kMaxSize = 1 << 20;

// Hex digits in pairs, as text bytes.
bool parseHexText(const std::string& s, std::string* out) {
  std::vector<uint8_t> bytes;
  if (!krprobe::parseHex(s, bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool parseBounded(const std::string& s, int32_t min, int32_t max, long* out) {
  int32_t v = 0;
  // Both limits are inclusive, and a refused value leaves the target at its default.
  if (!krprobe::parseInt32(s, &v) || v < min || v > max) return false;
  *out = v;
  return true;
}

// A capacity or size of -1 means not given, which keeps 0 available as a real request.
struct Request {
  std::string command;
  std::string key;
  bool keyGiven = false;
  long shift = kr::scrambler::kShift;
  std::string input;
  bool hexInput = false;
  long capacity = -1;  // sv-encrypt: digits of the field
  long size = -1;      // the others: bytes of the output buffer
};

// Parses everything after the subcommand; an empty string when it fits,
// else the usage error's message.
std::string parse(const krprobe::Args& a, Request* r) {
  r->command = a[0];
  std::vector<std::string> positional;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    const bool hasValue = i + 1 < a.size();
    if (o == "--key" && hasValue) {
      r->key = a[++i];
      if (r->key.empty()) return "the key is empty";
      r->keyGiven = true;
    } else if (o == "--key-hex" && hasValue) {
      if (!parseHexText(a[++i], &r->key) || r->key.empty()) return "--key-hex takes an even count of hex digits";
      // The key is later handed on as a C string, so a zero byte would silently cut it short.
      if (r->key.find('\0') != std::string::npos) return "a key cannot hold a zero byte";
      r->keyGiven = true;
    } else if (o == "--shift" && hasValue) {
      if (!parseBounded(a[++i], -999, 999, &r->shift)) return "--shift takes a number from -999 to 999";
    } else if (o == "--capacity" && hasValue && r->command == "sv-encrypt") {
      if (!parseBounded(a[++i], 0, kMaxSize, &r->capacity)) return "bad --capacity";
    } else if (o == "--size" && hasValue && r->command != "sv-encrypt") {
      if (!parseBounded(a[++i], 0, kMaxSize, &r->size)) return "bad --size";
    } else if (o == "--hex" && (r->command == "sv-encrypt" || r->command == "encrypt")) {
      // Accepted only for the two scrambling commands; the others take digits as input.
      r->hexInput = true;
    } else if (o.rfind("--", 0) == 0) {
      // Also catches a known option that lacks its value or does not belong to the command. Text
      // that itself starts with two dashes can be given through --hex: 2D2D41 stands for "--A".
      return "unknown option '" + o + "'";
    } else {
      positional.push_back(o);
    }
  }
  // Decided after the loop because --key may follow the text. Without a key option the first
  // positional word names the key and is removed, so exactly one word, the text, must remain in
  // both cases.
  if (!r->keyGiven) {
    if (positional.empty()) return "missing key";
    const std::string name = positional.front();
    positional.erase(positional.begin());
    if (name == "network") r->key = kr::scrambler::networkKey();
    else if (name == "wizard") r->key = kr::scrambler::wizardKey();
    else return "the key is network or wizard, or --key <text>, or --key-hex <hex>";
  }
  if (positional.size() != 1) return positional.empty() ? "missing text" : "too many arguments";
  r->input = positional.front();
  if (r->hexInput && !parseHexText(positional.front(), &r->input))
    return "the text is not an even count of hex digits";
  // Encription receives no input length and would stop at the zero byte; svEncryption gets a
  // pointer and a size, so the same input is allowed there.
  if (r->command == "encrypt" && r->input.find('\0') != std::string::npos)
    return "the manager's scrambler takes text: no zero byte";
  return "";
}

void printBytes(const uint8_t* p, size_t n) {
  std::string text, hex;
  for (size_t i = 0; i < n; ++i) {
    char h[4];
    std::snprintf(h, sizeof h, "%02X", p[i]);
    hex += h;
    // Each byte yields one character, with a dot for anything outside printable ASCII, so
    // positions in the text line match the hex pairs.
    text += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '.';
  }
  std::printf("text: %s\nhex: %s\n", text.c_str(), hex.c_str());
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError(kGroup, "missing subcommand");
  const std::string& cmd = a[0];
  // Checked before parsing, since parse allows options by command name and the code at the end of
  // this function takes whatever is left as decrypt.
  if (cmd != "sv-encrypt" && cmd != "sv-decrypt" && cmd != "encrypt" && cmd != "decrypt")
    return krprobe::usageError(kGroup, "unknown subcommand '" + cmd + "'");
  Request r;
  if (const std::string why = parse(a, &r); !why.empty()) return krprobe::usageError(kGroup, why);
  const char* key = r.key.c_str();
  const int shift = static_cast<int>(r.shift);
  const std::string& input = r.input;

  if (cmd == "sv-encrypt") {
    // Three digits per byte: a 5-byte text gets a capacity of 15. The buffer has one byte more,
    // which the capacity passed on leaves out, so the digits end in a zero for printing.
    const size_t capacity = r.capacity >= 0 ? static_cast<size_t>(r.capacity) : 3 * input.size();
    std::vector<char> out(capacity + 1, '\0');
    if (!svEncryption(reinterpret_cast<const uint8_t*>(input.data()), input.size(), out.data(), capacity, key,
                      shift)) {
      std::printf("svEncryption: refused\n");
      return 1;
    }
    std::printf("%s\n", out.data());
    return 0;
  }
  if (cmd == "sv-decrypt") {
    // The division drops an incomplete triple: 15 and 16 digits both give 5. The spare byte keeps
    // the buffer non-empty even for size 0.
    const size_t size = r.size >= 0 ? static_cast<size_t>(r.size) : input.size() / 3;
    std::vector<uint8_t> out(size + 1, 0);
    if (!svDecryption(input.data(), input.size(), out.data(), size, key, shift)) {
      std::printf("svDecryption: refused\n");
      return 1;
    }
    // The count follows the digits and not --size, so 15 digits print 5 bytes even when a larger
    // buffer was asked for.
    printBytes(out.data(), input.size() / 3);
    return 0;
  }
  if (cmd == "encrypt") {
    // Here the size includes the terminating zero, unlike the capacity above: 5 bytes of text need
    // 16.
    const size_t size = r.size >= 0 ? static_cast<size_t>(r.size) : 3 * input.size() + 1;
    // An empty buffer would have no room for the terminator that the print below relies on.
    if (size == 0) return krprobe::usageError(kGroup, "bad --size");
    std::vector<char> out(size, '\0');
    Encription(input.c_str(), out.data(), out.size(), key, shift);
    std::printf("%s\n", out.data());
    return 0;
  }
  const size_t size = r.size >= 0 ? static_cast<size_t>(r.size) : 32;
  if (size == 0) return krprobe::usageError(kGroup, "bad --size");
  std::vector<char> out(size, '\0');
  // The returned count, not the buffer size, decides how many bytes are printed.
  const size_t n = Decryption(input.c_str(), out.data(), out.size(), key, shift);
  printBytes(reinterpret_cast<const uint8_t*>(out.data()), n);
  return 0;
}

const krprobe::KrProbeGroup group(kGroup, kUsage, run);

}  // namespace
