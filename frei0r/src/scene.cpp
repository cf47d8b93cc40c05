// scene.cpp: preparing and rendering the plug-in's title (see scene.h).
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "location.h"
#include "quillon.h"
#include "zel/logger.h"
#include "zel/zelcolour.h"
#include "zel/zelproject.h"

namespace f0r {

namespace fs = std::filesystem;

namespace {

// The host's project for a plan, as zelhost sets it for a run: fields of an
// interlaced video carry the field pixel aspect flag; progressive pictures
// are the plug-in's "fields" with half the frame's pixel aspect, which the
// plug-in doubles.
void setProject(const Plan& plan) {
    ZelProject p{};
    p.fieldWidth = plan.width;
    p.fieldHeight = plan.renderHeight();
    const bool fields = plan.order != FieldOrder::Progressive;
    // With the plug-in's doubling, 500 becomes 1000 for progressive pictures. Single fields (order
    // Fields) count as fields here although they keep the full height.
    p.pixelAspect = fields ? 2000 : 500;
    // Rounds to the nearest whole rate, 29.97 to 30, and never gives 0 for a very slow one.
    p.framesPerSecond = std::max(1, int(plan.format.framesPerSecond() + 0.5));
    p.progressive = fields ? 0 : 1;
    // Chosen by the whole frame's size, not by fieldHeight, which is halved for woven frames.
    const ZelColourConvention c = zelColourForFrameSize(plan.format.width, plan.format.height);
    p.colourMatrix = c.matrix;
    p.colourRange = c.range;
    zelProjectSet(&p);
}

uint32_t operatorFlags(const Plan& plan) {
    return plan.order != FieldOrder::Progressive ? OP_FLAG_FIELD_ASPECT : OP_FLAG_PROGRESSIVE;
}

// The filter's parameters bear the names of the title fields' options
// ("fade-in"), and its messages name them so.
constexpr std::string_view kParameterPrefix = "";

}  // namespace

// The values and the frame size are enough to compare, since makePlan() derives the rest of a plan
// from them.
bool sameTitle(const Plan& a, const Plan& b) {
    return a.width == b.width && a.height == b.height && a.values == b.values;
}

Scene::~Scene() {
    release();
}

bool Scene::use(const std::shared_ptr<const Plan>& plan, std::string& why) {
    if (current_ && (current_ == plan || sameTitle(*current_, *plan))) return true;
    if (failed_ && (failed_ == plan || sameTitle(*failed_, *plan))) {
        why = failedWhy_;
        return false;
    }
    release();
    try {
        build(*plan);
        current_ = plan;
        failed_.reset();
        return true;
    } catch (const std::exception& e) {
        release();
        failed_ = plan;
        failedWhy_ = e.what();
        why = failedWhy_;
        return false;
    }
}

void Scene::build(const Plan& plan) {
    setProject(plan);
    if (!op_) op_ = zh::TitleOperator::load(operatorDirectory());
    TitleSettings& s = op_->settings();
    zh::TextureFiles files;
    op_->loadDefaults(plan.length);
    if (!plan.settingsFile.empty()) zh::loadSettingsFile(plan.settingsFile, plan.format, s, files);
    // An open-ended effect bounds no duration.
    zh::applyTitleOptions(plan.overrides, plan.format, plan.length == kOpenLength ? 0 : plan.length, s, files,
                          kParameterPrefix);
    if (plan.sizeScale != 0.5) {
        const long size = std::lround(double(s.textSize) * 2.0 * plan.sizeScale);
        s.textSize = uint16_t(std::clamp<long>(size, QUILLON_TEXT_SIZE_MIN, QUILLON_TEXT_SIZE_MAX));
    }
    zh::checkFont(s);
    pool_.reset();
    pool_ = std::make_unique<zh::RunImagePool>(files, s);
    zh::checkTextures(s, files);

    flags_ = operatorFlags(plan);
    loggerClear();
    if (op_->prepare(plan.length, flags_) != 0)
        throw zh::RunError("the title plug-in could not build the title" + zh::takePluginReports());
}

int32_t Scene::render(uint32_t n) {
    if (!current_) return -1;
    const int32_t result = op_->render(n, current_->length, flags_);
    return result;
}

// Can be called repeatedly, and keeps op_ loaded for the next plan. finish() comes first because
// it needs current_'s length and runs while the image pool still exists.
void Scene::release() {
    if (op_) op_->finish(current_ ? current_->length : 0, flags_);
    current_.reset();
    pool_.reset();
    loggerClear();
}

}  // namespace f0r
