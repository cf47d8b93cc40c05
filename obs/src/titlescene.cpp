// titlescene.cpp: building and rendering the title through the plug-in
// (see titlescene.h). With titlescene.h, the one unit of the module that
// uses the front ends' shared code: the plug-in driver, the settings table
// and the settings files.
#include "titlescene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "location.h"
#include "titleoperator.h"
#include "titlesettings.h"
#include "zel/logger.h"
#include "zel/zelfx.h"
#include "zel/zelproject.h"

namespace vxobs {

namespace fs = std::filesystem;

namespace {

// The picture the plug-in takes for the field being rendered, and the one it
// gives back. Render thread only.
struct FieldExchange {
    bool white = false;  // which background the next input shows
    uint32_t field = 0;
    // Set once the input is handed over; a second request within the same render gets nothing.
    bool given = false;
    // Filled by fieldSink() and taken over by render().
    HostImage* output = nullptr;
};
// Both callbacks are registered without a context pointer, so render() passes them its state
// through this variable.
FieldExchange exchange;

HostImage* fieldSource(void*, int32_t source, uint32_t number) {
    if (source != 0 || exchange.given || number != exchange.field) return nullptr;
    const ZelProject p = [] {
        ZelProject q{};
        zelProjectGet(&q);
        return q;
    }();
    // The image comes unfilled, so all three planes must be written below. The even sides that
    // use() insists on make the halved chroma exact: 1920x1080 has 960x540 chroma samples.
    HostImage* img = opAllocImageNoFill(p.fieldWidth, p.fieldHeight, ZEL_FORMAT_YUV420, 0);
    if (!img) return nullptr;
    const size_t luma = size_t(p.fieldWidth) * size_t(p.fieldHeight);
    const size_t chroma = size_t(p.fieldWidth / 2) * size_t(p.fieldHeight / 2);
    // In full range 0x00 and 0xFF are black and white; 0x80 in both chroma planes means no colour.
    std::memset(img->plane0, exchange.white ? 0xFF : 0x00, luma);
    std::memset(img->plane1, 0x80, chroma);
    std::memset(img->plane2, 0x80, chroma);
    img->pixelAspect = p.pixelAspect;
    exchange.given = true;
    return img;  // the plug-in owns it now
}

// Keeps one picture per render; a further one is freed here and refused, so that the first is
// neither overwritten nor leaked.
int32_t fieldSink(void*, HostImage* image) {
    if (exchange.output) {
        opFreeImage(image);
        return -1;
    }
    exchange.output = image;
    return 0;
}

zh::VideoFormat formatOf(const TitleRequest& r) {
    zh::VideoFormat f;
    f.width = r.width;
    f.height = r.height;
    // The limits keep the numerator within int and the denominator from being zero.
    f.rate = AVRational{int(std::min<uint32_t>(r.rateNum, 1000000)), int(std::max<uint32_t>(r.rateDen, 1))};
    f.scan = zh::Scan::Progressive;
    return f;
}

// The host's project for frames of the request: progressive pictures are the
// plug-in's "fields" with half the frame's pixel aspect, which it doubles.
void setProject(const TitleRequest& r) {
    ZelProject p{};
    p.fieldWidth = r.width;
    p.fieldHeight = r.height;
    p.pixelAspect = 500;
    // The project takes whole frames per second: 30000/1001 becomes 30, and a rate that would
    // round to 0 becomes 1.
    p.framesPerSecond = std::max(1, int(formatOf(r).framesPerSecond() + 0.5));
    p.progressive = 1;
    p.colourMatrix = kTitleColour.matrix;
    p.colourRange = kTitleColour.range;
    zelProjectSet(&p);
}

}  // namespace

// Defined here so that the header need not include the shared code. Members are destroyed in
// reverse order, so the pool goes before the operator.
struct TitleScene::Operator {
    std::unique_ptr<zh::TitleOperator> op;
    std::unique_ptr<zh::RunImagePool> pool;
};

// The pointers are reset so that the destructor, or another clear(), does not free the images
// twice.
void FramePair::clear() {
    opFreeImage(overBlack);
    opFreeImage(overWhite);
    overBlack = overWhite = nullptr;
}

// Must come before TitleScene::render(), which gets its input and output pictures only through
// these two callbacks.
void attachFieldServices() {
    zelfxSetFieldSource(&fieldSource, nullptr);
    zelfxSetFieldSink(&fieldSink, nullptr);
}

void detachFieldServices() {
    zelfxSetFieldSource(nullptr, nullptr);
    zelfxSetFieldSink(nullptr, nullptr);
}

TitleScene::TitleScene() : op_(std::make_unique<Operator>()) {}

TitleScene::~TitleScene() {
    release();
}

// A repeated request returns the earlier outcome without a rebuild, so a failed one gives its
// warnings once rather than on each call. After release() a prepared request is built again.
bool TitleScene::use(const TitleRequest& request, std::vector<std::string>& warnings) {
    if ((prepared_ || failed_) && request == current_) return prepared_;
    release();
    current_ = request;
    failed_ = true;
    try {
        if (request.width < kMinSide || request.height < kMinSide || request.width > kMaxSide ||
            request.height > kMaxSide || request.width % 2 || request.height % 2) {
            throw zh::RunError("a frame of " + std::to_string(request.width) + "x" +
                               std::to_string(request.height) +
                               " is not titled: sides must be even and lie in " + std::to_string(kMinSide) +
                               " to " + std::to_string(kMaxSide));
        }
        const zh::VideoFormat format = formatOf(request);
        // fieldSource() takes its picture size from the project, so this must match the request
        // before anything is rendered.
        setProject(request);
        // Loaded once and kept across requests, since release() leaves it in place. If loading
        // throws, it stays null and a later request tries again.
        if (!op_->op) op_->op = zh::TitleOperator::load(operatorDirectory());
        zh::TitleOperator& op = *op_->op;
        // The durations are checked against the effect once they are known.
        constexpr uint32_t kRoomyLength = 1u << 24;
        // The settings live in the operator and outlast a request; starting from the defaults
        // keeps the previous title's values out of this one.
        op.loadDefaults(kRoomyLength);
        TitleSettings& s = op.settings();
        zh::TextureFiles files;
        if (!request.settingsFile.empty()) {
            // Loading may fail after changing some values, so the settings are put back whole and
            // the texture list is emptied.
            const TitleSettings before = s;
            try {
                zh::loadSettingsFile(request.settingsFile, format, s, files);
            } catch (const std::exception& e) {
                s = before;
                files = {};
                warnings.push_back(std::string(e.what()) + "; showing the default title");
            }
        }
        // Each option by itself, so that a bad one leaves only itself out.
        for (const auto& [name, text] : request.options) {
            try {
                const zh::TitleField* field = zh::findTitleField(name);
                if (!field) throw zh::UsageError("no setting " + name);
                zh::TitleOptions one;
                one.set(*field, field->parse(name, text));
                const TitleSettings before = s;
                const zh::TextureFiles filesBefore = files;
                // Two levels of catch: this one undoes a half-applied option and rethrows, the
                // outer one turns the error into a warning and the loop goes on. An unknown name
                // or unreadable text fails before anything was changed.
                try {
                    zh::applyTitleOptions(one, format, 0, s, files, "");
                } catch (...) {
                    s = before;
                    files = filesBefore;
                    throw;
                }
            } catch (const std::exception& e) {
                warnings.push_back(std::string(e.what()) + "; left as it was");
            }
        }
        // Checked after the file and the options, as either may have set the font. Only the font
        // name is replaced; the other settings stay.
        try {
            zh::checkFont(s);
        } catch (const std::exception& e) {
            warnings.push_back(std::string(e.what()) + "; using the standard font");
            zh::writeText(s.fontName, u"Standard");
        }
        // Built from the final settings and kept in op_, so that it lasts until release().
        op_->pool = std::make_unique<zh::RunImagePool>(files, s);
        zh::checkTextures(s, files);

        // The floor of 0 keeps a negative span from wrapping to a huge unsigned one. Fly-in 12
        // with fade-in 20 and fly-out 0 with fade-out 8 give in = 20, out = 8 and a length of 29.
        spans_.in = uint32_t(std::max({s.flyInFields, s.fadeInFields, 0}));
        spans_.out = uint32_t(std::max({s.flyOutFields, s.fadeOutFields, 0}));
        loggerClear();
        if (op.prepare(spans_.length(), OP_FLAG_PROGRESSIVE) != 0)
            throw zh::RunError("the title plug-in could not build the title" + zh::takePluginReports());
        loggerClear();
        prepared_ = true;
        failed_ = false;
    } catch (const std::exception& e) {
        // prepared_ is still false here, so this drops the pool without calling finish() on a
        // title that was not built.
        release();
        failed_ = true;
        warnings.push_back(std::string(e.what()) + "; nothing is shown");
    }
    return prepared_;
}

// Each pass sets up the exchange, lets the plug-in call fieldSource() and fieldSink(), then
// collects the picture. The frame counts only if both passes succeed.
bool TitleScene::render(uint32_t n, FramePair& out) {
    out.clear();
    if (!prepared_) return false;
    for (bool white : {false, true}) {
        exchange = FieldExchange{white, n, false, nullptr};
        const int32_t result = op_->op->render(n, spans_.length(), OP_FLAG_PROGRESSIVE);
        // Taken out before the exchange is reset; from here the image must go to out or be freed.
        HostImage* img = exchange.output;
        exchange = FieldExchange{};
        // A zero result is not enough: the picture must also have arrived in the expected format
        // and size. If the white pass fails, out.clear() frees the black picture already stored.
        if (result != 0 || !img || img->format != ZEL_FORMAT_YUVA || img->width != current_.width ||
            img->height != current_.height) {
            opFreeImage(img);
            out.clear();
            loggerClear();
            return false;
        }
        (white ? out.overWhite : out.overBlack) = img;
    }
    if (loggerRecordCount() > 0) loggerClear();
    return true;
}

// finish() gets the same length as prepare() did, so spans_ must not change before this runs;
// use() calls it before working out new spans. Calling it again with nothing prepared does no harm
// to the loaded operator, which is kept.
void TitleScene::release() {
    if (prepared_ && op_->op) op_->op->finish(spans_.length(), OP_FLAG_PROGRESSIVE);
    prepared_ = false;
    op_->pool.reset();
    loggerClear();
}

}  // namespace vxobs
