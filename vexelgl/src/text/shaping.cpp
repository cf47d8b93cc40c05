// shaping.cpp: lines typeset by HarfBuzz and FriBidi (documented in
// shaping.h).
#include "text/shaping.h"

#include <hb-ft.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "log.h"
#include "text/glyphpolygons.h"

namespace {
constexpr const char* kLogSource = "src\\model";

constexpr uint32_t kReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

// Characters every script uses (spaces, digits, punctuation, combining
// marks, unassigned codes) take the script of their neighbours.
bool sharedByScripts(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

}  // namespace

namespace vx {

// Advances of the glyphs the builders load: the cache's (muted: a glyph
// that fails is reported by the layout). Nothing may leave the callback
// into HarfBuzz: running out of memory is noted and fails the line.
void Shaper::cachedAdvances(hb_font_t*, void* fontData, unsigned count, const hb_codepoint_t* glyphs,
                            unsigned glyphStride, hb_position_t* advances, unsigned advanceStride, void*) {
    auto& from = *static_cast<SlotFont*>(fontData);
    Shaper& self = *from.shaper;
    const MutedReports quiet;
    for (unsigned i = 0; i < count; ++i) {
        const GlyphCache::Glyph* g = nullptr;
        try {
            g = self.glyphs_.loadIndex(FaceSet::glyphId(from.slot, *glyphs));
        } catch (...) {
            self.callbackFailed_ = true;
        }
        // horiAdvance is a whole number of 1/64 in outline units.
        *advances = g ? hb_position_t(std::lround(g->metrics.horiAdvance / kOutlineUnit)) : 0;
        glyphs = reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(glyphs) + glyphStride);
        advances = reinterpret_cast<hb_position_t*>(reinterpret_cast<char*>(advances) + advanceStride);
    }
}

// HarfBuzz reads a face through FreeType without owning it (no destroy
// callback): the shaper is destroyed before the faces are given back. Its
// FreeType integration would load (and hint) a glyph for every advance it
// asks for; a font of its own on top takes them from the cache instead,
// which loads each glyph once as the builders do: advances equal
// FreeType's for the builders' load flags, so a text the font has no rules
// for is placed exactly as without shaping.
Shaper::SlotFont::~SlotFont() {
    hb_font_destroy(font);
    hb_font_destroy(ftFont);
}

Shaper::Shaper(GlyphCache& glyphs)
    : glyphs_(glyphs), advances_(hb_font_funcs_create()), buffer_(hb_buffer_create()) {
    hb_font_funcs_set_glyph_h_advances_func(advances_, cachedAdvances, nullptr, nullptr);
    hb_font_funcs_make_immutable(advances_);
}

Shaper::~Shaper() {
    hb_buffer_destroy(buffer_);
    fonts_.clear();
    hb_font_funcs_destroy(advances_);
}

Shaper::SlotFont* Shaper::fontFor(size_t slot) {
    if (slot < fonts_.size() && fonts_[slot]) return fonts_[slot].get();
    if (slot >= fonts_.size()) fonts_.resize(slot + 1);
    auto made = std::make_unique<SlotFont>();
    made->shaper = this;
    made->slot = slot;
    made->ftFont = hb_ft_font_create(glyphs_.faces()[slot].face, nullptr);
    made->font = hb_font_create_sub_font(made->ftFont);
    if (made->ftFont == hb_font_get_empty() || made->font == hb_font_get_empty()) return nullptr;
    hb_ft_font_set_load_flags(made->ftFont, kGlyphLoadFlags);
    hb_font_set_funcs(made->font, advances_, made.get(), nullptr);
    fonts_[slot] = std::move(made);
    return fonts_[slot].get();
}

bool Shaper::shape(std::u16string_view line, std::vector<ShapedGlyph>& out) {
    out.clear();
    if (advances_ == hb_font_funcs_get_empty() || !hb_buffer_allocation_successful(buffer_) || !fontFor(0))
        return VX_FAIL(false);
    chars_.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t u = line[i];
        if (isHighSurrogate(u) && i + 1 < line.size() && isLowSurrogate(line[i + 1])) {
            chars_.push_back(0x10000u + (uint32_t(u - 0xD800) << 10) + uint32_t(line[i + 1] - 0xDC00));
            ++i;
        } else {
            chars_.push_back(isHighSurrogate(u) || isLowSurrogate(u) ? kReplacementCharacter : u);
        }
    }
    if (chars_.empty()) return true;
    if (chars_.size() > size_t(std::numeric_limits<FriBidiStrIndex>::max())) return VX_FAIL(false);

    // Embedding levels of the paragraph, with trailing white space at its
    // own level (fribidi_reorder_line does that part of the algorithm; it
    // reorders nothing without a string or map to reorder).
    const auto n = FriBidiStrIndex(chars_.size());
    types_.resize(chars_.size());
    brackets_.resize(chars_.size());
    levels_.resize(chars_.size());
    fribidi_get_bidi_types(chars_.data(), n, types_.data());
    fribidi_get_bracket_types(chars_.data(), n, types_.data(), brackets_.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types_.data(), brackets_.data(), n, &direction, levels_.data()) ==
        0)
        return VX_FAIL(false);
    if (fribidi_reorder_line(0, types_.data(), n, 0, direction, levels_.data(), nullptr, nullptr) == 0)
        return VX_FAIL(false);

    splitRuns();
    const bool shaped = shapeRuns(out);
    glyphs_.slotChanged();
    if (!shaped) {
        out.clear();
        return VX_FAIL(false);
    }
    return true;
}

void Shaper::splitRuns() {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const size_t n = chars_.size();
    scripts_.assign(n, HB_SCRIPT_INVALID);
    hb_script_t previous = HB_SCRIPT_INVALID;
    size_t unresolved = 0;  // leading characters without a script of their own
    for (size_t i = 0; i < n; ++i) {
        const hb_script_t s = hb_unicode_script(unicode, chars_[i]);
        if (!sharedByScripts(s)) {
            if (previous == HB_SCRIPT_INVALID) std::fill_n(scripts_.begin(), unresolved, s);
            previous = s;
        } else if (previous == HB_SCRIPT_INVALID) {
            ++unresolved;
        }
        scripts_[i] = previous;
    }
    if (previous == HB_SCRIPT_INVALID) std::fill(scripts_.begin(), scripts_.end(), HB_SCRIPT_COMMON);
    chooseFaces();

    runs_.clear();
    for (size_t i = 0; i < n; ++i) {
        if (!runs_.empty() && runs_.back().level == levels_[i] && runs_.back().script == scripts_[i] &&
            runs_.back().slot == slots_[i])
            ++runs_.back().length;
        else
            runs_.push_back({i, 1, levels_[i], scripts_[i], slots_[i]});
    }

    // Visual order: from the highest level down to the lowest odd one,
    // every sequence of runs at that level or above is reversed. Within a
    // run HarfBuzz already gives the glyphs left to right.
    visual_.resize(runs_.size());
    for (size_t k = 0; k < runs_.size(); ++k) visual_[k] = k;
    FriBidiLevel highest = runs_[0].level, lowest = runs_[0].level;
    for (const Run& r : runs_) {
        highest = std::max(highest, r.level);
        lowest = std::min(lowest, r.level);
    }
    const int lowestOdd = lowest % 2 == 1 ? lowest : lowest + 1;
    for (int level = highest; level >= lowestOdd; --level) {
        for (size_t k = 0; k < visual_.size();) {
            if (runs_[visual_[k]].level < level) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < visual_.size() && runs_[visual_[end]].level >= level) ++end;
            std::reverse(visual_.begin() + ptrdiff_t(k), visual_.begin() + ptrdiff_t(end));
            k = end;
        }
    }
}

// The face of every character: its own, but a character common to all
// scripts takes the face of the script's character before it (or, at the
// start, after it) when that face has it.
void Shaper::chooseFaces() {
    FaceSet& faces = glyphs_.faces();
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const size_t n = chars_.size();
    slots_.assign(n, 0);
    std::vector<bool> shared(n);
    for (size_t i = 0; i < n; ++i) {
        shared[i] = sharedByScripts(hb_unicode_script(unicode, chars_[i]));
        if (!shared[i]) slots_[i] = faces.slotFor(chars_[i]);
    }
    constexpr size_t kNone = ~size_t{0};
    size_t anchor = kNone;  // the slot of the last character with a script
    for (size_t i = 0; i < n && anchor == kNone; ++i)
        if (!shared[i]) anchor = slots_[i];
    for (size_t i = 0; i < n; ++i) {
        if (!shared[i]) {
            anchor = slots_[i];
            continue;
        }
        slots_[i] = anchor != kNone && anchor != 0 && faces.has(anchor, chars_[i]) ? anchor
                                                                                   : faces.slotFor(chars_[i]);
    }
}

bool Shaper::shapeRuns(std::vector<ShapedGlyph>& out) {
    const FaceSet& faces = glyphs_.faces();
    // The pen in the chosen face's 26.6 units; whole numbers (exact) while
    // every run is of the chosen face.
    double pen = 0;
    for (size_t k : visual_) {
        const Run& run = runs_[k];
        SlotFont* font = fontFor(run.slot);
        if (!font) return false;
        const double ratio = run.slot == 0 ? 1.0 : faces[run.slot].scale / faces[0].scale;
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_codepoints(buffer_, chars_.data(), int(chars_.size()), unsigned(run.start),
                                 int(run.length));
        hb_buffer_set_direction(buffer_, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer_, run.script);
        callbackFailed_ = false;
        hb_shape(font->font, buffer_, nullptr, 0);
        if (!hb_buffer_allocation_successful(buffer_) || callbackFailed_) return false;
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
        for (unsigned g = 0; g < count; ++g) {
            out.push_back({FaceSet::glyphId(run.slot, info[g].codepoint),
                           FT_Pos(std::lround(pen + pos[g].x_offset * ratio)),
                           FT_Pos(std::lround(pos[g].y_offset * ratio))});
            pen += pos[g].x_advance * ratio;
        }
    }
    return true;
}

}  // namespace vx
