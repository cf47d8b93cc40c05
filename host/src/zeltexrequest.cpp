// zeltexrequest.cpp: the texture requester, a picker over the image pool's
// pictures shown as thumbnails (documented in zel/zeltex.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_set>

#include "toolkit/uitoolkit.h"
#include "zel/zeltex.h"

// Lets a caller pick a picture from the image pool in a modal dialog, driven by C functions that
// work on a request. A request is allocated, may be given a starting reference, is run with
// txRequest, asked for its status and reference, and then freed. txRequest builds a dialog from
// the stored reference; the dialog lists the pool once, decodes thumbnails as they come into view,
// and its reference is copied back only on acceptance. Live requests are kept in one set, which
// the functions taking a request consult before touching it. Nothing here locks that set, so calls
// must not overlap between threads.
struct ZelTexRequest {
    ZelTextureReference reference{};
    int32_t types = 15;
    int32_t status = 0;
};

namespace zel::ui {

namespace {

// Bounds of the walk: a pool is a few directories of pictures, not a disk.
constexpr size_t kMaxPictures = 500;
// Depth 0 is the root itself, so pictures up to eight directories below it are listed.
constexpr int kMaxDepth = 8;

// Keyed by const pointer so that the getters, which take a const request, can look themselves up
// too.
std::unordered_set<const ZelTexRequest*>& liveRequests() {
    static std::unordered_set<const ZelTexRequest*> set;
    return set;
}

// The extension alone decides, in any letter case; the contents are first looked at when the
// thumbnail is decoded.
bool isPictureName(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e == ".jpg" || e == ".jpeg" || e == ".png";
}

// Pool paths ("/imagepool/...") of the pictures below the root, sorted; only
// those that fit a reference's path field.
std::vector<std::string> poolPictures() {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    const fs::path root = zeltexGetPoolRoot();
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    // The limit counts pictures in walk order, before the sort, so in a larger pool the directory
    // order decides which ones are listed.
    for (; !ec && it != end && out.size() < kMaxPictures; it.increment(ec)) {
        // An entry at depth 9 is skipped, and if it is a directory it is not entered either.
        if (it.depth() > kMaxDepth) {
            it.disable_recursion_pending();
            continue;
        }
        // An error from the file check does not end the walk: continue runs increment, which sets
        // ec afresh.
        if (!it->is_regular_file(ec) || !isPictureName(it->path())) continue;
        const std::string rel = it->path().lexically_relative(root).generic_string();
        const std::string pool = "/imagepool/" + rel;
        // A path that exactly fills the field is kept. It then has no terminating zero, which is
        // why readers of the field use strnlen.
        if (rel.empty() || rel.compare(0, 2, "..") == 0 || pool.size() > sizeof(ZelTextureReference{}.path))
            continue;
        out.push_back(pool);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class TextureDialog : public BoxDialog {
  public:
    explicit TextureDialog(const ZelTextureReference& ref)
        : BoxDialog(u"Picture from the image pool"), ref_(ref) {
        const std::string current(ref.path, strnlen(ref.path, sizeof ref.path));
        for (const std::string& p : poolPictures()) {
            // Taken before the push, the size is the index this picture is about to get. If the
            // current path is not in the pool, selected_ stays -1.
            if (p == current) selected_ = int(items_.size());
            items_.push_back({p, {}, false});
        }
    }
    void layout(int w, int h) override {
        Toolkit* tk = toolkit();
        place(w, h, int(std::min(820.0 * tk->scale, w * 0.94)), int(std::min(600.0 * tk->scale, h * 0.94)));
        cellW_ = int(150 * tk->scale);
        cellH_ = int(112 * tk->scale);
        thumbW_ = cellW_ - int(12 * tk->scale);
        thumbH_ = cellH_ - tk->fontHeight - int(14 * tk->scale);
        // A body 780 wide with cells of 150 gives 5 columns. At least one is kept, since other
        // methods divide by columns_.
        columns_ = std::max(1, body_.w / cellW_);
        // A new column count moves the selection to another row, so the scroll position is
        // adjusted last.
        keepVisible();
    }
    void draw(cairo_t* cr) override {
        Toolkit* tk = toolkit();
        const Style& s = style();
        drawFrame(cr);
        drawFieldBox(cr, body_, nullptr);
        if (items_.empty()) {
            setColour(cr, s.dim);
            drawText(cr, "The image pool has no pictures.", body_.x + 10, body_.y, tk->fontHeight * 2);
            return;
        }
        cairo_save(cr);
        cairo_rectangle(cr, body_.x, body_.y, body_.w, body_.h);
        cairo_clip(cr);
        useFont(*tk, cr, tk->fontSize * 0.85);
        for (int i = firstRow_ * columns_; i < int(items_.size()); ++i) {
            const Rect cell = cellRect(i);
            // Cells run row by row, so the first one below the body ends the loop; a partly
            // visible last row is still drawn and clipped.
            if (cell.y >= body_.bottom()) break;
            if (i == selected_) {
                roundedRect(cr, cell.x + 2, cell.y + 2, cell.w - 4, cell.h - 4, 4);
                setColour(cr, s.accent);
                cairo_fill(cr);
            }
            Item& item = items_[size_t(i)];
            // Loading here means that only pictures scrolled into view are ever decoded.
            loadThumbnail(item);
            if (!item.argb.empty()) {
                // The surface borrows the item's pixels without copying them, so argb must stay
                // unchanged while it is in use.
                cairo_surface_t* src =
                    cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(item.argb.data()),
                                                        CAIRO_FORMAT_RGB24, thumbW_, thumbH_, thumbW_ * 4);
                cairo_set_source_surface(cr, src, cell.x + (cell.w - thumbW_) / 2, cell.y + 6);
                cairo_paint(cr);
                cairo_surface_destroy(src);
            }
            const std::string name = std::filesystem::path(item.path).filename().string();
            setColour(cr, s.text);
            std::string shown = name;
            // Each pass drops four characters and adds three dots, so the name gets one shorter
            // per pass until it fits or is down to four.
            while (shown.size() > 4 && textWidth(cr, shown) > cell.w - 8)
                shown = shown.substr(0, shown.size() - 4) + "...";
            drawText(cr, shown, cell.x + (cell.w - textWidth(cr, shown)) / 2, cell.y + 8 + thumbH_,
                     tk->fontHeight);
        }
        cairo_restore(cr);
    }
    void pointerDown(int x, int y) override {
        if (body_.contains(x, y)) {
            const int col = (x - body_.x) / cellW_, row = (y - body_.y) / cellH_ + firstRow_;
            const int i = row * columns_ + col;
            // The strip right of the last column must not count: with 5 columns, column 5 would
            // otherwise select the first picture of the next row.
            if (col < columns_ && i >= 0 && i < int(items_.size()) && i != selected_) {
                selected_ = i;
                invalidate();
            }
            return;
        }
        BoxDialog::pointerDown(x, y);
    }
    void wheel(int x, int y, int steps) override {
        if (!body_.contains(x, y)) return;
        // Rounded up to count a partial last row: 11 pictures in 5 columns make 3 rows, so with 2
        // visible firstRow_ stops at 1.
        const int rows = (int(items_.size()) + columns_ - 1) / columns_;
        firstRow_ = std::clamp(firstRow_ + steps, 0, std::max(0, rows - visibleRows()));
        invalidate();
    }
    void accept() override {
        if (selected_ < 0) return;  // nothing chosen yet
        const std::string& p = items_[size_t(selected_)].path;
        // Cleared first so that no tail of a longer previous path remains behind a shorter one.
        std::memset(ref_.path, 0, sizeof ref_.path);
        std::memcpy(ref_.path, p.data(), std::min(p.size(), sizeof ref_.path));
        BoxDialog::accept();
    }
    const ZelTextureReference& reference() const { return ref_; }

  protected:
    // Chooses by exact pool path and accepts at once; on failure the selection is unchanged and
    // why holds the reason. The word list must not be empty.
    bool scriptAnswer(const std::vector<std::string>& w, std::string& why) override {
        if (w[0] != "answer" || w.size() != 2)
            return (why = "the texture requester takes answer /imagepool/PATH, ok or cancel", false);
        auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.path == w[1]; });
        if (it == items_.end()) return (why = "the image pool has no picture " + w[1], false);
        selected_ = int(it - items_.begin());
        accept();
        return true;
    }

  private:
    struct Item {
        std::string path;
        std::vector<uint32_t> argb;  // thumbW_ x thumbH_, once loaded
        bool tried;
    };
    Rect cellRect(int i) const {
        const int row = i / columns_ - firstRow_, col = i % columns_;
        return {body_.x + col * cellW_, body_.y + row * cellH_, cellW_, cellH_};
    }
    // Counts whole rows only, and at least one even when the body is lower than a cell.
    int visibleRows() const { return std::max(1, body_.h / std::max(1, cellH_)); }
    // Scrolls by the least amount that shows the selection: with 3 visible rows starting at 0, a
    // selection in row 7 moves firstRow_ to 5.
    void keepVisible() {
        if (selected_ < 0) return;
        const int row = selected_ / columns_;
        if (row < firstRow_) firstRow_ = row;
        if (row >= firstRow_ + visibleRows()) firstRow_ = row - visibleRows() + 1;
    }
    void loadThumbnail(Item& item) {
        if (item.tried) return;
        // Set before the attempt, so a picture that fails to decode is not tried again on every
        // redraw.
        item.tried = true;
        ZelTextureReference ref = ref_;
        std::memset(ref.path, 0, sizeof ref.path);
        std::memcpy(ref.path, item.path.data(), std::min(item.path.size(), sizeof ref.path));
        HostImage* picture = txGetOpImage(&ref, ZEL_FORMAT_YUVA, 0);
        HostImage* small = picture ? opAllocImage(thumbW_, thumbH_, ZEL_FORMAT_YUVA, 0) : nullptr;
        if (small && opScaleImage(picture, small, 0) == 0) {
            item.argb.resize(size_t(thumbW_) * size_t(thumbH_));
            uiYUV2ARGBRowExt(static_cast<const uint32_t*>(small->plane0), item.argb.data(),
                             int32_t(item.argb.size()), 1);
        }
        opFreeImage(small);
        opFreeImage(picture);
    }
    ZelTextureReference ref_;
    std::vector<Item> items_;
    int selected_ = -1;
    int firstRow_ = 0, columns_ = 1;
    int cellW_ = 150, cellH_ = 112, thumbW_ = 138, thumbH_ = 80;
};

// Compares the pointer value without reading through it, so a pointer that is not registered is
// never dereferenced.
bool known(const ZelTexRequest* r) {
    return r && liveRequests().count(r) != 0;
}

}  // namespace

}  // namespace zel::ui

using namespace zel::ui;

extern "C" ZelTexRequest* txAllocRequest(int32_t) {
    auto* r = new (std::nothrow) ZelTexRequest;
    if (!r) return nullptr;
    try {
        liveRequests().insert(r);
    } catch (...) {
        // An unregistered request would be refused by every other call, so it is not handed out.
        delete r;
        return nullptr;
    }
    return r;
}

extern "C" void txFreeRequest(ZelTexRequest* r) {
    if (!known(r)) return;
    liveRequests().erase(r);
    delete r;
}

extern "C" void txSetPrefs(ZelTexRequest* r, const ZelTextureReference* reference) {
    if (known(r) && reference) r->reference = *reference;
}

extern "C" void txSetTypes(ZelTexRequest* r, int32_t types) {
    if (known(r)) r->types = types;
}

// Returns 0 when the dialog ran, whether accepted or cancelled; the status tells these apart.
// Returns -1 for an unknown request, a missing toolkit, a failed run or an exception.
extern "C" int32_t txRequest(ZelTexRequest* r, int32_t) {
    Toolkit* tk = toolkit();
    if (!known(r) || !tk) return -1;
    // Reset first, so a cancelled or failed run does not show the 1 of an earlier one.
    r->status = 0;
    try {
        TextureDialog d(r->reference);
        if (!runModal(*tk, d)) return -1;
        if (d.accepted) {
            r->reference = d.reference();
            r->status = 1;
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

extern "C" int32_t txGetStatus(const ZelTexRequest* r) {
    return known(r) ? r->status : 0;
}

extern "C" void txGetPrefs(const ZelTexRequest* r, ZelTextureReference* reference, int32_t size) {
    // A negative size must stop here, as the cast to size_t below would make it huge.
    if (!known(r) || !reference || size <= 0) return;
    // A caller giving a smaller size gets just the leading bytes; a larger size copies no more
    // than the reference.
    std::memcpy(reference, &r->reference, std::min(size_t(size), sizeof r->reference));
}

// Counts requests allocated and not yet freed, whether or not a dialog is showing.
extern "C" int32_t zeltexOpenRequests(void) {
    return int32_t(liveRequests().size());
}
