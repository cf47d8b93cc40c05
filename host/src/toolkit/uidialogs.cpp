// uidialogs.cpp: the requester boxes of zelask.h: the frame every requester
// shares (title, OK and Cancel), the message box, the text editor of titles
// and the font chooser.
//
// [SECTION] The box
// [SECTION] Message
// [SECTION] Text
// [SECTION] Font
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "uitoolkit.h"

namespace zel::ui {

namespace {
// Stands for a line break inside stored text: TextDialog keeps this one unit where a new line
// starts, and wrap breaks at it as it does at '\n'. The value lies in Unicode's private use area,
// so no standard character takes it.
constexpr char16_t kLineBreak = 0xE00E;

// Folds byte by byte, which in the C locale changes ASCII letters only and leaves UTF-8 sequences
// whole. The cast matters because std::tolower is undefined for negative char values.
std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The box
//-----------------------------------------------------------------------------

Rect BoxDialog::place(int screenW, int screenH, int w, int h) {
    // Works from the outside in: the box is cut to the screen less 8 pixels and centred, the
    // buttons hang from its bottom right corner, and body_ is what remains under the title. At
    // scale 1 with a 16 pixel font, 600 x 400 on a 1280 x 720 screen gives rect {340, 160, 600,
    // 400}, OK at (818, 520), Cancel at (696, 520) and body {352, 200, 576, 308}.
    Toolkit* tk = toolkit();
    scale_ = tk ? tk->scale : 1.0;
    const int fontH = tk ? tk->fontHeight : 16;
    w = std::min(w, screenW - 8);
    h = std::min(h, screenH - 8);
    rect = {(screenW - w) / 2, (screenH - h) / 2, w, h};
    const int pad = int(12 * scale_), buttonH = fontH + int(12 * scale_), buttonW = int(110 * scale_);
    ok_ = {rect.right() - pad - buttonW, rect.bottom() - pad - buttonH, buttonW, buttonH};
    // Without a Cancel button the rectangle stays empty, which drawFrame takes as nothing to draw.
    cancel_ = cancellable_ ? Rect{ok_.x - pad - buttonW, ok_.y, buttonW, buttonH} : Rect{};
    const int titleH = fontH + 2 * pad;
    body_ = {rect.x + pad, rect.y + titleH, rect.w - 2 * pad, ok_.y - pad - rect.y - titleH};
    return body_;
}

// Subclasses call this first in draw, since it paints over the whole box. It leaves the toolkit's
// normal font size set, and the bodies of the message box and the font chooser are drawn with that
// font.
void BoxDialog::drawFrame(cairo_t* cr) {
    Toolkit* tk = toolkit();
    const Style& s = style();
    // The plain rectangle comes first so that the corners outside the rounded outline are covered
    // too.
    cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
    cairo_set_source_rgb(cr, s.bg[0], s.bg[1], s.bg[2]);
    cairo_fill(cr);
    roundedRect(cr, rect.x + 0.5, rect.y + 0.5, rect.w - 1, rect.h - 1, 8 * scale_);
    setColour(cr, s.panel);
    // The path is preserved because the stroke below outlines the same shape.
    cairo_fill_preserve(cr);
    setColour(cr, s.accent);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    useFont(*tk, cr, tk->fontSize * 1.1);
    setColour(cr, s.highlight);
    const int pad = int(12 * scale_);
    drawText(cr, utf8(title_), rect.x + pad, rect.y + pad / 2, tk->fontHeight + pad);
    useFont(*tk, cr, tk->fontSize);
    auto button = [&](const Rect& r, const char* text, bool pressed) {
        if (r.empty()) return;
        drawButtonFace(cr, r, pressed, false, false);
        setColour(cr, s.text);
        drawText(cr, text, r.x + (r.w - textWidth(cr, text)) / 2, r.y, r.h);
    };
    button(ok_, "OK", pressed_ == 1);
    button(cancel_, "Cancel", pressed_ == 2);
}

// Only arms a button: 1 is OK, 2 is Cancel, 0 neither. The action waits for pointerUp, so a press
// can be dropped by sliding off the button.
void BoxDialog::pointerDown(int x, int y) {
    pressed_ = ok_.contains(x, y) ? 1 : cancel_.contains(x, y) ? 2 : 0;
    if (pressed_) invalidate();
}

// Acts only when the release is over the button that was pressed. pressed_ is cleared beforehand,
// so the button is redrawn as released whether or not it acts.
void BoxDialog::pointerUp(int x, int y) {
    const int was = pressed_;
    pressed_ = 0;
    if (was) invalidate();
    if (was == 1 && ok_.contains(x, y)) accept();
    if (was == 2 && cancel_.contains(x, y)) cancel();
}

// Escape calls cancel even in a box without a Cancel button, so MessageDialog overrides cancel to
// close the box.
void BoxDialog::key(uint16_t code, bool) {
    if (code == UI_KEY_ESCAPE) cancel();
    if (code == UI_KEY_RETURN) accept();
}

// Runs one scripted command, already split into words; w must hold at least one, as w[0] is read
// unchecked. A command other than a bare "ok" or "cancel" goes to the subclass's scriptAnswer. In
// the failing returns the comma expression sets why and then yields false.
bool BoxDialog::script(const std::vector<std::string>& w, std::string& why) {
    if (w[0] == "ok" && w.size() == 1) {
        accept();
        return true;
    }
    if (w[0] == "cancel" && w.size() == 1) {
        if (!cancellable_) return (why = "a message has no cancel: use ok", false);
        cancel();
        return true;
    }
    return scriptAnswer(w, why);
}

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Message
//-----------------------------------------------------------------------------

// Words of text broken into lines no wider than width.
std::vector<std::string> wrap(cairo_t* cr, const std::u16string& text, double width) {
    // Greedy wrapping, measured in the font currently set on cr, so the caller must select it
    // first. Runs of spaces shrink to one, and a word wider than width is kept whole on a line of
    // its own.
    std::vector<std::string> lines;
    std::string line, word;
    auto flushWord = [&] {
        if (word.empty()) return;
        const std::string tried = line.empty() ? word : line + " " + word;
        // An empty line takes its first word whatever its width; otherwise an overlong word would
        // push an empty line ahead of itself.
        if (!line.empty() && textWidth(cr, tried) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = tried;
        }
        word.clear();
    };
    for (char16_t c : text) {
        if (c == u' ' || c == u'\n' || c == kLineBreak) {
            flushWord();
            if (c != u' ') {
                // The line is pushed even when empty, so two breaks in a row show as a blank line.
                // A break at the very end adds none, because the last line is kept only if it
                // holds text.
                lines.push_back(line);
                line.clear();
            }
        } else {
            word += utf8(std::u16string(1, c));
        }
    }
    flushWord();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Has only an OK button. Lines are wrapped in layout and merely painted in draw, so layout must
// have run before the first draw.
class MessageDialog : public BoxDialog {
  public:
    MessageDialog(std::u16string title, std::u16string text)
        : BoxDialog(std::move(title), false), text_(std::move(text)) {}
    void layout(int w, int h) override {
        Toolkit* tk = toolkit();
        const int width = int(std::min(560.0 * tk->scale, w * 0.8));
        // Layout is given no drawing context, so a temporary one on the toolkit's surface does the
        // measuring. It uses the font size drawFrame leaves behind, so the measured widths match
        // the drawn ones.
        cairo_t* cr = cairo_create(tk->surface);
        useFont(*tk, cr, tk->fontSize);
        // The 24 is the padding of 12 that place puts on both sides of the body.
        lines_ = wrap(cr, text_, width - 24 * tk->scale);
        cairo_destroy(cr);
        const int lineH = tk->fontHeight + int(4 * tk->scale);
        // Title, buttons and padding take two font heights plus 60 scaled pixels in place; the 70
        // leaves 10 spare. Three lines at scale 1 with a 16 pixel font ask for 60 + 32 + 70 = 162,
        // giving a body of 70 for 60 pixels of text.
        place(w, h, width, int(lines_.size()) * lineH + 2 * tk->fontHeight + int(70 * tk->scale));
    }
    void draw(cairo_t* cr) override {
        Toolkit* tk = toolkit();
        drawFrame(cr);
        setColour(cr, style().text);
        const int lineH = tk->fontHeight + int(4 * tk->scale);
        for (size_t i = 0; i < lines_.size(); ++i)
            drawText(cr, lines_[i], body_.x, body_.y + int(i) * lineH, lineH);
    }
    void cancel() override { done = true; }

  private:
    std::u16string text_;
    std::vector<std::string> lines_;
};

//-----------------------------------------------------------------------------
// [SECTION] Text
//-----------------------------------------------------------------------------

class TextDialog : public BoxDialog {
  public:
    // Takes over the reference to face, which may be null, and releases it in the destructor. The
    // caret starts behind the last character.
    TextDialog(std::u16string text, size_t maxChars, cairo_font_face_t* face)
        : BoxDialog(u"Title text"),
          text_(std::move(text)),
          max_(maxChars),
          face_(face),
          caret_(text_.size()) {}
    ~TextDialog() override {
        if (face_) cairo_font_face_destroy(face_);
    }
    void layout(int w, int h) override {
        Toolkit* tk = toolkit();
        place(w, h, int(std::min(760.0 * tk->scale, w * 0.9)), int(std::min(420.0 * tk->scale, h * 0.8)));
    }
    void draw(cairo_t* cr) override {
        Toolkit* tk = toolkit();
        const Style& s = style();
        drawFrame(cr);
        const int hintH = tk->fontHeight + int(6 * tk->scale);
        const Rect field{body_.x, body_.y, body_.w, body_.h - hintH};
        drawFieldBox(cr, field, s.accent);
        setColour(cr, s.dim);
        useFont(*tk, cr, tk->fontSize * 0.9);
        drawText(cr,
                 "Return starts a new line; Ctrl+Return or OK keeps the text. " +
                     std::to_string(text_.size()) + " of " + std::to_string(max_) + " characters.",
                 body_.x, field.bottom(), hintH);
        // the lines, in the title's font, the caret's line kept in view
        const double size = 30 * tk->scale;
        // From here on the title's font is current; the caret position further down is measured in
        // it too.
        useFont(*tk, cr, size, face_);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        const double lineH = fe.height;
        // Starts with one line, so empty text still has a place for the caret. The loop runs one
        // step past the last unit to find a caret at the end: for "ab", a break and "c" with
        // caret_ 4, it gives caretLine 1 and caretCol 1.
        std::vector<std::u16string> lines(1);
        size_t caretLine = 0, caretCol = 0;
        for (size_t i = 0; i <= text_.size(); ++i) {
            if (i == caret_) caretLine = lines.size() - 1, caretCol = lines.back().size();
            if (i == text_.size()) break;
            if (text_[i] == kLineBreak)
                lines.emplace_back();
            else
                lines.back() += text_[i];
        }
        const int visible = std::max(1, int((field.h - 8) / lineH));
        const size_t first = caretLine + 1 > size_t(visible) ? caretLine + 1 - size_t(visible) : 0;
        cairo_save(cr);
        // The clip cuts off lines wider than the field, which are neither wrapped nor scrolled
        // sideways.
        cairo_rectangle(cr, field.x + 2, field.y + 2, field.w - 4, field.h - 4);
        cairo_clip(cr);
        setColour(cr, s.text);
        const double x0 = field.x + 8 * tk->scale;
        for (size_t i = first; i < lines.size() && i < first + size_t(visible); ++i) {
            const double top = field.y + 4 + double(i - first) * lineH;
            const std::string u = utf8(lines[i]);
            // cairo places text by its baseline, hence the ascent added to the line's top.
            cairo_move_to(cr, x0, top + fe.ascent);
            cairo_show_text(cr, u.c_str());
            if (i == caretLine) {
                const double cx = x0 + textWidth(cr, utf8(lines[i].substr(0, caretCol)));
                cairo_rectangle(cr, cx, top + 2, std::max(2.0, 2 * tk->scale), lineH - 4);
                setColour(cr, s.highlight);
                cairo_fill(cr);
                setColour(cr, s.text);
            }
        }
        cairo_restore(cr);
    }
    // Replaces the box's key handling, because a plain Return must add a line here and only
    // Ctrl+Return accepts. Cases that break out of the switch share the redraw at the end; the
    // others return, insert having asked for its own.
    void key(uint16_t code, bool control) override {
        switch (code) {
            case UI_KEY_RETURN:
                if (control) {
                    accept();
                } else {
                    insert(std::u16string(1, kLineBreak));
                }
                return;
            case UI_KEY_ESCAPE:
                cancel();
                return;
            case kKeyBackspace:
                // The caret steps back first, so the erased unit is the one that stood before it.
                if (caret_ > 0) text_.erase(--caret_, 1);
                break;
            case kKeyDelete:
                if (caret_ < text_.size()) text_.erase(caret_, 1);
                break;
            case kKeyLeft:
                if (caret_ > 0) --caret_;
                break;
            case kKeyRight:
                if (caret_ < text_.size()) ++caret_;
                break;
            // Home and End stop at the nearest line break, so they move within the caret's line,
            // not the whole text.
            case kKeyHome:
                while (caret_ > 0 && text_[caret_ - 1] != kLineBreak) --caret_;
                break;
            case kKeyEnd:
                while (caret_ < text_.size() && text_[caret_] != kLineBreak) ++caret_;
                break;
            default:
                return;
        }
        invalidate();
    }
    void text(const std::u16string& typed) override { insert(typed); }
    const std::u16string& value() const { return text_; }

  protected:
    // "answer" replaces the whole text and closes the box, and is refused when too long. "type"
    // inserts at the caret like real typing, leaves the box open and drops what does not fit.
    bool scriptAnswer(const std::vector<std::string>& w, std::string& why) override {
        if ((w[0] != "answer" && w[0] != "type") || w.size() != 2)
            return (why = "the text requester takes answer TEXT, type TEXT, ok or cancel", false);
        std::u16string t;
        // Line ends are converted before the length check and before insert, so both see the text
        // in its stored form.
        for (char16_t c : utf16(w[1])) t += c == u'\n' ? kLineBreak : c;
        if (w[0] == "answer") {
            if (t.size() > max_)
                return (why = "the text has more than " + std::to_string(max_) + " characters", false);
            text_ = t;
            caret_ = text_.size();
            accept();
        } else {
            insert(t);
        }
        return true;
    }

  private:
    // Inserts at the caret and stops silently once the text holds max_ units. With max_ 5, text
    // "abc" and the caret at 1, typing "XYZ" gives "aXYbc" and leaves the caret at 3.
    void insert(const std::u16string& t) {
        for (char16_t c : t) {
            if (text_.size() >= max_) break;
            if (c < 0x20 && c != 0) continue;
            text_.insert(caret_++, 1, c == u'\n' ? kLineBreak : c);
        }
        invalidate();
    }
    std::u16string text_;
    size_t max_;
    cairo_font_face_t* face_;
    // Index of the unit behind the caret, from 0 to text_.size(). It must stay declared after
    // text_, since members are initialised in declaration order and the constructor reads the size
    // of text_.
    size_t caret_;
};

//-----------------------------------------------------------------------------
// [SECTION] Font
//-----------------------------------------------------------------------------

// Families of the installed outline fonts, sorted, "Standard" first.
std::vector<std::string> fontFamilies() {
    // The comparison ignores case, so the set both sorts the list and merges names that differ
    // only in case.
    std::set<std::string, bool (*)(const std::string&, const std::string&)> names(
        [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
    FcPattern* pattern = FcPatternCreate();
    // The outline property must be requested along with the family: fontconfig returns only the
    // listed properties, and the check in the loop skips a font without it.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcBool outline = FcFalse;
        FcChar8* family = nullptr;
        if (FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
        // The family string belongs to the font set, so it is copied into names before the set is
        // destroyed.
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            names.insert(reinterpret_cast<const char*>(family));
    }
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // "Standard" is there even when fontconfig yields nothing, so the list is never empty. An
    // installed family of that name is left out below to avoid a second entry.
    std::vector<std::string> out{"Standard"};
    for (const std::string& n : names)
        if (lowered(n) != "standard") out.push_back(n);
    return out;
}

class FontDialog : public BoxDialog {
  public:
    // Selects the current family regardless of case; one that is not in the list leaves entry 0,
    // "Standard", selected. The sample is loaded last because it depends on the selection.
    FontDialog(const std::u16string& current, int32_t size)
        : BoxDialog(u"Font"), families_(fontFamilies()), size_(std::clamp(size, 10, 500)) {
        const std::string want = lowered(utf8(current));
        for (size_t i = 0; i < families_.size(); ++i)
            if (lowered(families_[i]) == want) selected_ = int(i);
        loadSample();
    }
    ~FontDialog() override {
        if (sample_) cairo_font_face_destroy(sample_);
    }
    void layout(int w, int h) override {
        Toolkit* tk = toolkit();
        place(w, h, int(std::min(640.0 * tk->scale, w * 0.9)), int(std::min(560.0 * tk->scale, h * 0.92)));
        rowH_ = tk->fontHeight + int(6 * tk->scale);
        const int sampleH = int(64 * tk->scale), controlsH = rowH_ + int(8 * tk->scale);
        // The list takes the height left over by the size controls and the sample. keepVisible
        // runs at the end because it needs the new list_ and rowH_.
        list_ = {body_.x, body_.y, body_.w, body_.h - sampleH - controlsH};
        const int b = rowH_;
        minus_ = {body_.x + int(110 * tk->scale), list_.bottom() + int(6 * tk->scale), b, b};
        plus_ = {minus_.right() + int(70 * tk->scale), minus_.y, b, b};
        sampleArea_ = {body_.x, minus_.bottom() + int(4 * tk->scale), body_.w, sampleH};
        keepVisible();
    }
    void draw(cairo_t* cr) override {
        Toolkit* tk = toolkit();
        const Style& s = style();
        drawFrame(cr);
        drawFieldBox(cr, list_, nullptr);
        cairo_save(cr);
        cairo_rectangle(cr, list_.x, list_.y, list_.w, list_.h);
        cairo_clip(cr);
        // Also draws a last row that fits only in part; the clip trims it.
        for (int i = first_; i < int(families_.size()) && (i - first_) * rowH_ < list_.h; ++i) {
            const Rect row{list_.x + 2, list_.y + 2 + (i - first_) * rowH_, list_.w - 4, rowH_};
            if (i == selected_) {
                roundedRect(cr, row.x, row.y, row.w, row.h, 3);
                setColour(cr, s.accent);
                cairo_fill(cr);
            }
            setColour(cr, s.text);
            drawText(cr, families_[size_t(i)], row.x + 8 * tk->scale, row.y, row.h);
        }
        cairo_restore(cr);
        setColour(cr, s.text);
        drawText(cr, "Size", body_.x, minus_.y, minus_.h);
        for (const Rect* r : {&minus_, &plus_}) {
            drawButtonFace(cr, *r, false, false, false);
            setColour(cr, s.text);
            const char* t = r == &minus_ ? "\u2212" : "+";
            drawText(cr, t, r->x + (r->w - textWidth(cr, t)) / 2, r->y, r->h);
        }
        const std::string size = std::to_string(size_);
        // Centres the number in the gap between the two buttons.
        drawText(cr, size, (minus_.right() + plus_.x - textWidth(cr, size)) / 2, minus_.y, minus_.h);
        useFont(*tk, cr, 36 * tk->scale, sample_);
        setColour(cr, s.text);
        drawText(cr, "Solvane Quillon 123", sampleArea_.x, sampleArea_.y, sampleArea_.h);
    }
    void pointerDown(int x, int y) override {
        if (list_.contains(x, y)) {
            // Reverses the row placement in draw. With first_ 5, rows of 22 pixels and list_.y at
            // 200, a click at y 250 gives 5 + 48 / 22 = 7. The range check below rejects clicks
            // under the last family.
            const int i = first_ + (y - list_.y - 2) / std::max(1, rowH_);
            if (i >= 0 && i < int(families_.size()) && i != selected_) {
                selected_ = i;
                loadSample();
                invalidate();
            }
            return;
        }
        if (minus_.contains(x, y)) setSize(size_ - 5);
        if (plus_.contains(x, y)) setSize(size_ + 5);
        // The box still has to see the press so that OK and Cancel work; clicks in the list have
        // already returned.
        BoxDialog::pointerDown(x, y);
    }
    void wheel(int x, int y, int steps) override {
        if (!list_.contains(x, y)) return;
        // Three rows a step, stopping when the last family reaches the bottom: 40 families with 17
        // visible rows allow first_ up to 23. The selection does not move and may scroll out of
        // view.
        first_ = std::clamp(first_ + 3 * steps, 0, std::max(0, int(families_.size()) - visibleRows()));
        invalidate();
    }
    void key(uint16_t code, bool control) override {
        if (code == kKeyUp || code == kKeyDown) {
            // The selection stops at both ends of the list instead of wrapping round.
            selected_ = std::clamp(selected_ + (code == kKeyDown ? 1 : -1), 0, int(families_.size()) - 1);
            keepVisible();
            loadSample();
            invalidate();
            return;
        }
        BoxDialog::key(code, control);
    }
    std::u16string family() const { return utf16(families_[size_t(selected_)]); }
    int32_t size() const { return size_; }

  protected:
    bool scriptAnswer(const std::vector<std::string>& w, std::string& why) override {
        if (w[0] != "answer" || w.size() < 2 || w.size() > 3)
            return (why = "the font requester takes answer FAMILY-OR-FILE [SIZE], ok or cancel", false);
        const std::string want = lowered(w[1]);
        auto it = std::find_if(families_.begin(), families_.end(),
                               [&](const std::string& f) { return lowered(f) == want; });
        // A font file, by its absolute path, stands for itself.
        const bool file = w[1].size() > 1 && w[1][0] == '/' && std::filesystem::is_regular_file(w[1]);
        if (it == families_.end() && !file)
            return (why = "no font family '" + w[1] + "' is installed, nor such a font file", false);
        // Works on a copy that starts as the current size, so leaving out SIZE keeps it. Every
        // check comes before the first change, so a refused answer leaves the dialog as it was.
        int64_t size = size_;
        if (w.size() == 3 && (!parseNumber(w[2], size) || size < 10 || size > 500))
            return (why = "a font size lies in 10 to 500", false);
        // A font file is appended to the list so that selected_ can point at it and family()
        // returns its path. insert invalidates old iterators, so its result replaces it.
        if (it == families_.end()) it = families_.insert(families_.end(), w[1]);
        selected_ = int(it - families_.begin());
        size_ = int32_t(size);
        accept();
        return true;
    }

  private:
    int visibleRows() const { return std::max(1, list_.h / std::max(1, rowH_)); }
    // Scrolls by the least amount that shows the selection: with 17 visible rows, first_ 0 and
    // selected_ 20, first_ becomes 4.
    void keepVisible() {
        if (selected_ < first_) first_ = selected_;
        if (selected_ >= first_ + visibleRows()) first_ = selected_ - visibleRows() + 1;
    }
    void setSize(int32_t s) {
        size_ = std::clamp(s, 10, 500);
        invalidate();
    }
    // Must follow each change of selection made while the dialog stays open. The old face is
    // released first, and f keeps the name alive while fontFaceFor reads it.
    void loadSample() {
        if (sample_) cairo_font_face_destroy(sample_);
        const std::u16string f = family();
        sample_ = fontFaceFor(f.c_str());
    }
    std::vector<std::string> families_;
    // Index into families_; family() uses it unchecked, so it must always name an existing entry.
    int selected_ = 0;
    int first_ = 0;
    int32_t size_;
    int rowH_ = 20;
    Rect list_, minus_, plus_, sampleArea_;
    // Owned by the dialog: loadSample replaces it and the destructor releases it.
    cairo_font_face_t* sample_ = nullptr;
};

}  // namespace

bool showMessage(Toolkit& tk, const std::u16string& title, const std::u16string& text) {
    MessageDialog d(title.empty() ? u"Message" : title, text);
    return runModal(tk, d);
}

// Returns false, with text and accepted untouched, when the dialog could not be run. Otherwise
// accepted tells how it ended, and text changes only if it was accepted. The dialog owns the face
// made here.
bool editText(Toolkit& tk, std::u16string& text, size_t maxChars, const char16_t* font, bool& accepted) {
    TextDialog d(text, maxChars, font ? fontFaceFor(font) : nullptr);
    if (!runModal(tk, d)) return false;
    accepted = d.accepted;
    if (accepted) text = d.value();
    return true;
}

// Has the same contract as editText, for family and size. The family may come back as "Standard"
// or, after a scripted answer, as the path of a font file.
bool chooseFont(Toolkit& tk, std::u16string& family, int32_t& size, bool& accepted) {
    FontDialog d(family, size);
    if (!runModal(tk, d)) return false;
    accepted = d.accepted;
    if (accepted) {
        family = d.family();
        size = d.size();
    }
    return true;
}

}  // namespace zel::ui
