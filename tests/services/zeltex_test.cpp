// zeltex_test.cpp: the image pool hands out its pictures and nothing outside
// its root; the decoders turn files into packed YUVA images.
#include "zel/zeltex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "zel/zelimg.h"
#include "zel/zelpanel.h"

namespace fs = std::filesystem;

namespace {

// Loads pictures by pool path and by file path and checks the size, format and colour of what
// comes back, or that nothing does. A path goes into a fixed-size reference, poolImage hands that
// to txGetOpImage and owns the result, and an empty Image means a refusal. The default pool serves
// the first tests. The ZelTexPool fixture builds a temporary tree, makes it the root, and restores
// the default afterwards, because the root outlasts a test.
ZelTextureReference reference(const std::string& path) {
    ZelTextureReference r{};
    r.kind[0] = 'X';
    r.kind[1] = 'T';
    r.recordSize = sizeof r;
    // The record starts zeroed, so a shorter path is followed by zero bytes. A path of 64 bytes
    // fills the field and leaves no terminator, and a longer one is cut.
    std::memcpy(r.path, path.data(), std::min(path.size(), sizeof r.path));
    return r;
}

struct ImageDeleter {
    void operator()(HostImage* image) const { opFreeImage(image); }
};
using Image = std::unique_ptr<HostImage, ImageDeleter>;

Image poolImage(const std::string& path, int32_t format = ZEL_FORMAT_YUVA) {
    const ZelTextureReference r = reference(path);
    return Image(txGetOpImage(&r, format, 0));
}

struct MeanRgb {
    double r = 0, g = 0, b = 0;
};

// Needs a non-empty packed image: a planar plane0 holds one byte per pixel, so reading words would
// run past it, and zero pixels would divide by zero. Red is in the top byte of the converted word,
// then green and blue; the lowest byte is left out.
MeanRgb meanColour(const HostImage& image) {
    MeanRgb m;
    const size_t n = size_t(image.width) * size_t(image.height);
    const auto* words = static_cast<const uint32_t*>(image.plane0);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = uiYUV2RGB(words[i]);
        m.r += c >> 24;
        m.g += (c >> 16) & 255;
        m.b += (c >> 8) & 255;
    }
    m.r /= double(n);
    m.g /= double(n);
    m.b /= double(n);
    return m;
}

TEST(ZelTexDefaults, DefaultPicturesLoadInBothFormats) {
    // A null root selects the default pool, so the test does not depend on a root set earlier.
    ASSERT_EQ(zeltexSetPoolRoot(nullptr), 0);
    for (const char* path :
         {"/imagepool/color/sys/colorful_plasma_smooth_w.jpg", "/imagepool/grey/sys/gold_smooth.jpg"}) {
        SCOPED_TRACE(path);
        Image packed = poolImage(path);
        ASSERT_TRUE(packed);
        EXPECT_EQ(packed->format, ZEL_FORMAT_YUVA);
        EXPECT_EQ(packed->width, 512);
        EXPECT_EQ(packed->height, 512);
        EXPECT_EQ(packed->pixelAspect, 1000);
        EXPECT_EQ(static_cast<const uint32_t*>(packed->plane0)[0] & 0xFF, 0xFFu) << "JPEG pixels are opaque";
        Image planar = poolImage(path, ZEL_FORMAT_YUV420);
        ASSERT_TRUE(planar);
        EXPECT_EQ(planar->format, ZEL_FORMAT_YUV420);
        EXPECT_EQ(planar->width, 512);
        EXPECT_FALSE(poolImage(path, 3)) << "unknown formats are refused";
    }
}

TEST(ZelTexDefaults, PicturesLookLikeTheirNames) {
    Image gold = poolImage("/imagepool/grey/sys/gold_smooth.jpg");
    ASSERT_TRUE(gold);
    const MeanRgb g = meanColour(*gold);
    EXPECT_GT(g.r, g.g + 20);  // warm yellow: red over green over blue
    EXPECT_GT(g.g, g.b + 60);

    // The plasma runs through the colours: each channel leads somewhere.
    Image plasma = poolImage("/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
    ASSERT_TRUE(plasma);
    bool leads[3] = {false, false, false};
    const auto* words = static_cast<const uint32_t*>(plasma->plane0);
    // Takes 2703 of the 262144 pixels. 97 shares no factor with the row length of 512, so the
    // samples move through all columns instead of staying in a few.
    for (size_t i = 0; i < 512u * 512u; i += 97) {
        const uint32_t c = uiYUV2RGB(words[i]);
        const int r = int(c >> 24), gr = int((c >> 16) & 255), b = int((c >> 8) & 255);
        // A channel leads when it is more than 40 above both others: (200, 100, 90) counts for
        // red, (200, 170, 90) for none. The flags accumulate, so one sampled pixel per channel is
        // enough.
        leads[0] |= r > gr + 40 && r > b + 40;
        leads[1] |= gr > r + 40 && gr > b + 40;
        leads[2] |= b > r + 40 && b > gr + 40;
    }
    EXPECT_TRUE(leads[0] && leads[1] && leads[2]);
}

// A pool in a temporary directory, with a picture inside, one beside the
// root, and links that point in and out.
class ZelTexPool : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("zeltex_" + std::to_string(::getpid()));
        // A run that died may leave its tree behind and its process id can be used again;
        // copy_file and create_symlink would then throw on the existing names.
        fs::remove_all(base_);
        root_ = base_ / "pool";
        fs::create_directories(root_ / "inside");
        // Has to be read before the root is switched at the end of this method, since the
        // temporary tree has no grey/sys.
        const fs::path source = fs::path(zeltexGetPoolRoot()) / "grey/sys/gold_smooth.jpg";
        fs::copy_file(source, root_ / "inside/pic.jpg");
        fs::copy_file(source, base_ / "outside.jpg");
        // A relative target is resolved from the link's own directory, so this reaches the copy in
        // base_.
        fs::create_symlink("../outside.jpg", root_ / "escape.jpg");
        // Leads to the root's parent, so a path through it leaves the pool without any dot-dot in
        // its text. Only resolving the links reveals that.
        fs::create_directory_symlink(base_, root_ / "linkdir");
        fs::create_symlink("inside/pic.jpg", root_ / "inner_link.jpg");
        std::ofstream(root_ / "inside/notes.txt") << "not a picture\n";
        std::ofstream(root_ / "inside/broken.jpg") << "\xFF\xD8\xFF\xE0 then nothing that decodes";
        // A name that fills the reference's 64-byte path field exactly.
        longName_ = std::string(64 - std::strlen("/imagepool/inside/"), 'n');
        // The prefix takes 18 bytes, which leaves 46 for the name. The name has no extension, yet
        // the path table expects it to load, so loading cannot depend on one.
        fs::copy_file(source, root_ / "inside" / longName_);
        ASSERT_EQ(zeltexSetPoolRoot(root_.c_str()), 0);
    }
    void TearDown() override {
        zeltexSetPoolRoot(nullptr);
        fs::remove_all(base_);
    }

    fs::path base_, root_;
    std::string longName_;
};

TEST_F(ZelTexPool, PathsStayInsideTheRoot) {
    const std::string longPath = "/imagepool/inside/" + longName_;
    // With a shorter path the field would keep a terminator and the table would no longer cover a
    // full one.
    ASSERT_EQ(longPath.size(), 64u);
    struct Case {
        std::string path;
        bool loads;
    };
    // Dot segments and doubled slashes are refused even where they lead to a real picture:
    // /imagepool/inside/../inside/pic.jpg stays in the root and still must not load.
    const Case cases[] = {
        {"/imagepool/inside/pic.jpg", true},
        {"/imagepool/inner_link.jpg", true},  // a link that stays inside is fine
        {longPath, true},                     // all 64 bytes, no terminator
        {"/imagepool/../outside.jpg", false},
        {"/imagepool/inside/../../outside.jpg", false},
        {"/imagepool/inside/../inside/pic.jpg", false},
        {"/imagepool/./inside/pic.jpg", false},
        {"/imagepool//inside/pic.jpg", false},
        {"/imagepool/escape.jpg", false},  // link to a file beside the root
        {"/imagepool/linkdir/outside.jpg", false},
        {(base_ / "outside.jpg").string(), false},
        {"imagepool/inside/pic.jpg", false},
        {"/imagepool/", false},
        {"/imagepool/inside", false},
        {"/imagepool/inside/notes.txt", false},
        {"/imagepool/inside/broken.jpg", false},
        {"/imagepool/inside/missing.jpg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Image image = poolImage(c.path);
        EXPECT_EQ(bool(image), c.loads);
        if (image) {
            EXPECT_EQ(image->width, 512);
        }
    }
    EXPECT_EQ(txGetOpImage(nullptr, ZEL_FORMAT_YUVA, 0), nullptr);
}

TEST_F(ZelTexPool, RootMustBeADirectory) {
    // The path exists, so the refusal is about its being a file and not about its being absent.
    EXPECT_EQ(zeltexSetPoolRoot((root_ / "inside/pic.jpg").c_str()), -1);
    EXPECT_EQ(fs::path(zeltexGetPoolRoot()), root_) << "a refused root leaves the old one";
}

// 3 x 2 RGBA: red, green, blue / white, transparent black, half-transparent brown.
constexpr unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66, 0x1A, 0x00,
    0x00, 0x00, 0x1A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x0C, 0x19,
    0xFE, 0x03, 0x49, 0x20, 0x60, 0x00, 0x82, 0x06, 0x07, 0x85, 0x06, 0x00, 0x9E, 0xFE, 0x0B, 0x57, 0x73,
    0x91, 0x56, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST_F(ZelTexPool, PngPixelsKeepColourAndAlpha) {
    const fs::path file = root_ / "inside/tiny.png";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
    Image image(txLoadImageFile(file.c_str()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    // Words are red, green, blue, alpha from the top byte down, the upper row first: 0x80402080 is
    // (128, 64, 32) with alpha 128. The comparison allows no tolerance, so the loader has to match
    // uiRGB2YUV exactly, also for pixels that are not opaque.
    const uint32_t expectedRgba[6] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF, 0x00000000, 0x80402080};
    const auto* words = static_cast<const uint32_t*>(image->plane0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], uiRGB2YUV(expectedRgba[i])) << "pixel " << i;

    // By file path, pool rules do not apply; a file that is no picture still fails.
    EXPECT_FALSE(Image(txLoadImageFile((root_ / "inside/notes.txt").c_str())));
    EXPECT_FALSE(Image(txLoadImageFile(nullptr)));
}

}  // namespace
