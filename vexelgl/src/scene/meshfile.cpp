// meshfile.cpp: the OBJ mesh reader and vx3dLoad3DModel (documented in meshfile.h).
//
// [SECTION] Byte reader: a window over memory or over a file read in blocks
// [SECTION] Directives: tokens, skipped remainders, "%f", "%d", "/"
// [SECTION] Records and passes
// [SECTION] Entry points
// [SECTION] Export
#include "scene/meshfile.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "3dlib.h"
#include "log.h"
#include "scene/bounds.h"
#include "scene/model.h"

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

namespace {

// [SECTION] Byte reader --------------------------------------------------------

// White space of the C locale.
constexpr bool isSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool isHexDigit(int c) {
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// For letters only: c is `lower` in either case.
constexpr bool isLetter(int c, char lower) {
    return c >= 0 && (c | 0x20) == lower;
}

// A window [p, end) over the input. Reading a file keeps refilling the window
// in blocks; while a number is being read its first byte is marked, and a
// refill keeps everything from the mark on, so the number's text stays
// contiguous for strtof however the blocks fall.
class Reader {
  public:
    Reader(const unsigned char* data, size_t size) : p_(data), end_(data + size) {}

    Reader(std::FILE* file, size_t blockSize)
        : file_(file), block_(std::max<size_t>(blockSize, 1)), capacity_(std::max<size_t>(block_, 256)) {
        storage_ = std::make_unique<unsigned char[]>(capacity_);
        p_ = end_ = storage_.get();
    }

    // The next byte, or -1 at the end of the input.
    int peek() {
        if (p_ != end_) [[likely]]
            return *p_;
        return refill() ? *p_ : -1;
    }
    void advance() { ++p_; }
    void advance(size_t n) { p_ += n; }
    const unsigned char* pos() const { return p_; }
    size_t available() const { return size_t(end_ - p_); }

    // True when at least n bytes lie in the window, reading on if needed;
    // false near the end of the input.
    bool ensure(size_t n) {
        if (available() >= n) [[likely]]
            return true;
        while (available() < n)
            if (!refill()) return false;
        return true;
    }

    // Skips white space; returns the next byte or -1.
    int skipSpace() {
        for (;;) {
            for (; p_ != end_; ++p_)
                if (!isSpace(*p_)) return *p_;
            if (!refill()) return -1;
        }
    }

    void mark() { mark_ = p_; }
    void unmark() { mark_ = nullptr; }
    const unsigned char* marked() const { return mark_; }

    // Appends the next block; false at the end of the file or on an error.
    bool refill();
    bool failed() const { return error_; }

  private:
    const unsigned char* p_ = nullptr;
    const unsigned char* end_ = nullptr;
    const unsigned char* mark_ = nullptr;
    std::FILE* file_ = nullptr;
    size_t block_ = 0;
    size_t capacity_ = 0;
    std::unique_ptr<unsigned char[]> storage_;
    bool eof_ = false;
    bool error_ = false;
};

bool Reader::refill() {
    if (!file_ || eof_) return false;
    const unsigned char* keep = mark_ ? mark_ : p_;
    const size_t kept = size_t(end_ - keep);
    const size_t posOffset = size_t(p_ - keep);
    if (kept == capacity_) {
        // A single number as long as the whole window: widen it.
        auto wider = std::make_unique<unsigned char[]>(capacity_ * 2);
        std::memcpy(wider.get(), keep, kept);
        storage_ = std::move(wider);
        capacity_ *= 2;
    } else if (kept > 0 && keep != storage_.get()) {
        std::memmove(storage_.get(), keep, kept);
    }
    unsigned char* base = storage_.get();
    if (mark_) mark_ = base;
    p_ = base + posOffset;
    end_ = base + kept;
    const size_t n = std::fread(base + kept, 1, std::min(block_, capacity_ - kept), file_);
    if (n == 0) {
        eof_ = true;
        error_ = std::ferror(file_) != 0;
        return false;
    }
    end_ += n;
    return true;
}

// Unmarks on every way out of a number.
struct MarkScope {
    Reader& r;
    explicit MarkScope(Reader& reader) : r(reader) { r.mark(); }
    ~MarkScope() { r.unmark(); }
    MarkScope(const MarkScope&) = delete;
    MarkScope& operator=(const MarkScope&) = delete;
};

// [SECTION] Directives -------------------------------------------------------------

enum class Keyword { None, Position, TexCoord, Normal, Face };

// "%127s": false at the end of the input. A token is compared like a C
// string, up to its first NUL byte.
bool readToken(Reader& r, Keyword& keyword) {
    int c = r.skipSpace();
    if (c < 0) return false;
    unsigned char head[3] = {0, 0, 0};
    size_t n = 0;
    do {
        if (n < 3) head[n] = static_cast<unsigned char>(c);
        r.advance();
        if (++n == 127) break;
        c = r.peek();
    } while (c >= 0 && !isSpace(c));

    size_t len = 0;
    const size_t known = std::min<size_t>(n, 3);
    while (len < known && head[len] != 0) ++len;
    keyword = Keyword::None;
    if (len == 1 && head[0] == 'v') keyword = Keyword::Position;
    if (len == 1 && head[0] == 'f') keyword = Keyword::Face;
    if (len == 2 && head[0] == 'v' && head[1] == 't') keyword = Keyword::TexCoord;
    if (len == 2 && head[0] == 'v' && head[1] == 'n') keyword = Keyword::Normal;
    return true;
}

// "%999[^\n]": at most 999 bytes up to, not including, the line end.
void skipRemainder(Reader& r) {
    size_t left = 999;
    while (left > 0) {
        if (r.available() == 0 && !r.refill()) return;
        const size_t span = std::min(r.available(), left);
        if (const void* nl = std::memchr(r.pos(), '\n', span)) {
            r.advance(size_t(static_cast<const unsigned char*>(nl) - r.pos()));
            return;
        }
        r.advance(span);
        left -= span;
    }
}

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// strtof of text that strtof accepts a prefix of.
float convertText(const unsigned char* begin, const unsigned char* end) {
    const size_t len = size_t(end - begin);
    char small[96];
    std::string large;
    char* text = small;
    if (len >= sizeof small) {
        large.resize(len);
        text = large.data();
    }
    std::memcpy(text, begin, len);
    text[len] = '\0';
    const locale_t c = cLocale();
    return c ? strtof_l(text, nullptr, c) : std::strtof(text, nullptr);
}

float convertMarked(const Reader& r) {
    return convertText(r.marked(), r.pos());
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa x 10^e10 as the correctly rounded float, where that is provable
// without strtof: a mantissa of at most 2^53 and a power of ten up to 10^22
// are exact doubles, so their product or quotient is the correctly rounded
// double d, and rounding d to float gives the correctly rounded float unless
// d lies exactly halfway between two floats (then the exact value may lie to
// either side). False when the caller must ask strtof.
inline bool decimalToFloat(uint64_t mantissa, int e10, bool negative, float& out) {
    if (mantissa == 0) {
        out = negative ? -0.0f : 0.0f;
        return true;
    }
    if (mantissa > (uint64_t(1) << 53) || e10 < -22 || e10 > 22) return false;
    double d = double(mantissa);
    d = e10 >= 0 ? d * kPow10[e10] : d / kPow10[-e10];
    if ((std::bit_cast<uint64_t>(d) & 0x1FFFFFFFu) == 0x10000000u) return false;
    const auto f = static_cast<float>(d);
    out = negative ? -f : f;
    return true;
}

// Bytes a fast scan may look at: a sign, two runs of up to 16 digits with
// eight bytes of look-ahead each, and a point stay well inside.
constexpr size_t kFastWindow = 64;

static_assert(std::endian::native == std::endian::little, "the digit runs read bytes as little-endian words");

constexpr uint64_t kPow10Int[] = {1,
                                  10,
                                  100,
                                  1000,
                                  10000,
                                  100000,
                                  1000000,
                                  10000000,
                                  100000000,
                                  1000000000,
                                  10000000000,
                                  100000000000,
                                  1000000000000,
                                  10000000000000,
                                  100000000000000,
                                  1000000000000000,
                                  10000000000000000,
                                  100000000000000000,
                                  1000000000000000000};

// How many of the eight bytes of v (the first in the low byte) are decimal
// digits before the first byte that is not; digits gets every byte minus '0'.
inline unsigned leadingDigits(uint64_t v, uint64_t& digits) {
    const uint64_t x = v ^ 0x3030303030303030u;  // digits become 0..9
    // Bit 7 of a byte is set where x >= 10; no carry crosses a byte.
    const uint64_t other = (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
    digits = x;
    return other ? unsigned(std::countr_zero(other)) / 8 : 8;
}

// The value of the first n (1..8) digit bytes, the first most significant:
// shifted to the top, the missing bytes act as leading zeros; then pairs,
// quadruples and the octet are combined by multiplication.
inline uint64_t digitsValue(uint64_t digits, unsigned n) {
    uint64_t x = digits << (8 * (8 - n));
    x = x * 10 + (x >> 8);
    return (((x & 0x000000FF000000FFu) * (100 + (uint64_t(1000000) << 32))) +
            (((x >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t(10000) << 32)))) >>
           32;
}

// A run of at most 16 digits at s: its value and length; false when longer.
inline bool digitRun(const unsigned char* s, uint64_t& value, unsigned& count) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    uint64_t digits;
    unsigned n = leadingDigits(v, digits);
    if (n < 8) {
        value = n ? digitsValue(digits, n) : 0;
        count = n;
        return true;
    }
    value = digitsValue(digits, 8);
    std::memcpy(&v, s + 8, 8);
    n = leadingDigits(v, digits);
    if (n == 8) return false;
    if (n) value = value * kPow10Int[n] + digitsValue(digits, n);
    count = 8 + n;
    return true;
}

// "%f" for the common shape, [sign] digits [. digits] with at most 19
// digits, no exponent and no "0x" prefix, on a window of kFastWindow bytes.
// Returns the length taken, or 0 to leave the number to scanFloat.
inline size_t scanPlainDecimal(const unsigned char* const start, float* out) {
    const unsigned char* s = start;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (s[0] == '0' && (s[1] | 0x20) == 'x') return 0;
    uint64_t whole = 0;
    unsigned wholeDigits = 0;
    if (!digitRun(s, whole, wholeDigits)) return 0;
    s += wholeDigits;
    uint64_t fraction = 0;
    unsigned fractionDigits = 0;
    if (*s == '.') {
        ++s;
        if (!digitRun(s, fraction, fractionDigits)) return 0;
        s += fractionDigits;
    }
    if (wholeDigits + fractionDigits == 0 || wholeDigits + fractionDigits > 19) return 0;
    if ((*s | 0x20) == 'e') return 0;
    if (out) {
        const uint64_t mantissa = whole * kPow10Int[fractionDigits] + fraction;
        if (!decimalToFloat(mantissa, -int(fractionDigits), negative, *out)) *out = convertText(start, s);
    }
    return size_t(s - start);
}

// Consumes one letter of "nan" / "infinity": the byte is taken even when it
// does not match.
bool eatLetter(Reader& r, char lower) {
    const int c = r.peek();
    if (c < 0) return false;
    r.advance();
    return (c | 0x20) == lower;
}

// "%f". Returns whether a number was converted; stores it when out is set.
// Plain decimals take the fast scan; everything else, and every number
// within kFastWindow bytes of the end of the input, follows the matching
// rules here one byte at a time.
bool scanFloat(Reader& r, float* out) {
    int c = r.skipSpace();
    if (c < 0) return false;
    if (r.ensure(kFastWindow)) {
        if (const size_t n = scanPlainDecimal(r.pos(), out)) {
            r.advance(n);
            return true;
        }
    }
    MarkScope scope(r);
    bool negative = false;
    bool sign = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        sign = true;
        r.advance();
        c = r.peek();
        if (c < 0) return false;
    }
    if (isLetter(c, 'n')) {
        r.advance();
        if (!eatLetter(r, 'a') || !eatLetter(r, 'n')) return false;
        if (out) *out = convertMarked(r);
        return true;
    }
    if (isLetter(c, 'i')) {
        r.advance();
        if (!eatLetter(r, 'n') || !eatLetter(r, 'f')) return false;
        if (isLetter(r.peek(), 'i')) {
            r.advance();
            for (char l : {'n', 'i', 't', 'y'})
                if (!eatLetter(r, l)) return false;
        }
        if (out) *out = convertMarked(r);
        return true;
    }

    bool hex = false;
    bool digit = false;
    bool dot = false;
    bool exponent = false;
    bool afterExponentChar = false;
    bool simple = true;
    uint64_t mantissa = 0;
    int significant = 0;
    int fractionDigits = 0;
    int exponentValue = 0;
    bool exponentNegative = false;
    if (c == '0') {
        r.advance();
        c = r.peek();
        if (isLetter(c, 'x')) {
            hex = true;
            r.advance();
            c = r.peek();
        } else {
            digit = true;
        }
    }
    const char exponentChar = hex ? 'p' : 'e';
    while (c >= 0) {
        bool nowExponentChar = false;
        if (isDigit(c)) {
            digit = true;
            if (exponent) {
                if (exponentValue < 100000) exponentValue = exponentValue * 10 + (c - '0');
            } else if (!hex) {
                if (mantissa == 0 && c == '0') {
                    if (dot) ++fractionDigits;
                } else if (significant < 19) {
                    mantissa = mantissa * 10 + uint64_t(c - '0');
                    ++significant;
                    if (dot) ++fractionDigits;
                } else {
                    simple = false;
                }
            }
        } else if (hex && !exponent && isHexDigit(c)) {
            digit = true;
        } else if (afterExponentChar && (c == '+' || c == '-')) {
            exponentNegative = c == '-';
        } else if (digit && !exponent && isLetter(c, exponentChar)) {
            exponent = dot = true;
            nowExponentChar = true;
        } else if (!dot && c == '.') {
            dot = true;
        } else {
            break;
        }
        afterExponentChar = nowExponentChar;
        r.advance();
        c = r.peek();
    }

    const size_t taken = size_t(r.pos() - r.marked()) - (sign ? 1 : 0);
    if (taken == 0 || (hex && taken == 2)) return false;
    if (!hex && !digit) return false;  // "." : strtof takes nothing
    if (!out) return true;
    if (!hex && simple &&
        decimalToFloat(mantissa, (exponentNegative ? -exponentValue : exponentValue) - fractionDigits,
                       negative, *out))
        return true;
    *out = convertMarked(r);
    return true;
}

// "%d": strtol of the digits, truncated to 32 bits.
bool scanInt(Reader& r, int32_t& out) {
    int c = r.skipSpace();
    if (c < 0) return false;
    if (r.ensure(kFastWindow)) {
        // Up to 16 digits cannot leave the 64-bit range.
        const unsigned char* s = r.pos();
        const bool negative = *s == '-';
        if (*s == '-' || *s == '+') ++s;
        uint64_t magnitude;
        unsigned n;
        if (digitRun(s, magnitude, n) && n > 0) {
            const auto value = static_cast<int64_t>(magnitude);
            out = static_cast<int32_t>(negative ? -value : value);
            r.advance(size_t(s + n - r.pos()));
            return true;
        }
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        r.advance();
        c = r.peek();
    }
    if (!isDigit(c)) return false;
    uint64_t magnitude = 0;
    bool overflow = false;
    do {
        if (magnitude >= 1000000000000000000u)
            overflow = true;
        else
            magnitude = magnitude * 10 + uint64_t(c - '0');
        r.advance();
        c = r.peek();
    } while (isDigit(c));
    constexpr uint64_t kLimit = uint64_t(1) << 63;
    int64_t value;
    if (negative)
        value = (overflow || magnitude >= kLimit) ? INT64_MIN : -int64_t(magnitude);
    else
        value = (overflow || magnitude >= kLimit) ? INT64_MAX : int64_t(magnitude);
    out = static_cast<int32_t>(value);
    return true;
}

bool matchSlash(Reader& r) {
    if (r.peek() != '/') return false;
    r.advance();
    return true;
}

// [SECTION] Records and passes ------------------------------------------------------

// "%f %f %f\n" and "%f %f\n": values not read stay as they are.
void scanFloats(Reader& r, float* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!scanFloat(r, values ? values + i : nullptr)) return;
    r.skipSpace();
}

// "%d/%d/%d %d/%d/%d %d/%d/%d\n": true when all nine numbers were read.
bool scanFace(Reader& r, FaceRecord& face) {
    for (auto& corner : face.corner)
        for (int j = 0; j < 3; ++j)
            if ((j > 0 && !matchSlash(r)) || !scanInt(r, corner[j])) return false;
    r.skipSpace();
    return true;
}

struct Counts {
    size_t positions = 0;
    size_t uvs = 0;
    size_t normals = 0;
    size_t faces = 0;
    // Positions are expected within the unseen start values (+-1e7), which
    // a coordinate beyond them does not replace.
    Box bounds = Box::unseen();

    bool anyEmpty() const { return positions == 0 || uvs == 0 || normals == 0 || faces == 0; }
    bool operator==(const Counts& o) const {
        return positions == o.positions && uvs == o.uvs && normals == o.normals && faces == o.faces;
    }
};

[[gnu::flatten]] void countPass(Reader& r, Counts& counts) {
    Keyword keyword;
    while (readToken(r, keyword)) {
        switch (keyword) {
            case Keyword::Position: {
                Box::Point p = {0, 0, 0};
                scanFloats(r, p.data(), 3);
                ++counts.positions;
                counts.bounds.widen(p);
                break;
            }
            case Keyword::TexCoord:
                scanFloats(r, nullptr, 2);
                ++counts.uvs;
                break;
            case Keyword::Normal:
                scanFloats(r, nullptr, 3);
                ++counts.normals;
                break;
            case Keyword::Face: {
                FaceRecord face;
                if (scanFace(r, face)) ++counts.faces;
                break;
            }
            case Keyword::None:
                skipRemainder(r);
                break;
        }
    }
}

// Centre and scale from the first pass's bounds.
struct Normalisation {
    float centre[3];
    float scale;

    explicit Normalisation(const Counts& c) {
        float extent[3];
        for (size_t i = 0; i < 3; ++i) {
            extent[i] = c.bounds.max[i] - c.bounds.min[i];
            centre[i] = c.bounds.max[i] - extent[i] * 0.5f;
        }
        const float largest = std::max(extent[0], std::max(extent[1], extent[2]));
        // Positions that all coincide have no extent to scale by.
        scale = largest > 0.0f ? 2.0f / largest : 1.0f;
    }
    Vec3f apply(const float p[3]) const {
        return {(p[0] - centre[0]) * scale, (p[1] - centre[1]) * scale, (p[2] - centre[2]) * scale};
    }
};

// Fills the arrays sized by the first pass; records beyond those sizes are
// read but not stored. Returns the counts this pass saw.
[[gnu::flatten]] Counts fillPass(Reader& r, const Normalisation& norm, MeshFileData& out) {
    Counts seen;
    Keyword keyword;
    while (readToken(r, keyword)) {
        switch (keyword) {
            case Keyword::Position: {
                float p[3] = {0, 0, 0};
                scanFloats(r, p, 3);
                if (seen.positions < out.positions.size()) out.positions[seen.positions] = norm.apply(p);
                ++seen.positions;
                break;
            }
            case Keyword::TexCoord: {
                float t[2] = {0, 0};
                scanFloats(r, t, 2);
                if (seen.uvs < out.uvs.size()) out.uvs[seen.uvs] = {t[0], t[1]};
                ++seen.uvs;
                break;
            }
            case Keyword::Normal: {
                float n[3] = {0, 0, 0};
                scanFloats(r, n, 3);
                if (seen.normals < out.normals.size()) out.normals[seen.normals] = {n[0], n[1], n[2]};
                ++seen.normals;
                break;
            }
            case Keyword::Face: {
                FaceRecord face;
                if (scanFace(r, face)) {
                    if (seen.faces < out.faces.size()) out.faces[seen.faces] = face;
                    ++seen.faces;
                }
                break;
            }
            case Keyword::None:
                skipRemainder(r);
                break;
        }
    }
    return seen;
}

void allocate(MeshFileData& out, const Counts& c) {
    out.positions.resize(c.positions);
    out.uvs.resize(c.uvs);
    out.normals.resize(c.normals);
    out.faces.resize(c.faces);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openMeshFile(const char* path) {
    if (!path) return nullptr;
    File f(std::fopen(path, "r"));
    // The reader does its own buffering in blocks.
    if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
    return f;
}

}  // namespace

// [SECTION] Entry points --------------------------------------------------------

MeshFileStatus parseMeshBuffer(const char* data, size_t size, MeshFileData& out) noexcept {
    out = MeshFileData{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    try {
        Counts counts;
        Reader first(bytes, size);
        countPass(first, counts);
        if (counts.anyEmpty()) return MeshFileStatus::Empty;
        allocate(out, counts);
        Reader second(bytes, size);
        fillPass(second, Normalisation(counts), out);
        return MeshFileStatus::Ok;
    } catch (...) {
        out = MeshFileData{};
        return MeshFileStatus::OutOfMemory;
    }
}

MeshFileStatus readMeshFile(const char* path, MeshFileData& out, size_t blockSize) noexcept {
    out = MeshFileData{};
    try {
        Counts counts;
        {
            File file = openMeshFile(path);
            if (!file) {
                VX_WARNING();
                return MeshFileStatus::CannotOpen;
            }
            Reader reader(file.get(), blockSize);
            countPass(reader, counts);
            if (reader.failed()) {
                VX_WARNING();
                return MeshFileStatus::ReadError;
            }
        }
        if (counts.anyEmpty()) return MeshFileStatus::Empty;
        allocate(out, counts);

        File file = openMeshFile(path);
        if (!file) {
            out = MeshFileData{};
            VX_WARNING();
            return MeshFileStatus::CannotOpen;
        }
        Reader reader(file.get(), blockSize);
        const Counts seen = fillPass(reader, Normalisation(counts), out);
        if (reader.failed()) {
            out = MeshFileData{};
            VX_WARNING();
            return MeshFileStatus::ReadError;
        }
        if (!(seen == counts)) {
            // The file changed between the passes.
            out = MeshFileData{};
            VX_WARNING();
            return MeshFileStatus::Changed;
        }
        return MeshFileStatus::Ok;
    } catch (...) {
        out = MeshFileData{};
        VX_ERROR();
        return MeshFileStatus::OutOfMemory;
    }
}

}  // namespace vx

// [SECTION] Export ------------------------------------------------------------------

using namespace vx;

// The instance is looked up only after the file has been read: an unreadable
// file is reported as such whatever the handle.
extern "C" VX3D_API int32_t vx3dLoad3DModel(LibraryInstance* instance, const char* path) {
    MeshFileData mesh;
    if (readMeshFile(path, mesh) != MeshFileStatus::Ok) return 0;
    return VX_GUARDED(instance, 0,
                      [&](LibraryInstance& inst) { return addSingleMeshModel(inst, mesh.input()); });
}
