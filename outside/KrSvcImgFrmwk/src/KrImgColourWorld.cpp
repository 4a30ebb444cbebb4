// Colour worlds: device RGB to sRGB from an ICC profile of the matrix and
// tone-curve kind (rXYZ/gXYZ/bXYZ and rTRC/gTRC/bTRC tags), which is what
// scanner profiles are. The transform is: tone curves to linear light, the
// profile's matrix to XYZ (D50), the Bradford-adapted XYZ-to-sRGB matrix, and
// the sRGB encoding, folded into three input tables, one 3x3 matrix and one
// output table.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "KrFourCC.h"
#include "KrImgInternal.h"

struct KRSVC_COLORWORLD {
  float in[3][256];       // device level -> linear light
  double m[3][3];         // linear device RGB -> linear sRGB
  // 4097 entries give 1.0 an index of its own, 4096.
  uint8_t out[4097];      // linear sRGB (0..1 in 4096 steps) -> sRGB level
};

namespace {

constexpr size_t kMaxProfile = 4 << 20;

// ICC numbers are big-endian; joining single bytes works on any host byte order and alignment.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The cast to int32_t keeps the sign: 0xFFFF8000 becomes -0.5, not 65535.5.
double s15f16(const uint8_t* p) { return static_cast<int32_t>(be32(p)) / 65536.0; }

struct Tag {
  const uint8_t* p = nullptr;
  uint32_t size = 0;
};

// Walks the 12-byte entries (signature, offset, size) that follow the count at byte 128. The
// caller must have made sure of at least 132 bytes. The first entry with the wanted signature
// decides, even if its range is bad; a result with null p means no usable tag.
Tag findTag(const std::vector<uint8_t>& icc, uint32_t want) {
  const uint32_t count = be32(&icc[128]);
  // Dividing the space left, instead of multiplying count by 12, cannot overflow.
  if (count > (icc.size() - 132) / 12) return {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &icc[132 + 12 * i];
    const uint32_t off = be32(e + 4), size = be32(e + 8);
    if (be32(e) != want) continue;
    // off is tested first so that the subtraction cannot wrap. Eight bytes are the type signature
    // and reserved word that each tag starts with.
    if (off > icc.size() || size > icc.size() - off || size < 8) return {};
    return {&icc[off], size};
  }
  return {};
}

// Needs 20 bytes: the 8-byte tag head and three 4-byte numbers. A missing tag arrives with null p
// and fails here too.
bool readXYZ(const Tag& t, double xyz[3]) {
  if (!t.p || t.size < 20 || be32(t.p) != kr::fourCC("XYZ ")) return false;
  for (int i = 0; i < 3; ++i) xyz[i] = s15f16(t.p + 8 + 4 * i);
  return true;
}

// Fills a 256-entry curve; false for an unknown or damaged curve.
bool readCurve(const Tag& t, float curve[256]) {
  if (!t.p || t.size < 12) return false;
  const uint32_t type = be32(t.p);
  if (type == kr::fourCC("curv")) {
    const uint32_t n = be32(t.p + 8);
    if (n > (t.size - 12) / 2) return false;
    if (n == 0 || n == 1) {
      // No entry means a straight line, one entry a gamma in 1/256 steps: 0x0233 is 563 / 256,
      // about 2.2.
      const double g = n == 0 ? 1.0 : be16(t.p + 12) / 256.0;
      if (g <= 0 || g > 10) return false;
      for (int i = 0; i < 256; ++i) curve[i] = static_cast<float>(std::pow(i / 255.0, g));
      return true;
    }
    // Stretches n samples over 256 levels by linear interpolation. With n = 1024, level 128 falls
    // at 513.51, between samples 513 and 514. Level 255 lands on the last sample, where b = a
    // avoids reading past the table.
    for (int i = 0; i < 256; ++i) {
      const double pos = i / 255.0 * (n - 1);
      const uint32_t k = static_cast<uint32_t>(pos);
      const double f = pos - k;
      const double a = be16(t.p + 12 + 2 * k) / 65535.0;
      const double b = k + 1 < n ? be16(t.p + 12 + 2 * (k + 1)) / 65535.0 : a;
      curve[i] = static_cast<float>(a + (b - a) * f);
    }
    return true;
  }
  if (type == kr::fourCC("para")) {
    // Parameters per function type, 4 bytes each: type 3 has five and so needs a tag of 32 bytes.
    static const uint32_t kParams[5] = {1, 3, 4, 5, 7};
    const uint16_t fn = be16(t.p + 8);
    if (fn > 4 || t.size < 12 + 4 * kParams[fn]) return false;
    double p[7] = {1, 1, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < kParams[fn]; ++i) p[i] = s15f16(t.p + 12 + 4 * i);
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    if (g <= 0 || g > 10) return false;
    for (int i = 0; i < 256; ++i) {
      const double x = i / 255.0;
      double y;
      switch (fn) {
        case 0: y = std::pow(x, g); break;
        case 1: y = (x >= -b / a) ? std::pow(a * x + b, g) : 0; break;
        case 2: y = (x >= -b / a) ? std::pow(a * x + b, g) + c : c; break;
        case 3: y = (x >= d) ? std::pow(a * x + b, g) : c * x; break;
        default: y = (x >= d) ? std::pow(a * x + b, g) + e : c * x + f; break;
      }
      // A negative base under a fractional power, or a = 0, can give NaN or infinity; such levels
      // become 0, and the rest is clamped to 0..1.
      curve[i] = static_cast<float>(std::isfinite(y) ? std::fmin(std::fmax(y, 0.0), 1.0) : 0.0);
    }
    return true;
  }
  return false;
}

}  // namespace

// On success the caller owns the colour world and releases it with KrSvcDisposeCW; on failure
// *colourWorld stays null.
KrSvcErr KrSvcCreateCWfromDevClrProfile(KRSVC_COLORWORLD** colourWorld, const KrSvcURL* profileURL) {
  if (!colourWorld) return kKrSvcErrParam;
  *colourWorld = nullptr;
  if (!profileURL || profileURL->empty()) return kKrSvcErrParam;
  std::FILE* f = std::fopen(profileURL->c_str(), "rb");
  if (!f) return kr::img::statusFromErrno(errno);
  std::vector<uint8_t> icc;
  try {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && icc.size() <= kMaxProfile) icc.insert(icc.end(), buf, buf + n);
  } catch (...) {
    std::fclose(f);
    return kKrSvcErrMemory;
  }
  std::fclose(f);
  // findTag relies on the 132-byte minimum. Reading stops once the limit is passed, so an
  // oversized file shows up here as too long.
  if (icc.size() < 132 || icc.size() > kMaxProfile || std::memcmp(&icc[36], "acsp", 4) != 0)
    return kKrSvcErrBadResource;
  if (be32(&icc[16]) != kr::fourCC("RGB ") || be32(&icc[20]) != kr::fourCC("XYZ ")) return kKrSvcErrUnsupported;
  double col[3][3];
  // Without usable matrix columns, an A2B0 tag marks a table-based profile, reported as
  // unsupported rather than damaged.
  if (!readXYZ(findTag(icc, kr::fourCC("rXYZ")), col[0]) || !readXYZ(findTag(icc, kr::fourCC("gXYZ")), col[1]) ||
      !readXYZ(findTag(icc, kr::fourCC("bXYZ")), col[2]))
    return findTag(icc, kr::fourCC("A2B0")).p ? kKrSvcErrUnsupported : kKrSvcErrBadResource;
  auto* cw = new (std::nothrow) KRSVC_COLORWORLD;
  if (!cw) return kKrSvcErrMemory;
  if (!readCurve(findTag(icc, kr::fourCC("rTRC")), cw->in[0]) || !readCurve(findTag(icc, kr::fourCC("gTRC")), cw->in[1]) ||
      !readCurve(findTag(icc, kr::fourCC("bTRC")), cw->in[2])) {
    delete cw;
    return kKrSvcErrBadResource;
  }
  // XYZ (D50) to linear sRGB, Bradford-adapted.
  static const double kToSrgb[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                       {-0.9787684, 1.9161415, 0.0334540},
                                       {0.0719453, -0.2289914, 1.4052427}};
  // For a red column of 0.4361, 0.2225, 0.0139, m[0][0] is 1.3667 - 0.3598 - 0.0068, about 1: a
  // device with sRGB primaries gets nearly the identity.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += kToSrgb[r][k] * col[c][k];  // profile matrix columns are rXYZ, gXYZ, bXYZ
      cw->m[r][c] = s;
    }
  for (int i = 0; i <= 4096; ++i) {
    const double l = i / 4096.0;
    // The sRGB encoding, linear near black and a power above. Entry 1024 is l = 0.25, v = 0.537
    // and level 137.
    const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    cw->out[i] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0));
  }
  *colourWorld = cw;
  return kKrSvcNoErr;
}

void KrSvcDisposeCW(KRSVC_COLORWORLD* colourWorld) { delete colourWorld; }

namespace kr::img {

// Copies all it needs, so the map does not refer to cw or lut afterwards. A channel without a
// gamma curve gets the identity.
void buildToneMap(const KRSVC_COLORWORLD* cw, const GAMMA_LUT* lut, ToneMap* map) {
  *map = ToneMap{};
  const uint8_t* gamma[4] = {gammaCurve(lut, GammaChannel::Red), gammaCurve(lut, GammaChannel::Green),
                             gammaCurve(lut, GammaChannel::Blue), gammaCurve(lut, GammaChannel::Gray)};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 256; ++i) map->curve[c][i] = gamma[c] ? gamma[c][i] : static_cast<uint8_t>(i);
  map->greyCurve = gamma[3] != nullptr;
  if (!cw) {
    map->curves = lut != nullptr;
    return;
  }
  map->mixes = true;
  std::memcpy(map->lin, cw->in, sizeof map->lin);
  std::memcpy(map->mat, cw->m, sizeof map->mat);
  // Gamma applies after the sRGB encoding, folded into one lookup: if step 1024 encodes to 137,
  // out holds curve[c][137]. kToneSteps must not exceed 4096, the last index of cw->out.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i <= kToneSteps; ++i) map->out[c][i] = map->curve[c][cw->out[i]];
}

}  // namespace kr::img
