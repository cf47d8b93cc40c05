// fallback.h: the faces of one text build: the chosen face and, for the
// characters it lacks, faces from the host's fallback list (zelfonts.h).
//
// A character the chosen face maps to a glyph comes from it. Any other
// character comes from the first face of the designation's fallback list
// that has it and gives an outline for it; a character no installed face
// has stays with the chosen face (its glyph 0, the box) and is named in one
// warning per build. Each fallback face is set to the nominal size and
// scaled by the capital-M rule of the chosen face (size / the height of its
// own M; a face without an M takes the chosen face's scale, so its em
// matches), on the same baseline.
//
// Which list position has a character is kept across builds, per
// designation, in a table of the library's own: once a title has been
// built no character asks the host again, and the fonts are sorted (by the
// host) once per designation. The table is the library's: like every
// export it is used on the library's one thread. The faces themselves are
// lent per build and given back when the FaceSet goes.
//
// Glyphs of a build are named by glyph ids: the face slot (0 the chosen
// face, then the fallback faces in the order the build met them) in the
// bits above kSlotShift and the glyph index in the face below, so the
// chosen face's ids are its glyph indices.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class FaceSet {
  public:
    static constexpr unsigned kSlotShift = 16;
    static constexpr FT_UInt kIndexMask = (FT_UInt{1} << kSlotShift) - 1;
    // Fallback faces one build may lend (further characters stay boxes).
    static constexpr size_t kMaxFaces = 256;

    struct Face {
        FT_Face face = nullptr;
        double scale = 0;  // outline units to model units
    };

    // Only the chosen face: no character falls back.
    FaceSet(FT_Face chosen, double scale) { faces_.push_back({chosen, scale}); }
    // The chosen face of designation `font` (lent by the caller, which keeps
    // it) with the fallback faces its characters need; `size` is the height
    // of a capital M in model units.
    FaceSet(FT_Face chosen, double scale, const char16_t* font, float size);
    ~FaceSet();
    FaceSet(const FaceSet&) = delete;
    FaceSet& operator=(const FaceSet&) = delete;

    size_t size() const { return faces_.size(); }
    const Face& operator[](size_t slot) const { return faces_[slot]; }

    static FT_UInt glyphId(size_t slot, FT_UInt index) { return FT_UInt(slot << kSlotShift) | index; }
    size_t slotOf(FT_UInt id) const { return faces_.size() == 1 ? 0 : id >> kSlotShift; }
    FT_UInt indexOf(FT_UInt id) const { return faces_.size() == 1 ? id : id & kIndexMask; }

    // The slot of the face character c comes from (0 for the chosen face).
    size_t slotFor(char32_t c);
    // Whether the face in `slot` maps c to a glyph.
    bool has(size_t slot, char32_t c) const { return FT_Get_Char_Index(faces_[slot].face, FT_ULong(c)) != 0; }
    // The glyph id of character c.
    FT_UInt glyphFor(char32_t c) {
        const size_t slot = slotFor(c);
        return glyphId(slot, FT_Get_Char_Index(faces_[slot].face, FT_ULong(c)));
    }

    // One warning (and the characters on the debug channel) when some
    // character had no face; at most once per build.
    void reportMissing();

  private:
    size_t slotAt(int32_t position);
    size_t fallbackSlot(char32_t c);

    std::vector<Face> faces_;
    std::vector<int32_t> positions_;  // list position of each fallback slot (index slot - 1)
    std::vector<char32_t> missing_;   // characters no face has, in the order met
    std::u16string font_;             // the designation; empty: no fallback
    float size_ = 0;
    bool reported_ = false;
};

}  // namespace vx
