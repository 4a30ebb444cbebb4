// Build-time tool: writes the device colour profiles the scanner controllers
// name into the folder given as its only argument.
//
// Each is a version 2.1 input-device (scanner class) RGB profile of the
// matrix/tone-curve form the image framework reads: the sRGB primaries
// adapted to D50, a D50 media white point and one gamma 2.2 curve per
// channel, so a scanner's RGB data converts to the display's RGB almost
// unchanged. Only the description differs from model to model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The profile names of the SCSI-command family's controllers.
const char* const kProfiles[] = {"Hodanrevix3.icm", "Korrivan Rell.icm", "Korrivan Dweft.icm", "Korrivan Yumbo.icm"};

constexpr double kGamma = 2.2;
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};
// Columns of the sRGB-to-XYZ matrix, Bradford-adapted to D50.
constexpr double kColorants[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}
void appendSig(Bytes& b, const char* sig) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(sig[i]));
}
uint32_t s15Fixed16(double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))); }

Bytes xyzTag(const double xyz[3]) {
  Bytes t;
  appendSig(t, "XYZ ");
  append32(t, 0);
  for (int i = 0; i < 3; ++i) append32(t, s15Fixed16(xyz[i]));
  return t;
}

Bytes curveTag(double gamma) {
  Bytes t;
  appendSig(t, "curv");
  append32(t, 0);
  append32(t, 1);  // one entry: a pure gamma in u8Fixed8
  const uint16_t g = static_cast<uint16_t>(std::lround(gamma * 256));
  t.push_back(static_cast<uint8_t>(g >> 8));
  t.push_back(static_cast<uint8_t>(g));
  t.push_back(0);  // padding to a 4-byte boundary
  t.push_back(0);
  return t;
}

Bytes textTag(const std::string& text) {
  Bytes t;
  appendSig(t, "text");
  append32(t, 0);
  t.insert(t.end(), text.begin(), text.end());
  t.push_back(0);
  while (t.size() % 4) t.push_back(0);
  return t;
}

// textDescriptionType: the ASCII description and empty Unicode and
// ScriptCode parts.
Bytes descTag(const std::string& text) {
  Bytes t;
  appendSig(t, "desc");
  append32(t, 0);
  append32(t, static_cast<uint32_t>(text.size() + 1));
  t.insert(t.end(), text.begin(), text.end());
  t.push_back(0);
  append32(t, 0);                   // Unicode language code
  append32(t, 0);                   // Unicode count
  t.push_back(0), t.push_back(0);   // ScriptCode code
  t.push_back(0);                   // ScriptCode count
  t.insert(t.end(), 67, 0);         // ScriptCode description
  while (t.size() % 4) t.push_back(0);
  return t;
}

Bytes profile(const std::string& name) {
  std::string description = name.substr(0, name.rfind('.'));
  std::vector<std::pair<const char*, Bytes>> tags = {
      {"desc", descTag(description)},
      {"cprt", textTag("No copyright, use freely")},
      {"wtpt", xyzTag(kD50)},
      {"rXYZ", xyzTag(kColorants[0])},
      {"gXYZ", xyzTag(kColorants[1])},
      {"bXYZ", xyzTag(kColorants[2])},
      {"rTRC", curveTag(kGamma)},
      {"gTRC", curveTag(kGamma)},
      {"bTRC", curveTag(kGamma)},
  };
  Bytes p(128, 0);
  put32(p, 8, 0x02100000);  // version 2.1
  std::copy_n("scnr", 4, p.begin() + 12);
  std::copy_n("RGB ", 4, p.begin() + 16);
  std::copy_n("XYZ ", 4, p.begin() + 20);
  // Creation date: a fixed one keeps the build reproducible.
  const uint16_t date[6] = {2024, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    p[24 + 2 * i] = static_cast<uint8_t>(date[i] >> 8);
    p[25 + 2 * i] = static_cast<uint8_t>(date[i]);
  }
  std::copy_n("acsp", 4, p.begin() + 36);
  for (int i = 0; i < 3; ++i) put32(p, 68 + 4 * i, s15Fixed16(kD50[i]));

  append32(p, static_cast<uint32_t>(tags.size()));
  const size_t table = p.size();
  p.resize(table + 12 * tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t entry = table + 12 * i;
    std::copy_n(tags[i].first, 4, p.begin() + static_cast<std::ptrdiff_t>(entry));
    put32(p, entry + 4, static_cast<uint32_t>(p.size()));
    put32(p, entry + 8, static_cast<uint32_t>(tags[i].second.size()));
    p.insert(p.end(), tags[i].second.begin(), tags[i].second.end());
  }
  put32(p, 0, static_cast<uint32_t>(p.size()));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  for (const char* name : kProfiles) {
    const Bytes bytes = profile(name);
    const std::string path = std::string(argv[1]) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
