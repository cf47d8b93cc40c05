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

HostImage* decodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info{};
    JpegError error{};
    HostImage* volatile image = nullptr;
    uint8_t* volatile row = nullptr;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = onJpegError;
    error.base.output_message = onJpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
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
    jpeg_start_decompress(&info);
    const size_t width = info.output_width;
    image = opAllocImage(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                         ZEL_FORMAT_YUVA, 0);
    row = static_cast<uint8_t*>(std::malloc(width * static_cast<size_t>(info.output_components)));
    if (!image || !row || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        opFreeImage(image);
        return nullptr;
    }
    auto* words = static_cast<uint32_t*>(image->plane0);
    const ZelColourConvention colour = zelProjectColour();
    while (info.output_scanline < info.output_height) {
        const size_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (cmyk) cmykToRgba(row, width, inverted);
        zelRgbaRowToYuva(row, words + y * width, static_cast<int32_t>(width), colour);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    return image;
}

//-----------------------------------------------------------------------------
// [SECTION] PNG
//-----------------------------------------------------------------------------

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
