// zelimg_cache_test.cpp: freed image blocks kept for the next image of their
// size: cleared again for opAllocImage, a fresh record every time, bounded,
// released when the field size changes, shared safely between threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "zel/zelimg.h"
#include "zel/zelproject.h"

namespace {

size_t planeBytes(const HostImage* img, int k) {
    const size_t w = size_t(img->width), h = size_t(img->height);
    if (img->format == ZEL_FORMAT_YUVA) return k == 0 ? w * h * 4 : 0;
    return k == 0 ? w * h : (w / 2) * (h / 2);
}

uint8_t* planeOf(HostImage* img, int k) {
    return static_cast<uint8_t*>(k == 0 ? img->plane0 : k == 1 ? img->plane1 : img->plane2);
}

void fillPlanes(HostImage* img, uint8_t value) {
    for (int k = 0; k < 3; ++k)
        if (planeBytes(img, k)) std::memset(planeOf(img, k), value, planeBytes(img, k));
}

// True when every byte of every plane is value.
bool planesHold(HostImage* img, uint8_t value) {
    for (int k = 0; k < 3; ++k) {
        const uint8_t* p = planeOf(img, k);
        if (!std::all_of(p, p + planeBytes(img, k), [&](uint8_t b) { return b == value; })) return false;
    }
    return true;
}

// Starts from an empty cache and the default project, and checks that a test
// leaves no image behind.
class ImageCache : public ::testing::Test {
  protected:
    void SetUp() override {
        zelProjectGet(&saved_);
        opReleaseImageCache();
        live_ = opLiveImageCount();
    }
    void TearDown() override {
        EXPECT_EQ(opLiveImageCount(), live_);
        zelProjectSet(&saved_);
        opReleaseImageCache();
    }
    ZelProject saved_{};
    int32_t live_ = 0;
};

TEST_F(ImageCache, ReusedBlockGetsAFreshRecordAndTheRightPlanes) {
    struct Case {
        const char* what;
        int32_t firstW, firstH, firstFormat;
        int32_t w, h, format;
        size_t plane1At, plane2At;  // from plane0; 0 for packed
    };
    // 8x8 packed and 16x8 planar both take 256 bytes of planes (128 + 64 + 64),
    // so the second reuses the first's block with another layout.
    const Case cases[] = {
        {"packed", 16, 8, ZEL_FORMAT_YUVA, 16, 8, ZEL_FORMAT_YUVA, 0, 0},
        {"planar", 6, 4, ZEL_FORMAT_YUV420, 6, 4, ZEL_FORMAT_YUV420, 64, 128},
        {"planar, odd sides", 5, 3, ZEL_FORMAT_YUV420, 5, 3, ZEL_FORMAT_YUV420, 64, 128},
        {"planar without chroma", 1, 1, ZEL_FORMAT_YUV420, 1, 1, ZEL_FORMAT_YUV420, 64, 64},
        {"packed block, planar image", 8, 8, ZEL_FORMAT_YUVA, 16, 8, ZEL_FORMAT_YUV420, 128, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool fill : {true, false}) {
            SCOPED_TRACE(fill ? "opAllocImage" : "opAllocImageNoFill");
            HostImage* first = opAllocImage(c.firstW, c.firstH, c.firstFormat, 0);
            ASSERT_NE(first, nullptr);
            fillPlanes(first, 0xAB);
            first->header[0] = 7;
            first->hostPrivate[1] = 9;
            first->pixelAspect = 2000;
            void* const block = first->plane0;
            opFreeImage(first);
            EXPECT_EQ(opLiveImageCount(), live_);  // a kept block is not a live image
            EXPECT_EQ(opCachedImageCount(), 1);

            HostImage* img =
                fill ? opAllocImage(c.w, c.h, c.format, 0) : opAllocImageNoFill(c.w, c.h, c.format, 0);
            ASSERT_NE(img, nullptr);
            EXPECT_EQ(img->plane0, block);
            EXPECT_EQ(opCachedImageCount(), 0);
            EXPECT_EQ(opLiveImageCount(), live_ + 1);
            EXPECT_EQ(img->width, c.w);
            EXPECT_EQ(img->height, c.h);
            EXPECT_EQ(img->format, c.format);
            EXPECT_EQ(img->pixelAspect, 1000);
            EXPECT_EQ(img->header[0], 0);
            EXPECT_EQ(img->hostPrivate[1], 0u);
            auto* base = static_cast<uint8_t*>(img->plane0);
            EXPECT_EQ(img->plane1, c.plane1At ? base + c.plane1At : nullptr);
            EXPECT_EQ(img->plane2, c.plane2At ? base + c.plane2At : nullptr);
            if (fill) {
                EXPECT_TRUE(planesHold(img, 0));
            }
            fillPlanes(img, 0x5C);  // every plane writable to its end
            opFreeImage(img);
            opReleaseImageCache();
        }
    }
}

TEST_F(ImageCache, ConversionsReuseBlocks) {
    HostImage* packed = opAllocImage(32, 16, ZEL_FORMAT_YUVA, 0);
    ASSERT_NE(packed, nullptr);
    std::fill_n(static_cast<uint32_t*>(packed->plane0), 32 * 16, 0x80402AFFu);
    HostImage* planar = opConvertImage(packed, ZEL_FORMAT_YUV420, 0);  // frees packed into the cache
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(opCachedImageCount(), 1);
    HostImage* back = opConvertImage(planar, ZEL_FORMAT_YUVA, 0);  // takes packed's block, keeps planar's
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(opCachedImageCount(), 1);
    const auto* words = static_cast<const uint32_t*>(back->plane0);
    EXPECT_TRUE(std::all_of(words, words + 32 * 16, [](uint32_t w) { return w == 0x80402AFFu; }));
    opFreeImage(back);
}

TEST_F(ImageCache, KeepsAFewBlocksPerSizeAndDropsTheLeastRecentlyUsedSize) {
    std::vector<HostImage*> images;
    for (int i = 0; i < 2 * ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE; ++i)
        images.push_back(opAllocImage(64, 32, ZEL_FORMAT_YUV420, 0));
    for (HostImage* img : images) opFreeImage(img);
    EXPECT_EQ(opCachedImageCount(), ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE);

    // One block each of as many further sizes as fit, then one more: the
    // first size, used least recently, has to go.
    for (int s = 1; s <= ZEL_IMAGE_CACHE_SIZES; ++s)
        opFreeImage(opAllocImage(64 + 2 * s, 32, ZEL_FORMAT_YUV420, 0));
    EXPECT_EQ(opCachedImageCount(), ZEL_IMAGE_CACHE_SIZES);
    HostImage* first = opAllocImage(64, 32, ZEL_FORMAT_YUV420, 0);
    EXPECT_EQ(opCachedImageCount(), ZEL_IMAGE_CACHE_SIZES);  // not taken from the cache
    HostImage* last = opAllocImage(64 + 2 * ZEL_IMAGE_CACHE_SIZES, 32, ZEL_FORMAT_YUV420, 0);
    EXPECT_EQ(opCachedImageCount(), ZEL_IMAGE_CACHE_SIZES - 1);
    opFreeImage(first);
    opFreeImage(last);
}

TEST_F(ImageCache, KeptBytesStayBelowTheLimit) {
    // 48 MiB each: two fit under the limit, a third does not.
    std::vector<HostImage*> images;
    for (int i = 0; i < 3; ++i) images.push_back(opAllocImageNoFill(4096, 3072, ZEL_FORMAT_YUVA, 0));
    for (HostImage* img : images) {
        ASSERT_NE(img, nullptr);
        opFreeImage(img);
    }
    EXPECT_EQ(opCachedImageCount(), 2);
    EXPECT_GT(opCachedImageBytes(), int64_t(2) * 4096 * 3072 * 4);
    EXPECT_LE(opCachedImageBytes(), int64_t(ZEL_IMAGE_CACHE_BYTES));

    // A smaller size still finds room: an older, larger block goes for it.
    opFreeImage(opAllocImageNoFill(4096, 2048, ZEL_FORMAT_YUVA, 0));
    EXPECT_EQ(opCachedImageCount(), 2);
    EXPECT_LE(opCachedImageBytes(), int64_t(ZEL_IMAGE_CACHE_BYTES));
}

TEST_F(ImageCache, ChangingTheFieldSizeReleasesKeptBlocks) {
    ZelProject p = saved_;
    opFreeImage(opAllocImage(-1, -1, ZEL_FORMAT_YUVA, 0));
    opFreeImage(opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0));
    ASSERT_EQ(opCachedImageCount(), 2);

    p.pixelAspect = uint16_t(p.pixelAspect + 1);  // same size: the blocks stay
    zelProjectSet(&p);
    EXPECT_EQ(opCachedImageCount(), 2);

    p.fieldHeight += 2;
    zelProjectSet(&p);
    EXPECT_EQ(opCachedImageCount(), 0);
    EXPECT_EQ(opCachedImageBytes(), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// (Under AddressSanitizer a kept block is poisoned: the sanitizer reports the
// second free itself.)
TEST_F(ImageCache, SecondFreeOfAnImageIsIgnored) {
    HostImage* img = opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0);
    opFreeImage(img);
    opFreeImage(img);
    EXPECT_EQ(opLiveImageCount(), live_);
    EXPECT_EQ(opCachedImageCount(), 1);
    HostImage* a = opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0);
    HostImage* b = opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0);
    EXPECT_NE(a->plane0, b->plane0);
    opFreeImage(a);
    opFreeImage(b);
}
#endif

// A retained image stays whole until its last owner frees it, also when two
// threads free their shares at once; the block is reused only after that.
TEST_F(ImageCache, RetainedImageLastsUntilItsLastOwnerFreesIt) {
    HostImage* img = opAllocImageNoFill(32, 16, ZEL_FORMAT_YUV420, 0);
    fillPlanes(img, 0x5A);
    EXPECT_EQ(opRetainImage(img), img);
    EXPECT_EQ(opRetainImage(img), img);
    opFreeImage(img);
    opFreeImage(img);
    EXPECT_EQ(opLiveImageCount(), live_ + 1);
    EXPECT_EQ(opCachedImageCount(), 0);
    HostImage* other = opAllocImageNoFill(32, 16, ZEL_FORMAT_YUV420, 0);  // not img's block
    EXPECT_NE(other->plane0, img->plane0);
    fillPlanes(other, 0x11);
    EXPECT_TRUE(planesHold(img, 0x5A));
    opFreeImage(img);
    EXPECT_EQ(opCachedImageCount(), 1);
#if !defined(__SANITIZE_ADDRESS__)           // (the sanitizer reports the use of a freed image itself)
    EXPECT_EQ(opRetainImage(img), nullptr);  // freed: nothing to retain
#endif
    opFreeImage(other);
    EXPECT_EQ(opRetainImage(nullptr), nullptr);

    constexpr int kImages = 2000;
    std::vector<HostImage*> shared;
    for (int i = 0; i < kImages; ++i)
        shared.push_back(opRetainImage(opAllocImage(16, 16, ZEL_FORMAT_YUVA, 0)));
    auto freeAll = [&] {
        for (HostImage* s : shared) opFreeImage(s);
    };
    std::thread a(freeAll), b(freeAll);
    a.join();
    b.join();
    EXPECT_EQ(opLiveImageCount(), live_);
    EXPECT_LE(opCachedImageCount(), 2 * ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE);
}

// Threads allocate, check and free images of two sizes, and hand some over
// to a neighbour through a locked slot, as the command-line host hands
// fields from its reading to its writing thread. A block given to two live
// images at once shows as a pattern another thread wrote.
TEST_F(ImageCache, ThreadsAllocateAndFreeAtOnce) {
    constexpr int kThreads = 6, kRounds = 3000;
    struct Slot {
        std::atomic<HostImage*> image{nullptr};
    };
    Slot slots[kThreads];
    std::atomic<int> faults{0};
    auto work = [&](int t) {
        HostImage* held[3] = {};
        for (int i = 0; i < kRounds; ++i) {
            HostImage*& h = held[i % 3];
            if (h) {
                if (!planesHold(h, uint8_t(t + 1))) ++faults;
                opFreeImage(h);
            }
            const bool big = (i + t) % 2 != 0;
            const bool fill = i % 4 == 0;
            h = fill ? opAllocImage(big ? 48 : 32, 16, ZEL_FORMAT_YUV420, 0)
                     : opAllocImageNoFill(big ? 48 : 32, 16, ZEL_FORMAT_YUV420, 0);
            if (!h || (fill && !planesHold(h, 0))) {
                ++faults;
                continue;
            }
            fillPlanes(h, uint8_t(t + 1));
            if (i % 5 == 0) {  // hand one over: the neighbour frees it
                HostImage* given = opAllocImageNoFill(40, 16, ZEL_FORMAT_YUVA, 0);
                fillPlanes(given, 0xEE);
                if (HostImage* old = slots[(t + 1) % kThreads].image.exchange(given)) {
                    if (!planesHold(old, 0xEE)) ++faults;
                    opFreeImage(old);
                }
            }
            if (HostImage* mine = slots[t].image.exchange(nullptr)) {
                if (!planesHold(mine, 0xEE)) ++faults;
                opFreeImage(mine);
            }
        }
        for (HostImage* h : held) {
            if (h && !planesHold(h, uint8_t(t + 1))) ++faults;
            opFreeImage(h);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& th : threads) th.join();
    for (Slot& s : slots) opFreeImage(s.image.exchange(nullptr));
    EXPECT_EQ(faults.load(), 0);
    EXPECT_LE(opCachedImageCount(), 3 * ZEL_IMAGE_CACHE_BLOCKS_PER_SIZE);
}

}  // namespace
