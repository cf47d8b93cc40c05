// zeltex.cpp: the image pool and the picture decoders (documented in zel/zeltex.h).
//
// [SECTION] Reading files
// [SECTION] Pixel conversion
// [SECTION] JPEG
// [SECTION] PNG
// [SECTION] Pool root and pool paths
// [SECTION] Exports
#include "zel/zeltex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hostdebug.h"
#include "zel/zelcolour.h"
#include "zel/zelproject.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#ifndef ZEL_DEFAULT_IMAGEPOOL
#define ZEL_DEFAULT_IMAGEPOOL "imagepool"
#endif

namespace {

// Pictures larger than this are refused before anything is decoded: they
// are no textures, and a forged header must not become a huge allocation.
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = uint64_t{8192} * 8192;
constexpr off_t kMaxFileBytes = off_t{256} << 20;
// libjpeg's own memory for one picture (its memory manager's bound). A
// progressive picture keeps every DCT coefficient of the whole picture until
// its last scan, at whatever scale it is decoded (2 bytes a sample: 384 MB
// for 8192 x 8192 in full colour); one that needs more is refused before
// that is allocated. 100 MB still decodes a 4096 x 4096 progressive picture
// of full colour resolution (96 MB of coefficients).
constexpr long kMaxJpegMemory = 100L << 20;
constexpr std::string_view kPoolPrefix = "/imagepool/";

//-----------------------------------------------------------------------------
// [SECTION] Reading files
//-----------------------------------------------------------------------------

// The whole of a regular file. With noFollow, a symbolic link as the last
// component is refused (pool paths arrive here already resolved).
bool readFile(const char* path, bool noFollow, std::vector<uint8_t>& out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        zel::debugLog("cannot open \"%s\"", path);
        return false;
    }
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFileBytes) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok = done == out.size();
    }
    ::close(fd);
    if (!ok) zel::debugLog("\"%s\" is not a readable picture file of a sensible size", path);
    return ok;
}

//-----------------------------------------------------------------------------
// [SECTION] Pixel conversion
//-----------------------------------------------------------------------------

bool sizeAcceptable(uint64_t width, uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// CMYK samples of a JPEG row as RGBA, in place. Files with an Adobe marker
// store the inks inverted.
void cmykToRgba(uint8_t* row, size_t width, bool inverted) {
    for (size_t x = 0; x < width; ++x, row += 4) {
        const int k = inverted ? row[3] : 255 - row[3];
        for (int i = 0; i < 3; ++i) row[i] = uint8_t((inverted ? row[i] : 255 - row[i]) * k / 255);
        row[3] = 0xFF;
    }
}

// The side past which a picture is decoded scaled down: ZEL_MAX_PICTURE_SIDE,
// or the project's frame's larger side when that is larger.
uint32_t pictureSideCap() {
    ZelProject project{};
    zelProjectGet(&project);
    const int64_t frameHeight = int64_t{project.fieldHeight} * (project.progressive ? 1 : 2);
    const int64_t side = std::max({int64_t{ZEL_MAX_PICTURE_SIDE}, int64_t{project.fieldWidth}, frameHeight});
    return static_cast<uint32_t>(std::min<int64_t>(side, kMaxPictureSide));
}

// The smallest whole factor that brings both sides within the cap.
uint32_t scaleFactor(uint32_t width, uint32_t height) {
    const uint32_t cap = pictureSideCap();
    const uint32_t side = std::max(width, height);
    return side <= cap ? 1 : (side + cap - 1) / cap;
}

// Block means of RGBA rows: every factor x factor block of source pixels
// (fewer in a last, partial block) becomes one pixel, the rounded mean of
// each channel. Plain data, so that it may live across a setjmp; the
// decoders free it themselves.
struct BlockMeans {
    uint32_t* sums;   // 4 per output pixel
    uint8_t* out;     // one output row, RGBA
    size_t width;     // source pixels per row
    size_t outWidth;  // ceil(width / factor)
    uint32_t factor;
    uint32_t rows;  // source rows summed so far
};

void blockMeansDelete(BlockMeans* b) {
    if (!b) return;
    std::free(b->sums);
    std::free(b->out);
    std::free(b);
}

// A new accumulator, or null when memory runs out.
BlockMeans* blockMeansNew(size_t width, uint32_t factor) {
    auto* b = static_cast<BlockMeans*>(std::calloc(1, sizeof(BlockMeans)));
    if (!b) return nullptr;
    b->width = width;
    b->factor = factor;
    b->outWidth = (width + factor - 1) / factor;
    b->sums = static_cast<uint32_t*>(std::calloc(b->outWidth * 4, sizeof(uint32_t)));
    b->out = static_cast<uint8_t*>(std::malloc(b->outWidth * 4));
    if (b->sums && b->out) return b;
    blockMeansDelete(b);
    return nullptr;
}

void blockMeansAdd(BlockMeans& b, const uint8_t* rgba) {
    for (size_t x = 0; x < b.width; ++x) {
        uint32_t* sum = b.sums + x / b.factor * 4;
        for (int c = 0; c < 4; ++c) sum[c] += rgba[x * 4 + size_t(c)];
    }
    ++b.rows;
}

// Writes the means of the rows summed so far as one row of the image and
// starts the next block row.
void blockMeansEmit(BlockMeans& b, uint32_t* words, ZelColourConvention colour) {
    for (size_t ox = 0; ox < b.outWidth; ++ox) {
        const size_t columns = std::min<size_t>(b.factor, b.width - ox * b.factor);
        const uint32_t count = static_cast<uint32_t>(columns) * b.rows;
        for (size_t c = 0; c < 4; ++c) b.out[ox * 4 + c] = uint8_t((b.sums[ox * 4 + c] + count / 2) / count);
    }
    zelRgbaRowToYuva(b.out, words, static_cast<int32_t>(b.outWidth), colour);
    std::memset(b.sums, 0, b.outWidth * 4 * sizeof(uint32_t));
    b.rows = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] JPEG
//-----------------------------------------------------------------------------

// libjpeg reports fatal errors through error_exit, which must not return: it
// jumps back into decodeJpeg. Nothing between the setjmp and a jump owns a
// C++ object, so the jump skips no destructor.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    zel::debugLog("JPEG: %s", text);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void onJpegMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    zel::debugLog("JPEG warning: %s", text);
}

// A picture past the cap is decoded scaled down by its factor: libjpeg's DCT
// scaling takes the largest power of two (up to 8) that divides the factor,
// block means take the rest, a few rows at a time.
HostImage* decodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info{};
    JpegError error{};
    HostImage* volatile image = nullptr;
    uint8_t* volatile row = nullptr;
    BlockMeans* volatile means = nullptr;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = onJpegError;
    error.base.output_message = onJpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        blockMeansDelete(means);
        opFreeImage(image);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    if (!sizeAcceptable(info.image_width, info.image_height)) {
        zel::debugLog("JPEG of %ux%u refused", info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.mem->max_memory_to_use = kMaxJpegMemory;
    if (info.progressive_mode) {
        // What its coefficient buffer takes (one block of 64 coefficients per
        // 8 x 8 samples, rows and columns rounded up to whole sampling units).
        uint64_t bytes = 0;
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& comp = info.comp_info[c];
            const auto roundUp = [](uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; };
            bytes += roundUp(comp.width_in_blocks, uint64_t(comp.h_samp_factor)) *
                     roundUp(comp.height_in_blocks, uint64_t(comp.v_samp_factor)) * sizeof(JBLOCK);
        }
        if (bytes > uint64_t(kMaxJpegMemory)) {
            zel::debugLog("progressive JPEG of %ux%u refused: its coefficients take %llu MB, over %ld MB",
                          info.image_width, info.image_height, static_cast<unsigned long long>(bytes >> 20),
                          kMaxJpegMemory >> 20);
            jpeg_destroy_decompress(&info);
            return nullptr;
        }
    }
    const uint32_t factor = scaleFactor(info.image_width, info.image_height);
    uint32_t dct = 1;
    while (dct < 8 && factor % (dct * 2) == 0) dct *= 2;
    const uint32_t rest = factor / dct;
    info.scale_num = 1;
    info.scale_denom = dct;
    jpeg_start_decompress(&info);
    const size_t width = info.output_width;
    const size_t height = info.output_height;
    image = opAllocImage(static_cast<int32_t>((width + rest - 1) / rest),
                         static_cast<int32_t>((height + rest - 1) / rest), ZEL_FORMAT_YUVA, 0);
    row = static_cast<uint8_t*>(std::malloc(width * static_cast<size_t>(info.output_components)));
    if (rest > 1) means = blockMeansNew(width, rest);
    if (!image || !row || info.output_components != 4 || (rest > 1 && !means)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        blockMeansDelete(means);
        opFreeImage(image);
        return nullptr;
    }
    if (factor > 1)
        zel::debugLog("JPEG of %ux%u decoded at 1/%u, %dx%d", info.image_width, info.image_height, factor,
                      image->width, image->height);
    auto* words = static_cast<uint32_t*>(image->plane0);
    const size_t outWidth = static_cast<size_t>(image->width);
    const ZelColourConvention colour = zelProjectColour();
    while (info.output_scanline < height) {
        const size_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (cmyk) cmykToRgba(row, width, inverted);
        if (rest == 1) {
            zelRgbaRowToYuva(row, words + y * width, static_cast<int32_t>(width), colour);
            continue;
        }
        blockMeansAdd(*means, row);
        if (means->rows == rest || y + 1 == height)
            blockMeansEmit(*means, words + y / rest * outWidth, colour);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    blockMeansDelete(means);
    return image;
}

//-----------------------------------------------------------------------------
// [SECTION] PNG
//-----------------------------------------------------------------------------

// libpng's row reader for pictures past the cap, which are never held
// whole: the same transformations as the simplified reader (palette, grey,
// transparency and 16-bit samples to 8-bit RGBA; 16-bit samples taken as
// linear unless the file gives its gamma; sRGB out), row by row into block
// means. An interlaced picture needs all its rows at once, so it is refused.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void readPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) png_error(png, "file ends early");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    zel::debugLog("PNG: %s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp message) {
    zel::debugLog("PNG warning: %s", message);
}

HostImage* decodePngScaled(const uint8_t* data, size_t size, uint32_t factor) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    HostImage* volatile image = nullptr;
    uint8_t* volatile row = nullptr;
    BlockMeans* volatile means = nullptr;
    PngSource source{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(row);
        blockMeansDelete(means);
        opFreeImage(image);
        return nullptr;
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        zel::debugLog("PNG of %ux%u refused: interlaced pictures past %u pixels a side are not read", width,
                      height, pictureSideCap());
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    const int depth = png_get_bit_depth(png, info);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, depth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unexpected row layout");

    image = opAllocImage(static_cast<int32_t>((width + factor - 1) / factor),
                         static_cast<int32_t>((height + factor - 1) / factor), ZEL_FORMAT_YUVA, 0);
    row = static_cast<uint8_t*>(std::malloc(size_t{width} * 4));
    means = blockMeansNew(width, factor);
    if (!image || !row || !means) png_error(png, "out of memory");
    zel::debugLog("PNG of %ux%u decoded at 1/%u, %dx%d", width, height, factor, image->width, image->height);
    auto* words = static_cast<uint32_t*>(image->plane0);
    const ZelColourConvention colour = zelProjectColour();
    for (uint32_t y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        blockMeansAdd(*means, row);
        if (means->rows == factor || y + 1 == height)
            blockMeansEmit(*means, words + size_t{y / factor} * size_t(image->width), colour);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(row);
    blockMeansDelete(means);
    return image;
}

// libpng's simplified reader expands palettes, grey, 16-bit samples and
// transparency into 8-bit RGBA, and catches its own errors.
HostImage* decodePng(const uint8_t* data, size_t size) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        zel::debugLog("PNG: %s", png.message);
        return nullptr;
    }
    if (!sizeAcceptable(png.width, png.height)) {
        zel::debugLog("PNG of %ux%u refused", png.width, png.height);
        png_image_free(&png);
        return nullptr;
    }
    if (const uint32_t factor = scaleFactor(png.width, png.height); factor > 1) {
        png_image_free(&png);
        return decodePngScaled(data, size, factor);
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels;
    HostImage* image = nullptr;
    try {
        pixels.resize(PNG_IMAGE_SIZE(png));
        image = opAllocImage(static_cast<int32_t>(png.width), static_cast<int32_t>(png.height),
                             ZEL_FORMAT_YUVA, 0);
    } catch (...) {
        image = nullptr;
    }
    if (!image || !png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        if (image) zel::debugLog("PNG: %s", png.message);
        png_image_free(&png);
        opFreeImage(image);
        return nullptr;
    }
    zelRgbaToImage(pixels.data(), static_cast<int32_t>(PNG_IMAGE_ROW_STRIDE(png)), image, zelProjectColour());
    return image;
}

HostImage* decodePicture(const std::vector<uint8_t>& file) {
    static constexpr uint8_t kJpegMagic[3] = {0xFF, 0xD8, 0xFF};
    static constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= sizeof kJpegMagic && std::memcmp(file.data(), kJpegMagic, sizeof kJpegMagic) == 0)
        return decodeJpeg(file.data(), file.size());
    if (file.size() >= sizeof kPngMagic && std::memcmp(file.data(), kPngMagic, sizeof kPngMagic) == 0)
        return decodePng(file.data(), file.size());
    zel::debugLog("not a JPEG or PNG file");
    return nullptr;
}

HostImage* loadFile(const char* path, bool noFollow) {
    try {
        std::vector<uint8_t> file;
        if (!readFile(path, noFollow, file)) return nullptr;
        return decodePicture(file);
    } catch (...) {
        return nullptr;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Pool root and pool paths
//-----------------------------------------------------------------------------

bool isDirectory(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

class PoolRoot {
  public:
    int32_t set(const char* directory) {
        std::lock_guard lock(mutex_);
        if (!directory) {
            root_ = fallback();
            return 0;
        }
        if (!isDirectory(directory)) return -1;
        root_ = directory;
        return 0;
    }

    const char* get() {
        std::lock_guard lock(mutex_);
        if (root_.empty()) root_ = fallback();
        return root_.c_str();
    }

    std::string copy() { return get(); }

  private:
    static std::string fallback() {
        const char* env = std::getenv("ZEL_IMAGEPOOL");
        return (env && *env) ? env : ZEL_DEFAULT_IMAGEPOOL;
    }

    std::mutex mutex_;
    std::string root_;
};

PoolRoot& poolRoot() {
    static PoolRoot root;
    return root;
}

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The file a pool path names, fully resolved, or "" when the path is
// refused or names nothing below the root.
std::string resolvePoolPath(std::string_view poolPath) {
    if (poolPath.substr(0, kPoolPrefix.size()) != kPoolPrefix) return {};
    const std::string_view rest = poolPath.substr(kPoolPrefix.size());
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t slash = std::min(rest.find('/', start), rest.size());
        const std::string_view part = rest.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return {};
        start = slash + 1;
    }
    const std::string root = realPath(poolRoot().copy());
    if (root.empty()) return {};
    std::string file = realPath(root + "/" + std::string(rest));
    if (file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 || file[root.size()] != '/')
        return {};
    return file;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Exports
//-----------------------------------------------------------------------------

extern "C" HostImage* txGetOpImage(const ZelTextureReference* reference, int32_t format, int32_t) {
    if (!reference || (format != ZEL_FORMAT_YUVA && format != ZEL_FORMAT_YUV420)) return nullptr;
    try {
        const std::string_view path(reference->path, strnlen(reference->path, sizeof reference->path));
        const std::string file = resolvePoolPath(path);
        if (file.empty()) {
            zel::debugLog("pool path \"%.*s\" refused or not found", int(path.size()), path.data());
            return nullptr;
        }
        HostImage* image = loadFile(file.c_str(), true);
        if (image && format == ZEL_FORMAT_YUV420) {
            HostImage* planar = opConvertImage(image, ZEL_FORMAT_YUV420, 0);
            if (!planar) opFreeImage(image);
            image = planar;
        }
        return image;
    } catch (...) {
        return nullptr;
    }
}

extern "C" HostImage* txLoadImageFile(const char* path) {
    if (!path || !*path) return nullptr;
    return loadFile(path, false);
}

extern "C" int32_t zeltexSetPoolRoot(const char* directory) {
    try {
        return poolRoot().set(directory);
    } catch (...) {
        return -1;
    }
}

extern "C" const char* zeltexGetPoolRoot(void) {
    try {
        return poolRoot().get();
    } catch (...) {
        return "";
    }
}
