// Image records, description handles, the PIX bridge and the per-thread state.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "KrImgInternal.h"
#include "analysis/KrAnalysis.h"

namespace {

// A handle is the address of the block's first member, the master pointer.
// Live blocks are registered, so that a handle that did not come from here, or
// one disposed already, is recognised without touching its memory.
struct HandleBlock {
  char* master;
  // The size asked for, which may be 0 even though the data block then holds one byte.
  uint32_t size;
  // Raised and lowered by KrSvcHLock and KrSvcHUnlock. KrSvcDisposeHandle frees the block whatever
  // the count is.
  int32_t locks;
};
static_assert(offsetof(HandleBlock, master) == 0, "handle is the master pointer's address");

// Held around each use of liveHandles().
std::mutex g_handleMutex;
std::unordered_set<const void*>& liveHandles() {
  static auto* live = new std::unordered_set<const void*>;  // outlives static destructors
  return *live;
}

// Gives null for a null, foreign or disposed handle. The set is searched by address alone, so h is
// dereferenced only after it has been found.
HandleBlock* blockOf(KrSvcHandle h) {
  if (!h) return nullptr;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  return liveHandles().count(h) ? reinterpret_cast<HandleBlock*>(h) : nullptr;
}

// Limit on one image's pixel bytes, 1 GiB unless setMaxImageBytes changes it.
std::atomic<size_t> g_maxImageBytes{size_t{1} << 30};
std::atomic<int> g_simdLimit{static_cast<int>(kr::img::Simd::Avx512)};

// The thread's copy of the global record (the tables it points to stay the
// caller's).
static_assert(sizeof(KRSVC_IMAGE_GLOBAL_PARAMS) == (sizeof(void*) == 4 ? 284 : 416), "global record layout");
struct ThreadGlobal {
  KRSVC_IMAGE_GLOBAL_PARAMS record;
  // Tells a record that was set from the zeroed one, so threadGlobalParams can return null before
  // KrSvcImgFrmwkInit and after a reset.
  bool valid = false;
};
thread_local ThreadGlobal t_global;

// Borrowed from the caller of KrSvcSetFaceReport and not freed here; null means no report is
// wanted.
thread_local KRSVC_FACE_REPORT* t_report = nullptr;

// Large pixel blocks are kept for reuse: the first write to a fresh block costs
// a page fault per 4 KiB page, which for a page-sized bitmap can cost more than
// the work done in it, and a face's way through the framework takes a few such
// blocks (a duplex sheet in the automatic mode six: both decoded faces, their
// crops, a full-size grey copy and the encoder's grey rows, of two sizes). Up
// to kPoolBlocks freed blocks of at least kPoolMin bytes (kPoolBytes
// in all) are kept process-wide and handed out again for a request that fits
// in one and uses at least half of it; the oldest goes first.
constexpr size_t kPoolMin = size_t{4} << 20;
constexpr size_t kPoolBlocks = 6;
constexpr size_t kPoolBytes = size_t{160} << 20;

// The mutex guards both other members, and bytes must stay the sum of the second values in blocks.
struct PixelPool {
  std::mutex mutex;
  std::vector<std::pair<void*, size_t>> blocks;  // oldest first
  size_t bytes = 0;
};
PixelPool& pixelPool() {
  static auto* pool = new PixelPool;  // outlives static destructors
  return *pool;
}

// In AddressSanitizer builds, marks a pooled block as off limits. Without this, a stale pointer
// into a disposed image would go unreported, because the block was never really freed.
void poison(void* p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}
void unpoison(void* p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Returns memory with undefined contents: a reused block still holds the pixels of an earlier
// image. The block may also be larger than n.
void* allocPixels(size_t n) {
  if (n >= kPoolMin) {
    PixelPool& pool = pixelPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // An index equal to the number of blocks means that nothing suitable has been found yet.
    size_t best = pool.blocks.size();
    for (size_t i = 0; i < pool.blocks.size(); ++i) {
      const size_t cap = pool.blocks[i].second;
      // Takes the smallest block that fits, unless it is more than about twice the request. For n
      // = 6 MiB a 12 MiB block qualifies (half is 6), while a 14 MiB block does not (half is 7)
      // and stays for a larger image.
      if (cap >= n && cap / 2 <= n && (best == pool.blocks.size() || cap < pool.blocks[best].second)) best = i;
    }
    if (best < pool.blocks.size()) {
      const auto [p, cap] = pool.blocks[best];
      pool.blocks.erase(pool.blocks.begin() + static_cast<long>(best));
      pool.bytes -= cap;
      // The whole capacity is opened, not just n bytes, since the next user may be given a
      // different share of the block.
      unpoison(p, cap);
      return p;
    }
  }
  return std::malloc(n);
}

void freePixels(void* p) {
  if (!p) return;
  // The usable size can exceed the size requested from malloc. It serves as the block's capacity
  // throughout the pool, so the sum in bytes matches on the way in and out.
  const size_t cap = malloc_usable_size(p);
  // A block larger than the whole pool could not fit even after everything else was evicted, so it
  // is freed at once and the pool stays as it is.
  if (cap < kPoolMin || cap > kPoolBytes) {
    std::free(p);
    return;
  }
  // Evicted blocks are collected here and freed after the lock is released, so other threads do
  // not wait for the system to take back large blocks.
  std::vector<void*> drop;
  {
    PixelPool& pool = pixelPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Evicts from the front until both limits leave room. With blocks of 100 and 50 MiB pooled and
    // 40 MiB coming in, 190 exceeds 160, so the 100 goes and the pool ends at 90 MiB.
    while (!pool.blocks.empty() && (pool.blocks.size() >= kPoolBlocks || pool.bytes + cap > kPoolBytes)) {
      drop.push_back(pool.blocks.front().first);
      pool.bytes -= pool.blocks.front().second;
      pool.blocks.erase(pool.blocks.begin());
    }
    try {
      pool.blocks.emplace_back(p, cap);
      pool.bytes += cap;
      poison(p, cap);
      // The pool owns the block now, and the null turns the final free into a no-op. If
      // emplace_back throws, p is still set and the block is freed normally.
      p = nullptr;
    } catch (...) {
    }
  }
  for (void* d : drop) {
    unpoison(d, malloc_usable_size(d));
    std::free(d);
  }
  std::free(p);
}

// Rows are packed to whole bytes with no further alignment: 10 pixels take 2 bytes at 1 bit, 10 at
// 8 bits and 30 at 24 bits. The depth must be 1 or a multiple of 8.
uint32_t rowBytesFor(uint32_t width, uint16_t depth) {
  if (depth == 1) return (width + 7) / 8;
  return width * (depth / 8);
}

}  // namespace

// ---- Handles ----------------------------------------------------------------

KrSvcHandle KrSvcNewHandle(uint32_t size) {
  auto* b = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock)));
  if (!b) return nullptr;
  // The data starts zeroed. Size 0 still allocates one byte, so the master pointer of a live
  // handle is not null.
  b->master = static_cast<char*>(std::calloc(1, size ? size : 1));
  if (!b->master) {
    std::free(b);
    return nullptr;
  }
  b->size = size;
  b->locks = 0;
  try {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    // Registered last, once the block is complete. The block's address equals that of its master
    // member, so the handle returned below finds this entry.
    liveHandles().insert(b);
  } catch (...) {
    std::free(b->master);
    std::free(b);
    return nullptr;
  }
  return &b->master;
}

// A result of 0 means either an unknown handle or one created with size 0.
uint32_t KrSvcGetHandleSize(KrSvcHandle h) {
  HandleBlock* b = blockOf(h);
  return b ? b->size : 0;
}

void KrSvcHLock(KrSvcHandle h) {
  if (HandleBlock* b = blockOf(h)) ++b->locks;
}

void KrSvcHUnlock(KrSvcHandle h) {
  // An unlock without a matching lock is ignored, so the count does not go below zero.
  if (HandleBlock* b = blockOf(h); b && b->locks > 0) --b->locks;
}

void KrSvcDisposeHandle(KrSvcHandle h) {
  if (!h) return;
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    // Erasing the entry decides who frees: of two calls with the same handle, even from two
    // threads, only one finds it. It comes before the frees because malloc may hand the same
    // address to a new handle right afterwards.
    if (liveHandles().erase(h) == 0) return;
  }
  auto* b = reinterpret_cast<HandleBlock*>(h);
  std::free(b->master);
  std::free(b);
}

size_t KrSvcLiveHandleCount() {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  return liveHandles().size();
}

ImageDescriptionHandle KrSvcCopyImageDescription(ImageDescriptionHandle desc) {
  const ImageDescription* src = kr::img::descriptionOf(desc);
  if (!src) return nullptr;
  auto h = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(sizeof(ImageDescription)));
  // Copies the fixed record only; data beyond it in a larger source handle is not carried over.
  if (h) std::memcpy(*h, src, sizeof(ImageDescription));
  return h;
}

// ---- Records ----------------------------------------------------------------

namespace {

// The copies kept with images (keepCopies), by image.
struct Kept {
  // This pointer and the four geometry fields are a fingerprint of the image at the time of
  // keeping. takeKeptCopies compares them to notice that the image's buffer or shape has since
  // changed.
  const uint8_t* data;
  uint32_t width, height, rowBytes;
  uint16_t depth;
  // Both PIX references belong to the entry until takeKeptCopies hands them out or destroyKept
  // releases them.
  PIX* judge;
  PIX* colour;
};
std::mutex g_keptMutex;
std::unordered_map<const KRIMG*, Kept>& keptCopies() {
  static auto* kept = new std::unordered_map<const KRIMG*, Kept>;  // outlives static destructors
  return *kept;
}
// Mirrors the table's size and is updated under g_keptMutex, so that disposing of an image while
// no copies exist needs no lock.
std::atomic<size_t> g_keptCount{0};

void destroyKept(Kept& k) {
  pixDestroy(&k.judge);
  pixDestroy(&k.colour);
}

// The entry of `img`, out of the table (judge and colour null when none).
Kept removeKept(const KRIMG* img) {
  Kept k{};
  if (g_keptCount.load(std::memory_order_acquire) == 0) return k;
  std::lock_guard<std::mutex> lock(g_keptMutex);
  auto& table = keptCopies();
  if (auto it = table.find(img); it != table.end()) {
    k = it->second;
    table.erase(it);
    g_keptCount.store(table.size(), std::memory_order_release);
  }
  return k;
}

}  // namespace

void KrSvcDisposeKRIMG(KRIMG* img) {
  if (!img) return;
  // The entry must go before the record is freed. The table is keyed by address, and a later image
  // at the same address would otherwise find copies that are not its own.
  Kept k = removeKept(img);
  destroyKept(k);
  freePixels(img->pucData);
  std::free(img);
}

namespace kr::img {

size_t maxImageBytes() { return g_maxImageBytes.load(std::memory_order_relaxed); }

Simd simdLevel() {
  // The processor is queried once per process. The AVX-512 level needs all four extensions; with
  // one missing, the choice falls through to AVX2.
  static const Simd offered = [] {
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
      return Simd::Avx512;
    if (__builtin_cpu_supports("avx2")) return Simd::Avx2;
    if (__builtin_cpu_supports("ssse3")) return Simd::Ssse3;
    return Simd::Portable;
  }();
  // Taking the minimum relies on the Simd values rising with capability. The limit can therefore
  // lower the detected level but not raise it.
  return static_cast<Simd>(std::min(static_cast<int>(offered), g_simdLimit.load(std::memory_order_relaxed)));
}

void setSimdLimit(Simd limit) { g_simdLimit.store(static_cast<int>(limit), std::memory_order_relaxed); }

void releasePixelPool() {
  std::vector<std::pair<void*, size_t>> blocks;
  {
    PixelPool& pool = pixelPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Blocks are moved out under the lock and freed outside it. Blocks in use by images are not
    // affected and may enter the pool when those images are disposed of.
    blocks.swap(pool.blocks);
    pool.bytes = 0;
  }
  for (const auto& [p, cap] : blocks) {
    unpoison(p, cap);
    std::free(p);
  }
}

void setMaxImageBytes(size_t bytes) {
  // Zero restores the default of 1 GiB. Images that already exist are not checked again.
  g_maxImageBytes.store(bytes ? bytes : size_t{1} << 30, std::memory_order_relaxed);
}

// The caller must write every pixel byte, since the buffer may hold an earlier image. Null stands
// for a bad size or depth, an image over the limit, or lack of memory alike.
KRIMG* newKrimgUnfilled(uint32_t width, uint32_t height, uint16_t depth, uint32_t xres, uint32_t yres) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (depth != 1 && depth != 8 && depth != 24) return nullptr;
  const uint32_t rowBytes = rowBytesFor(width, depth);
  const uint64_t total = uint64_t{rowBytes} * height;
  // The second test holds even when the limit is set higher, because ulDataSize has 32 bits. A
  // 2550 x 3300 image at 24 bits needs 7650 * 3300 = 25245000 bytes.
  if (total > maxImageBytes() || total > UINT32_MAX) return nullptr;
  auto* img = static_cast<KRIMG*>(std::calloc(1, sizeof(KRIMG)));
  if (!img) return nullptr;
  img->pucData = static_cast<uint8_t*>(allocPixels(static_cast<size_t>(total)));
  if (!img->pucData) {
    std::free(img);
    return nullptr;
  }
  img->ulImageType = depth == 1 ? 1 : 0;
  img->ulWidth = width;
  img->ulHeight = height;
  img->ulRowBytes = rowBytes;
  img->ulDataSize = static_cast<uint32_t>(total);
  img->usDepth = depth;
  img->ulXRes = xres;
  img->ulYRes = yres;
  return img;
}

KRIMG* newKrimg(uint32_t width, uint32_t height, uint16_t depth, uint32_t xres, uint32_t yres) {
  KRIMG* img = newKrimgUnfilled(width, height, depth, xres, yres);
  // Fills with white, which is 0 at 1 bit, where a set bit is black, and 0xFF per sample
  // otherwise.
  if (img) std::memset(img->pucData, depth == 1 ? 0x00 : 0xFF, img->ulDataSize);
  return img;
}

bool validKrimg(const KRIMG* img) {
  if (!img || !img->pucData || img->ulWidth == 0 || img->ulHeight == 0) return false;
  if (img->ulWidth > kMaxSide || img->ulHeight > kMaxSide) return false;
  if (img->usDepth != 1 && img->usDepth != 8 && img->usDepth != 24) return false;
  // Rows may be wider than the pixels need, so code that reads a KRIMG must step by ulRowBytes and
  // not by a width it works out itself.
  if (img->ulRowBytes < rowBytesFor(img->ulWidth, img->usDepth)) return false;
  return uint64_t{img->ulRowBytes} * img->ulHeight <= img->ulDataSize;
}

// Takes ownership of both PIX references, also when storing them fails. Earlier copies of the
// image are released first, and passing two nulls just clears the entry.
void keepCopies(const KRIMG& img, PIX* judge, PIX* colour) {
  Kept k{img.pucData, img.ulWidth, img.ulHeight, img.ulRowBytes, img.usDepth, judge, colour};
  Kept old = removeKept(&img);
  destroyKept(old);
  if (!judge && !colour) return;
  try {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    auto& table = keptCopies();
    table[&img] = k;
    g_keptCount.store(table.size(), std::memory_order_release);
  } catch (...) {
    destroyKept(k);
  }
}

void takeKeptCopies(const KRIMG& img, PIX** judge, PIX** colour) {
  *judge = *colour = nullptr;
  // Without an entry k is all null, so the comparison with a valid image's data pointer fails and
  // both outputs stay null. Otherwise the entry is consumed, and the caller must destroy what it
  // receives.
  Kept k = removeKept(&img);
  if (k.data != img.pucData || k.width != img.ulWidth || k.height != img.ulHeight || k.rowBytes != img.ulRowBytes ||
      k.depth != img.usDepth) {
    destroyKept(k);
    return;
  }
  *judge = k.judge;
  *colour = k.colour;
}

KRIMG* copyKrimg(const KRIMG* img) {
  if (!validKrimg(img)) return nullptr;
  // The copy has packed rows even when the source rows are padded, hence the copying row by row.
  // Kept copies stay with the source.
  KRIMG* out = newKrimgUnfilled(img->ulWidth, img->ulHeight, img->usDepth, img->ulXRes, img->ulYRes);
  if (!out) return nullptr;
  const uint32_t n = out->ulRowBytes;
  for (uint32_t y = 0; y < img->ulHeight; ++y)
    std::memcpy(out->pucData + size_t{y} * n, img->pucData + size_t{y} * img->ulRowBytes, n);
  return out;
}

// Leaves the resolution and the remaining fields alone, so it can also update an existing
// description after the image's size has changed.
void describeGeometry(ImageDescription& d, const KRIMG& img) {
  d.width = static_cast<int16_t>(img.ulWidth);
  d.height = static_cast<int16_t>(img.ulHeight);
  d.depth = static_cast<int16_t>(img.usDepth);
  d.dataSize = static_cast<int32_t>(img.ulDataSize);
}

ImageDescriptionHandle newDescription(const KRIMG& img) {
  auto h = reinterpret_cast<ImageDescriptionHandle>(KrSvcNewHandle(sizeof(ImageDescription)));
  if (!h) return nullptr;
  // The handle's memory is zeroed, so fields not set below are 0.
  ImageDescription& d = **h;
  d.idSize = sizeof(ImageDescription);
  d.cType = kKrSvcCodecRaw;
  d.version = 1;
  d.frameCount = 1;
  d.clutID = -1;
  d.hRes = static_cast<int32_t>(img.ulXRes);
  d.vRes = static_cast<int32_t>(img.ulYRes);
  describeGeometry(d, img);
  return h;
}

ImageDescription* descriptionOf(ImageDescriptionHandle h) {
  if (!h) return nullptr;
  const uint32_t size = KrSvcGetHandleSize(reinterpret_cast<KrSvcHandle>(h));
  // The size test must come first: it is 0 for an unknown handle, and the short circuit then keeps
  // *h from being read.
  if (size < sizeof(ImageDescription) || !*h) return nullptr;
  return *h;
}

// ---- PIX bridge ---------------------------------------------------------------

KrSvcErr krimgFromPix(PIX* pix, uint32_t xres, uint32_t yres, KRIMG** out, ImageDescriptionHandle* desc) {
  if (!pix || !out) return kKrSvcErrParam;
  PIX* src = nullptr;
  const l_int32 d = pixGetDepth(pix);
  // The colormap is checked first because such pixels are palette indices, not grey or colour
  // values. Each branch yields a reference of its own (pixClone counts one up), so src is always
  // destroyed here and the caller's pix is left alone.
  if (pixGetColormap(pix))
    src = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
  else if (d == 1 || d == 8 || d == 32)
    src = pixClone(pix);
  else
    src = pixConvertTo8(pix, 0);
  if (!src) return kKrSvcErrMemory;
  const l_int32 sd = pixGetDepth(src);
  // Whatever the first step yields, the loop below handles only 1, 8 and 32 bits.
  if (sd != 1 && sd != 8 && sd != 32) {
    PIX* g = pixConvertTo8(src, 0);
    pixDestroy(&src);
    src = g;
    if (!src) return kKrSvcErrMemory;
  }
  const uint32_t w = pixGetWidth(src), h = pixGetHeight(src);
  const uint16_t depth = pixGetDepth(src) == 32 ? 24 : static_cast<uint16_t>(pixGetDepth(src));
  KRIMG* img = newKrimg(w, h, depth, xres, yres);
  if (!img) {
    pixDestroy(&src);
    // A failure with a nonzero size, including an image over the byte limit, is reported as a
    // memory error.
    return w == 0 || h == 0 ? kKrSvcErrParam : kKrSvcErrMemory;
  }
  const l_uint32* data = pixGetData(src);
  const l_int32 wpl = pixGetWpl(src);
  for (uint32_t y = 0; y < h; ++y) {
    const l_uint32* line = data + size_t{y} * wpl;
    uint8_t* dst = img->pucData + size_t{y} * img->ulRowBytes;
    if (depth == 24) {
      for (uint32_t x = 0; x < w; ++x) {
        const l_uint32 p = line[x];
        dst[3 * x] = static_cast<uint8_t>(p >> L_RED_SHIFT);
        dst[3 * x + 1] = static_cast<uint8_t>(p >> L_GREEN_SHIFT);
        dst[3 * x + 2] = static_cast<uint8_t>(p >> L_BLUE_SHIFT);
      }
    } else if (depth == 8) {
      for (uint32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    } else {
      // Leptonica keeps the leftmost pixel in the top bits of each 32-bit word, so bytes are
      // fetched through GET_DATA_BYTE; a plain memcpy would reverse each group of four on a
      // little-endian machine.
      for (uint32_t i = 0; i < img->ulRowBytes; ++i) dst[i] = static_cast<uint8_t>(GET_DATA_BYTE(line, i));
      // Clears the unused bits after the last pixel. For w = 10 the mask is 0xC0, which keeps the
      // two pixels in the second byte.
      if (w % 8) dst[img->ulRowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
  }
  pixDestroy(&src);
  if (desc) {
    *desc = newDescription(*img);
    if (!*desc) {
      // The image is given up as well, so *out is written only on full success.
      KrSvcDisposeKRIMG(img);
      return kKrSvcErrMemory;
    }
  }
  *out = img;
  return kKrSvcNoErr;
}

// Returns a new PIX that the caller destroys. 24-bit pixels widen to 32 with the low byte set to
// 0xFF, and positive resolutions in desc take precedence over the image's own.
PIX* pixFromKrimg(const KRIMG* img, const ImageDescription* desc) {
  if (!validKrimg(img)) return nullptr;
  const uint32_t w = img->ulWidth, h = img->ulHeight;
  const l_int32 pd = img->usDepth == 24 ? 32 : img->usDepth;
  PIX* pix = pixCreateNoInit(static_cast<l_int32>(w), static_cast<l_int32>(h), pd);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (uint32_t y = 0; y < h; ++y) {
    l_uint32* line = data + size_t{y} * wpl;
    const uint8_t* src = img->pucData + size_t{y} * img->ulRowBytes;
    if (pd == 32) {
      for (uint32_t x = 0; x < w; ++x)
        line[x] = (l_uint32{src[3 * x]} << L_RED_SHIFT) | (l_uint32{src[3 * x + 1]} << L_GREEN_SHIFT) |
                  (l_uint32{src[3 * x + 2]} << L_BLUE_SHIFT) | 0xFFu;
    } else if (pd == 8) {
      for (uint32_t x = 0; x < w; ++x) SET_DATA_BYTE(line, x, src[x]);
      // pixCreateNoInit leaves the padding undefined. At w = 10 a line is 3 words or 12 bytes, so
      // bytes 10 and 11 are zeroed.
      for (uint32_t x = w; x < static_cast<uint32_t>(wpl) * 4; ++x) SET_DATA_BYTE(line, x, 0);
    } else {
      const uint32_t n = (w + 7) / 8;
      for (uint32_t i = 0; i < static_cast<uint32_t>(wpl) * 4; ++i) SET_DATA_BYTE(line, i, i < n ? src[i] : 0);
      if (w % 8) {
        const uint32_t last = n - 1;
        // Source bits beyond the width may be set; they are cleared so that word-wise operations
        // do not take them for black pixels.
        SET_DATA_BYTE(line, last, GET_DATA_BYTE(line, last) & (0xFF << (8 - w % 8)));
      }
    }
  }
  uint32_t xr = img->ulXRes, yr = img->ulYRes;
  if (desc && desc->hRes > 0) xr = static_cast<uint32_t>(desc->hRes);
  if (desc && desc->vRes > 0) yr = static_cast<uint32_t>(desc->vRes);
  pixSetResolution(pix, static_cast<l_int32>(xr), static_cast<l_int32>(yr));
  return pix;
}

// ---- Per-thread state -----------------------------------------------------------

const KRSVC_IMAGE_GLOBAL_PARAMS* threadGlobalParams() {
  return t_global.valid ? &t_global.record : nullptr;
}

KRSVC_FACE_REPORT* faceReport() { return t_report; }

KrSvcErr statusFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kKrSvcErrFileNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kKrSvcErrDiskFull;
    case EMLINK:
      return kKrSvcErrDirFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kKrSvcErrAccess;
    case ENOMEM:
      return kKrSvcErrMemory;
    default:
      // Any other value ends here, 0 included, so call this only after an operation has failed.
      return kKrSvcErrIO;
  }
}

void resetThreadDistortion();  // KrImgDistortion.cpp

}  // namespace kr::img

KrSvcErr KrSvcStatusFromErrno(int err) { return kr::img::statusFromErrno(err); }

KrSvcErr KrSvcImgFrmwkInit(const KRSVC_IMAGE_GLOBAL_PARAMS* global) {
  if (!global) return kKrSvcErrParam;
  // Only the record itself is copied, so the tables it points to must outlive its use on this
  // thread.
  std::memcpy(&t_global.record, global, sizeof t_global.record);
  t_global.valid = true;
  // The transfer thread starts the orientation engine while the scanner feeds
  // the first sheet, so that the first page does not wait for it.
  kr::img::analysis::prepareOrientationEngine();
  return kKrSvcNoErr;
}

void KrSvcSetFaceReport(KRSVC_FACE_REPORT* report) { t_report = report; }

// Affects the calling thread only. The face report pointer stays set until KrSvcSetFaceReport is
// called with null.
void KrSvcImgFrmwkReset() {
  std::memset(&t_global.record, 0, sizeof t_global.record);
  t_global.valid = false;
  kr::img::resetThreadDistortion();
}
