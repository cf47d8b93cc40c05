// zelimg.cpp: host images in packed YUVA (format 1) and planar 4:2:0 (format 7),
// and the freed image blocks kept for the next image of their size.
//
// [SECTION] Image blocks
// [SECTION] Kept blocks
// [SECTION] Allocation
// [SECTION] Conversion and scaling
#include "zel/zelimg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "hostdebug.h"
#include "zel/zeldraw.h"
#include "zel/zelproject.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_IMG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_IMG_ASAN 1
#endif
#endif
#ifdef ZEL_IMG_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int32_t kMaxSide = 16384;
constexpr size_t kAlign = 64;
std::atomic<int32_t> liveImages{0};

size_t roundUp(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

// ---- [SECTION] Image blocks --------------------------------------------------------

// One allocation per image: the record first (so the record's address is the
// block's), then the planes, each on a 64-byte boundary.
struct alignas(kAlign) ImageBlock {
    HostImage image;
    size_t bytes;    // the whole block
    uint32_t state;  // kLive from allocation to the last owner's opFreeImage
    // Owners beyond the first (opRetainImage); each opFreeImage but the
    // last drops one.
    std::atomic<int32_t> extraOwners;
};
constexpr uint32_t kLive = 0x4C495645, kFreed = 0x46524545;

ImageBlock* blockOf(HostImage* image) {
    return reinterpret_cast<ImageBlock*>(image);
}

// A kept block is out of bounds for everyone: under AddressSanitizer a use of
// an image after opFreeImage is still reported although its memory is not
// given back.
void hide(void* block, size_t bytes) {
#ifdef ZEL_IMG_ASAN
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block, (void)bytes;
#endif
}
void reveal(void* block, size_t bytes) {
#ifdef ZEL_IMG_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block, (void)bytes;
#endif
}

// ---- [SECTION] Kept blocks ---------------------------------------------------------

constexpr int kPerSize = ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE;
constexpr int kSizes = ZEL_IMAGE_CACHE_SIZES;
constexpr size_t kMaxKeptBytes = size_t(ZEL_IMAGE_CACHE_BYTES);

// Blocks a call takes out of the cache to free. They are freed when it goes
// out of scope, after the lock (declared after it) is let go: giving a large
// block back to the system can take a while.
class Released {
  public:
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        for (int i = 0; i < count_; ++i) {
            reveal(blocks_[i], bytes_[i]);
            std::free(blocks_[i]);
        }
    }
    void add(void* block, size_t bytes) {
        blocks_[count_] = block;
        bytes_[count_++] = bytes;
    }

  private:
    void* blocks_[kSizes * kPerSize];
    size_t bytes_[kSizes * kPerSize];
    int count_ = 0;
};

// Freed blocks by byte size, behind one lock: a take or a keep is a few
// comparisons under an uncontended mutex.
class BlockCache {
  public:
    // A kept block of exactly bytes, or null.
    void* take(size_t bytes) {
        Released released;
        const std::lock_guard lock(mutex_);
        followProject(released);
        for (Size& s : sizes_) {
            if (s.bytes != bytes || s.count == 0) continue;
            s.used = ++clock_;
            total_ -= bytes;
            void* block = s.blocks[--s.count];
            reveal(block, bytes);
            return block;
        }
        return nullptr;
    }

    // Keeps a freed block; false when it is not kept and the caller frees it.
    bool keep(void* block, size_t bytes) {
        if (bytes > kMaxKeptBytes) return false;
        Released released;
        const std::lock_guard lock(mutex_);
        if (closed_) return false;
        followProject(released);
        Size* slot = nullptr;
        for (Size& s : sizes_)
            if (s.bytes == bytes) slot = &s;
        if (!slot) {
            // A new size takes an empty slot, else the least recently used one.
            slot = &sizes_[0];
            for (Size& s : sizes_) {
                if (s.count == 0) {
                    slot = &s;
                    break;
                }
                if (s.used < slot->used) slot = &s;
            }
            drop(*slot, released);
            slot->bytes = bytes;
        }
        if (slot->count == kPerSize) return false;
        while (total_ + bytes > kMaxKeptBytes) {
            Size* victim = nullptr;
            for (Size& s : sizes_)
                if (&s != slot && s.count > 0 && (!victim || s.used < victim->used)) victim = &s;
            if (!victim) return false;
            total_ -= victim->bytes;
            released.add(victim->blocks[--victim->count], victim->bytes);
        }
        hide(block, bytes);
        slot->blocks[slot->count++] = block;
        slot->used = ++clock_;
        total_ += bytes;
        return true;
    }

    void release() {
        Released released;
        const std::lock_guard lock(mutex_);
        for (Size& s : sizes_) drop(s, released);
    }

    // At exit: everything kept is freed and nothing is kept any more (an
    // image freed by a later destructor goes straight back to the system).
    void close() {
        Released released;
        const std::lock_guard lock(mutex_);
        closed_ = true;
        for (Size& s : sizes_) drop(s, released);
    }

    int32_t count() {
        Released released;
        const std::lock_guard lock(mutex_);
        followProject(released);
        int32_t n = 0;
        for (const Size& s : sizes_) n += s.count;
        return n;
    }

    int64_t bytes() {
        Released released;
        const std::lock_guard lock(mutex_);
        followProject(released);
        return int64_t(total_);
    }

  private:
    struct Size {
        size_t bytes = 0;
        int count = 0;
        uint64_t used = 0;  // clock_ at the last take or keep
        void* blocks[kPerSize] = {};
    };

    void drop(Size& s, Released& released) {
        total_ -= size_t(s.count) * s.bytes;
        while (s.count > 0) released.add(s.blocks[--s.count], s.bytes);
        s = Size{};
    }

    // Blocks of the old field size are of no more use once the project has
    // another: they all go (the next fields fill the cache again).
    void followProject(Released& released) {
        ZelProject p;
        zelProjectGet(&p);
        if (p.fieldWidth == fieldWidth_ && p.fieldHeight == fieldHeight_) return;
        fieldWidth_ = p.fieldWidth;
        fieldHeight_ = p.fieldHeight;
        for (Size& s : sizes_) drop(s, released);
    }

    std::mutex mutex_;
    Size sizes_[kSizes];
    size_t total_ = 0;
    uint64_t clock_ = 0;
    int32_t fieldWidth_ = 0, fieldHeight_ = 0;
    bool closed_ = false;
};

// Never destroyed, so that images freed by other libraries' destructors at
// exit still find it; its blocks are freed by closeAtExit.
BlockCache& cache() {
    static BlockCache* const c = new BlockCache;
    return *c;
}

struct CloseAtExit {
    CloseAtExit() = default;
    CloseAtExit(const CloseAtExit&) = delete;
    CloseAtExit& operator=(const CloseAtExit&) = delete;
    ~CloseAtExit() { cache().close(); }
} closeAtExit;

// ---- [SECTION] Allocation ----------------------------------------------------------

HostImage* allocate(int32_t width, int32_t height, int32_t format, bool fill) {
    uint16_t aspect = 1000;
    if (width == -1 && height == -1) {
        ZelProject p;
        zelProjectGet(&p);
        width = p.fieldWidth;
        height = p.fieldHeight;
        aspect = p.pixelAspect;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (format != ZEL_FORMAT_YUVA && format != ZEL_FORMAT_YUV420) return nullptr;

    const size_t w = size_t(width), h = size_t(height);
    size_t sizes[3] = {0, 0, 0};
    if (format == ZEL_FORMAT_YUVA) {
        sizes[0] = roundUp(w * h * 4);
    } else {
        sizes[0] = roundUp(w * h);
        sizes[1] = sizes[2] = roundUp((w / 2) * (h / 2));
    }
    const size_t pixelBytes = sizes[0] + sizes[1] + sizes[2];
    const size_t bytes = sizeof(ImageBlock) + pixelBytes;
    void* memory = cache().take(bytes);
    if (!memory) memory = std::aligned_alloc(kAlign, bytes);
    if (!memory) return nullptr;
    auto* block = new (memory) ImageBlock{};
    block->bytes = bytes;
    block->state = kLive;
    auto* base = reinterpret_cast<uint8_t*>(block) + sizeof(ImageBlock);
    if (fill) std::memset(base, 0, pixelBytes);
    HostImage* img = &block->image;
    img->block = block;
    img->plane0 = base;
    if (format == ZEL_FORMAT_YUV420) {
        img->plane1 = base + sizes[0];
        img->plane2 = base + sizes[0] + sizes[1];
    }
    img->width = static_cast<int16_t>(width);
    img->height = static_cast<int16_t>(height);
    img->format = format;
    img->pixelAspect = aspect;
    ++liveImages;
    return img;
}

// ---- [SECTION] Conversion and scaling ---------------------------------------------

uint32_t* words(const HostImage* img) {
    return static_cast<uint32_t*>(img->plane0);
}
uint8_t* plane(const HostImage* img, int k) {
    return static_cast<uint8_t*>(k == 0 ? img->plane0 : k == 1 ? img->plane1 : img->plane2);
}

HostImage* convertToPlanar(const HostImage* src) {
    HostImage* dst = allocate(src->width, src->height, ZEL_FORMAT_YUV420, false);
    if (!dst) return nullptr;
    const int w = src->width, h = src->height, cw = w / 2, ch = h / 2;
    const uint32_t* in = words(src);
    uint8_t* y = plane(dst, 0);
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) y[i] = uint8_t(in[i] >> 24);
    uint8_t* u = plane(dst, 1);
    uint8_t* v = plane(dst, 2);
    for (int r = 0; r < ch; ++r) {
        const uint32_t* row0 = in + size_t(2 * r) * w;
        const uint32_t* row1 = row0 + w;
        for (int c = 0; c < cw; ++c) {
            const uint32_t a = row0[2 * c], b = row0[2 * c + 1], d = row1[2 * c], e = row1[2 * c + 1];
            u[size_t(r) * cw + c] = uint8_t(
                (((a >> 16) & 255) + ((b >> 16) & 255) + ((d >> 16) & 255) + ((e >> 16) & 255) + 2) >> 2);
            v[size_t(r) * cw + c] =
                uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((d >> 8) & 255) + ((e >> 8) & 255) + 2) >> 2);
        }
    }
    return dst;
}

HostImage* convertToPacked(const HostImage* src) {
    HostImage* dst = allocate(src->width, src->height, ZEL_FORMAT_YUVA, false);
    if (!dst) return nullptr;
    const int w = src->width, h = src->height, cw = w / 2, ch = h / 2;
    const uint8_t* y = plane(src, 0);
    const uint8_t* u = plane(src, 1);
    const uint8_t* v = plane(src, 2);
    uint32_t* out = words(dst);
    for (int r = 0; r < h; ++r) {
        // Odd last rows and columns reuse the nearest chroma sample.
        const int cr = std::min(r / 2, std::max(ch - 1, 0));
        for (int c = 0; c < w; ++c) {
            const int cc = std::min(c / 2, std::max(cw - 1, 0));
            const uint32_t uu = (cw > 0 && ch > 0) ? u[size_t(cr) * cw + cc] : 128;
            const uint32_t vv = (cw > 0 && ch > 0) ? v[size_t(cr) * cw + cc] : 128;
            out[size_t(r) * w + c] = uint32_t(y[size_t(r) * w + c]) << 24 | uu << 16 | vv << 8 | 0xFF;
        }
    }
    return dst;
}

}  // namespace

extern "C" HostImage* opAllocImage(int32_t width, int32_t height, int32_t format, int32_t) {
    return allocate(width, height, format, true);
}

extern "C" HostImage* opAllocImageNoFill(int32_t width, int32_t height, int32_t format, int32_t) {
    return allocate(width, height, format, false);
}

extern "C" HostImage* opConvertImage(HostImage* image, int32_t format, int32_t) {
    if (!image || (format != ZEL_FORMAT_YUVA && format != ZEL_FORMAT_YUV420)) return nullptr;
    if (image->format == format) return image;
    HostImage* out = format == ZEL_FORMAT_YUV420 ? convertToPlanar(image) : convertToPacked(image);
    if (!out) return nullptr;
    std::memcpy(out->header, image->header, sizeof out->header);
    out->pixelAspect = image->pixelAspect;
    opFreeImage(image);
    return out;
}

extern "C" void opFreeImage(HostImage* image) {
    if (!image) return;
    ImageBlock* block = blockOf(image);
    if (block->state != kLive) {
        // Kept twice, the block would be handed to two images at once.
        zel::debugLog("opFreeImage: %p is not a live image (freed twice?); left alone",
                      static_cast<void*>(image));
        return;
    }
    // An owner that is not the last leaves the block to the others.
    if (block->extraOwners.fetch_sub(1, std::memory_order_acq_rel) > 0) return;
    block->state = kFreed;
    --liveImages;
    if (!cache().keep(block, block->bytes)) std::free(block);
}

extern "C" HostImage* opRetainImage(HostImage* image) {
    if (!image) return nullptr;
    ImageBlock* block = blockOf(image);
    if (block->state != kLive) {
        zel::debugLog("opRetainImage: %p is not a live image; not retained", static_cast<void*>(image));
        return nullptr;
    }
    block->extraOwners.fetch_add(1, std::memory_order_relaxed);
    return image;
}

extern "C" int32_t opLiveImageCount(void) {
    return liveImages.load();
}

extern "C" int32_t opCachedImageCount(void) {
    return cache().count();
}

extern "C" int64_t opCachedImageBytes(void) {
    return cache().bytes();
}

extern "C" void opReleaseImageCache(void) {
    cache().release();
}

extern "C" int32_t opKeepFreedMemory(void) {
#ifdef __GLIBC__
    // The C library raises the trim threshold by itself only when a large
    // mapped block is freed, and the image cache keeps its blocks instead.
    // The mapping threshold (128 KiB) stays: an encoder's large blocks taken
    // from the heap instead cost more faults than they save.
    return mallopt(M_TRIM_THRESHOLD, ZEL_KEPT_HEAP_BYTES) == 1 ? 0 : -1;
#else
    return -1;
#endif
}

namespace {

// Bilinear resampling of one 8-bit plane or of one byte lane of packed words.
template <class Get, class Put>
void resample(int sw, int sh, int dw, int dh, Get get, Put put) {
    for (int y = 0; y < dh; ++y) {
        const double fy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, double(sh - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, sh - 1);
        const double ty = fy - y0;
        for (int x = 0; x < dw; ++x) {
            const double fx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, double(sw - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, sw - 1);
            const double tx = fx - x0;
            put(x, y, [&](int lane) {
                const double top = get(x0, y0, lane) * (1 - tx) + get(x1, y0, lane) * tx;
                const double bottom = get(x0, y1, lane) * (1 - tx) + get(x1, y1, lane) * tx;
                return uint8_t(std::lround(top * (1 - ty) + bottom * ty));
            });
        }
    }
}

}  // namespace

extern "C" int32_t opScaleImage(const HostImage* src, HostImage* dst, int32_t) {
    if (!src || !dst || src->format != dst->format) return -1;
    const int sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    if (src->format == ZEL_FORMAT_YUVA) {
        const uint32_t* in = words(src);
        uint32_t* out = words(dst);
        resample(
            sw, sh, dw, dh,
            [&](int x, int y, int lane) { return (in[size_t(y) * sw + x] >> (8 * lane)) & 255; },
            [&](int x, int y, auto sample) {
                out[size_t(y) * dw + x] = uint32_t(sample(3)) << 24 | uint32_t(sample(2)) << 16 |
                                          uint32_t(sample(1)) << 8 | sample(0);
            });
        return 0;
    }
    for (int k = 0; k < 3; ++k) {
        const int f = k == 0 ? 1 : 2;
        const int psw = sw / f, psh = sh / f, pdw = dw / f, pdh = dh / f;
        if (psw < 1 || psh < 1 || pdw < 1 || pdh < 1) continue;
        const uint8_t* in = plane(src, k);
        uint8_t* out = plane(dst, k);
        resample(
            psw, psh, pdw, pdh, [&](int x, int y, int) { return in[size_t(y) * psw + x]; },
            [&](int x, int y, auto sample) { out[size_t(y) * pdw + x] = sample(0); });
    }
    return 0;
}

extern "C" int32_t gxSetImage(HostImage* image, uint32_t colour, int32_t) {
    if (!image || image->format != ZEL_FORMAT_YUVA) return -1;
    std::fill_n(words(image), size_t(image->width) * size_t(image->height), colour);
    return 0;
}
