// fallback.cpp: the faces of one text build and the library's table of
// fallback positions (documented in fallback.h).
#include "text/fallback.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "log.h"
#include "text/glyphpolygons.h"
#include "zel/zelfonts.h"
#include "zel/zelwide.h"

namespace {
constexpr const char* kLogSource = "src\\model";

// Bounds on the table kept across builds: designations, and characters
// per designation. Past them it starts afresh (it is only a cache).
constexpr size_t kMaxKnownFonts = 64;
constexpr size_t kMaxKnownCharacters = size_t{1} << 16;
// Characters named on the debug channel per warning.
constexpr size_t kMaxNamedMissing = 64;

constexpr int32_t kNoFace = 0;
// The host reads designations up to this many units (zelfonts.h).
constexpr size_t kMaxDesignationUnits = 1024;

// What the library knows of one designation's fallback list.
struct KnownFont {
    std::unordered_map<char32_t, int32_t> positions;  // character -> position, or kNoFace
    std::unordered_set<int32_t> unusable;             // positions whose face gives no outlines
};

// Used on the library's one thread, like every export.
std::unordered_map<std::u16string, KnownFont>& knownFonts() {
    static std::unordered_map<std::u16string, KnownFont> table;
    return table;
}

KnownFont& known(const std::u16string& font) {
    auto& table = knownFonts();
    if (auto it = table.find(font); it != table.end()) {
        if (it->second.positions.size() >= kMaxKnownCharacters) it->second = KnownFont{};
        return it->second;
    }
    if (table.size() >= kMaxKnownFonts) table.clear();
    return table[font];
}

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c < 0xE000;
}

}  // namespace

namespace vx {

FaceSet::FaceSet(FT_Face chosen, double scale, const char16_t* font, float size) : size_(size) {
    faces_.push_back({chosen, scale});
    if (font) font_.assign(font, xcsnlen(font, kMaxDesignationUnits));
}

FaceSet::~FaceSet() {
    for (size_t slot = 1; slot < faces_.size(); ++slot) ftspReleaseFace(faces_[slot].face);
}

size_t FaceSet::slotFor(char32_t c) {
    if (faces_.size() == 1 && font_.empty()) return 0;
    if (has(0, c)) return 0;
    return fallbackSlot(c);
}

size_t FaceSet::fallbackSlot(char32_t c) {
    // A UTF-16 unit of a surrogate pair is no character: as before, glyph 0.
    if (font_.empty() || isSurrogate(c)) return 0;
    KnownFont& font = known(font_);
    int32_t position = kNoFace;
    if (auto it = font.positions.find(c); it != font.positions.end()) {
        position = it->second;
    } else {
        // The first face in the list with the character whose face is usable.
        position = ftspFindFallbackFace(font_.c_str(), uint32_t(c), 0);
        while (position > 0 && font.unusable.count(position) != 0)
            position = ftspFindFallbackFace(font_.c_str(), uint32_t(c), position);
        if (position < 0) position = kNoFace;
        font.positions.emplace(c, position);
    }
    size_t slot = position > 0 ? slotAt(position) : 0;
    while (slot == 0 && position > 0) {
        // The face at that position cannot be used: never again, and the
        // character moves on to the next face that has it.
        known(font_).unusable.insert(position);
        position = ftspFindFallbackFace(font_.c_str(), uint32_t(c), position);
        if (position < 0) position = kNoFace;
        known(font_).positions[c] = position;
        slot = position > 0 ? slotAt(position) : 0;
    }
    if (slot == 0 || !has(slot, c)) {
        missing_.push_back(c);
        return 0;
    }
    return slot;
}

// The slot of the face at a list position, lent and sized on first use;
// 0 when it cannot be used (or the build has lent kMaxFaces already).
size_t FaceSet::slotAt(int32_t position) {
    for (size_t k = 0; k < positions_.size(); ++k)
        if (positions_[k] == position) return faces_[k + 1].face ? k + 1 : 0;
    if (positions_.size() >= kMaxFaces) return 0;
    FT_Face face = nullptr;
    if (ftspObtainFallbackFace(font_.c_str(), position, &face) != 0) face = nullptr;
    double scale = 0;
    if (face && (!FT_IS_SCALABLE(face) || setGlyphCharSize(face) != 0)) {
        ftspReleaseFace(face);
        face = nullptr;
    }
    if (face) {
        // The capital-M rule: its own M, else the chosen face's em.
        scale = faces_[0].scale;
        if (FT_Get_Char_Index(face, kReferenceGlyphCode) != 0 && loadGlyph(face, kReferenceGlyphCode) == 0) {
            const double mHeight = glyphMetrics(*face->glyph).height;
            if (mHeight > 0 && std::isfinite(mHeight)) scale = double(size_) / mHeight;
        }
    }
    positions_.push_back(position);
    faces_.push_back({face, scale});
    if (!face) {
        // Kept as an empty slot so that the build asks once; never handed out.
        return 0;
    }
    return faces_.size() - 1;
}

void FaceSet::reportMissing() {
    if (missing_.empty() || reported_) return;
    reported_ = true;
    VX_WARNING();
    std::string named;
    std::unordered_set<char32_t> seen;
    for (char32_t c : missing_) {
        if (!seen.insert(c).second) continue;
        if (seen.size() > kMaxNamedMissing) {
            named += " ...";
            break;
        }
        char code[16];
        std::snprintf(code, sizeof code, " U+%04" PRIX32, uint32_t(c));
        named += code;
    }
    debugLog("no installed face has these characters (drawn as the font's box):%s", named.c_str());
}

}  // namespace vx
