// krprobe scramble: the three-digit scrambler with the network or the wizard
// key string and shift 11, by the device layer's rules (svEncryption,
// svDecryption) or the manager's (Encription, Decryption).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KRScramble.h"
#include "KRScrambler.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  scramble sv-encrypt <network|wizard> <text> [--capacity <digits>]\n"
    "                                                      svEncryption (capacity: 3 per byte unless given)\n"
    "  scramble sv-decrypt <network|wizard> <digits> [--size <bytes>]\n"
    "                                                      svDecryption (size: one byte per triple unless given)\n"
    "  scramble encrypt <network|wizard> <text>            the manager's Encription\n"
    "  scramble decrypt <network|wizard> <digits> [--size <bytes>]\n"
    "                                                      the manager's Decryption (buffer of 32 unless given)\n"
    "      decrypted bytes are printed as text and as hexadecimal\n";

const char* keyFor(const std::string& name) {
  if (name == "network") return kr::scrambler::networkKey();
  if (name == "wizard") return kr::scrambler::wizardKey();
  return nullptr;
}

bool sizeOption(const krprobe::Args& a, size_t at, const char* flag, size_t* value) {
  if (a.size() == at) return true;
  if (a.size() != at + 2 || a[at] != flag) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(a[at + 1].c_str(), &end, 10);
  if (!end || *end || v > 1 << 20) return false;
  *value = v;
  return true;
}

void printBytes(const uint8_t* p, size_t n) {
  std::string text, hex;
  for (size_t i = 0; i < n; ++i) {
    char h[4];
    std::snprintf(h, sizeof h, "%02X", p[i]);
    hex += h;
    text += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '.';
  }
  std::printf("text: %s\nhex: %s\n", text.c_str(), hex.c_str());
}

int run(const krprobe::Args& a) {
  if (a.size() < 3) return krprobe::usageError("scramble", "missing arguments");
  const std::string& cmd = a[0];
  const char* key = keyFor(a[1]);
  if (!key) return krprobe::usageError("scramble", "the key is network or wizard");
  const std::string& input = a[2];
  const int shift = kr::scrambler::kShift;
  if (cmd == "sv-encrypt") {
    size_t capacity = 3 * input.size();
    if (!sizeOption(a, 3, "--capacity", &capacity)) return krprobe::usageError("scramble", "bad --capacity");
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
    size_t size = input.size() / 3;
    if (!sizeOption(a, 3, "--size", &size)) return krprobe::usageError("scramble", "bad --size");
    std::vector<uint8_t> out(size + 1, 0);
    if (!svDecryption(input.data(), input.size(), out.data(), size, key, shift)) {
      std::printf("svDecryption: refused\n");
      return 1;
    }
    printBytes(out.data(), input.size() / 3);
    return 0;
  }
  if (cmd == "encrypt") {
    if (a.size() != 3) return krprobe::usageError("scramble", "encrypt takes <key> <text>");
    std::vector<char> out(3 * input.size() + 1, '\0');
    Encription(input.c_str(), out.data(), out.size(), key, shift);
    std::printf("%s\n", out.data());
    return 0;
  }
  if (cmd == "decrypt") {
    size_t size = 32;
    if (!sizeOption(a, 3, "--size", &size) || size == 0) return krprobe::usageError("scramble", "bad --size");
    std::vector<char> out(size, '\0');
    const size_t n = Decryption(input.c_str(), out.data(), out.size(), key, shift);
    printBytes(reinterpret_cast<const uint8_t*>(out.data()), n);
    return 0;
  }
  return krprobe::usageError("scramble", "unknown subcommand '" + cmd + "'");
}

const krprobe::KrProbeGroup group("scramble", kUsage, run);

}  // namespace
