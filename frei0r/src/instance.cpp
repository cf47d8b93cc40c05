// instance.cpp: a frei0r instance (see instance.h).
#include "instance.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "matte.h"
#include "messages.h"
#include "renderer.h"
#include "zel/zelcolour.h"

namespace f0r {

namespace {

// Titles one host frame at a time. update gets the plan for the present parameter values, works
// out the picture number and hands over to render, which submits the fields inside the effect to
// the shared Renderer and writes the results back. A changed parameter drops the plan under the
// mutex and the next frame builds a new one, while a frame under way keeps its own shared_ptr. A
// problem in the plan or a std::exception is reported and the frame copied through. counted_ and
// inputWords_ are used without the mutex, so update calls on one instance must not overlap.
std::atomic<int> live{0};

// Sides beyond this are not even copied (no host makes such frames).
constexpr unsigned kMaxHostSide = 1u << 20;

// Submits a job with its first input (so that the render thread wakes once,
// to render) and makes sure every field of it is given and done before the
// job (on the caller's stack) goes, also when the caller leaves early.
class JobGuard {
  public:
    JobGuard(Renderer& r, RenderJob& job) : r_(r), job_(job) {}
    ~JobGuard() {
        for (int k = given_; k < job_.count; ++k) give(k, nullptr);
        for (int k = 0; k < job_.count; ++k) r_.waitDone(job_, k);
    }
    // Inputs are given in the job's order.
    void give(int k, HostImage* input) {
        if (k == 0) {
            job_.fields[0].input = input;
            job_.fields[0].inputGiven = true;
            r_.submit(job_);
        } else {
            r_.giveInput(job_, k, input);
        }
        given_ = k + 1;
    }
    void wait(int k) { r_.waitDone(job_, k); }
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;

  private:
    Renderer& r_;
    RenderJob& job_;
    int given_ = 0;
};

}  // namespace

FilterInstance::FilterInstance(unsigned width, unsigned height)
    : width_(int(std::min(width, kMaxHostSide))), height_(int(std::min(height, kMaxHostSide))) {
    ++live;
}

FilterInstance::~FilterInstance() {
    --live;
}

int FilterInstance::liveCount() {
    return live.load();
}

void FilterInstance::setParam(int index, const void* value) {
    if (index < 0 || index >= kParamCount || !value) return;
    const ParamInfo& info = paramInfo(index);
    std::lock_guard lock(mutex_);
    if (info.kind == ParamKind::Number) {
        double v;
        std::memcpy(&v, value, sizeof v);
        if (std::memcmp(&v, &values_.number[size_t(index)], sizeof v) == 0) return;
        values_.number[size_t(index)] = v;
    } else {
        std::string text, refused;
        switch (readHostString(value, text)) {
            case HostText::Read:
                break;
            case HostText::Unreadable:
                reportProblem(std::string("parameter ") + info.name +
                              ": the host passed no readable text; kept '" + values_.text[size_t(index)] +
                              "'");
                return;
            case HostText::TooLong:
                refused = std::string("bad value for ") + info.name + ": longer than " +
                          std::to_string(kMaxParamTextBytes) + " bytes";
                break;
            case HostText::ControlCharacter:
                refused = std::string("bad value for ") + info.name + ": it holds a control character";
                break;
        }
        // An empty value stands for the parameter's default in every host.
        if (refused.empty() && text.empty() && info.defaultText) text = info.defaultText;
        if (!refused.empty()) text = values_.text[size_t(index)];
        if (text == values_.text[size_t(index)] && refused == values_.refused[size_t(index)]) return;
        values_.text[size_t(index)] = std::move(text);
        values_.refused[size_t(index)] = std::move(refused);
    }
    plan_.reset();
}

void FilterInstance::getParam(int index, void* value) {
    if (index < 0 || index >= kParamCount || !value) return;
    std::lock_guard lock(mutex_);
    if (paramInfo(index).kind == ParamKind::Number) {
        std::memcpy(value, &values_.number[size_t(index)], sizeof(double));
    } else {
        const char* text = values_.text[size_t(index)].c_str();
        std::memcpy(value, &text, sizeof text);
    }
}

std::shared_ptr<const Plan> FilterInstance::plan() {
    std::lock_guard lock(mutex_);
    // makePlan stores reading errors in the plan's problem text, so a plan for bad values is
    // cached too and the values are not parsed again until one changes.
    if (!plan_) plan_ = makePlan(values_, width_, height_);
    return plan_;
}

void FilterInstance::update(double time, const uint32_t* in, uint32_t* out) {
    if (!in || !out) return;
    const auto* inBytes = reinterpret_cast<const uint8_t*>(in);
    auto* outBytes = reinterpret_cast<uint8_t*>(out);
    // Counted before the plan is looked at, so frames that end up copied still advance the number
    // pictureAt falls back on.
    const int64_t counted = counted_++;
    const PictureRows whole{width_, height_, 0, 1};
    try {
        const std::shared_ptr<const Plan> p = plan();
        if (!p->problem.empty()) {
            reportProblem(p->problem);
            copyPicture(inBytes, outBytes, whole);
            return;
        }
        render(p, pictureAt(*p, time, counted), inBytes, outBytes);
    } catch (const std::exception& e) {
        reportProblem(std::string("frame not titled: ") + e.what());
        copyPicture(inBytes, outBytes, whole);
    }
}

void FilterInstance::render(const std::shared_ptr<const Plan>& p, int64_t picture, const uint8_t* in,
                            uint8_t* out) {
    RenderJob job;
    job.plan = p;
    // Each field titled: its render over the frame and, where the frame is
    // transparent, its render over white (matte.h).
    struct Field {
        PictureRows rows;
        int render = 0;  // its first render in the job
    } fields[2];
    int count = 0;
    for (int k = 0; k < p->fieldsPerPicture(); ++k) {
        const PictureRows rows{width_, p->renderHeight(), p->firstRowOfField(k), p->rowStep()};
        const auto n = fieldNumber(*p, picture, k);
        if (!n) {
            copyPicture(in, out, rows);  // outside the effect
            continue;
        }
        // Read before any output is written (in and out may be one frame).
        findTransparent(in, rows, masks_[count]);
        fields[count] = {rows, job.count};
        for (int r = masks_[count].any ? 2 : 1; r > 0; --r) {
            job.fields[job.count].number = *n;
            job.fields[job.count].rows = rows;
            ++job.count;
        }
        ++count;
    }
    if (count == 0) return;
    const ZelColourConvention colour = zelColourForFrameSize(p->format.width, p->format.height);
    // Every input is read before any output is written; each field goes
    // back while the next one renders.
    JobGuard guard(Renderer::get(), job);
    for (int k = 0; k < count; ++k) {
        frameToPlanar(in, fields[k].rows, colour, inputs_[k]);
        const TransparentMask& mask = masks_[k];
        if (!mask.any) {
            guard.give(fields[k].render, planarImage(inputs_[k]));
            continue;
        }
        setTransparentLuma(mask, inputs_[k].pixels.data(), kMatteBlackY);
        guard.give(fields[k].render, planarImage(inputs_[k]));
        HostImage* overWhite = planarImage(inputs_[k]);
        if (overWhite) setTransparentLuma(mask, static_cast<uint8_t*>(overWhite->plane0), kMatteWhiteY);
        guard.give(fields[k].render + 1, overWhite);
    }
    for (int k = 0; k < count; ++k) {
        const PictureRows& rows = fields[k].rows;
        FieldJob& f = job.fields[fields[k].render];
        FieldJob* white = masks_[k].any ? &job.fields[fields[k].render + 1] : nullptr;
        guard.wait(fields[k].render);
        if (white) guard.wait(fields[k].render + 1);
        bool titled = f.output != nullptr;
        if (titled && white)
            titled = white->output && takeMatte(*f.output, *white->output, inputs_[k], masks_[k], colour);
        titled = titled && pictureToFrame(*f.output, inputs_[k], in, out, rows, colour);
        if (!titled) {
            copyPicture(in, out, rows);
        } else if (white) {
            putMatte(out, rows);
        }
        for (FieldJob* done : {&f, white}) {
            if (!done) continue;
            opFreeImage(done->output);
            done->output = nullptr;
        }
    }
    if (!job.failure.empty()) reportProblem(job.failure);
}

}  // namespace f0r
