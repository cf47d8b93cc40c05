// scene.h: the title the plug-in has prepared, on the render thread.
//
// The plug-in keeps one scene for the whole process (its render state is
// module-wide) and the rendering library one output size per GL context, so
// there is one Scene: instances whose plans build the same title (MLT's
// per-thread instances) share it; another plan finishes it and prepares
// its own. The host's project (field size, pixel aspect, frame rate, colour
// convention) is set for each plan the way zelhost sets it for a run.
//
// Render thread only: every call here reaches the plug-in, which reaches
// the library and its GL context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plan.h"
#include "titleoperator.h"
#include "titlesettings.h"

namespace f0r {

// Plans that build the same title.
bool sameTitle(const Plan& a, const Plan& b);

class Scene {
  public:
    Scene() = default;
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Makes plan's title the prepared one. False, with why, when it cannot
    // be built; a plan that failed is not tried again until another came
    // between.
    bool use(const std::shared_ptr<const Plan>& plan, std::string& why);

    // Renders field n of the prepared title (action 3): the plug-in takes
    // its input through opGetField and hands the result to opPutField.
    // Returns the plug-in's result; -1 with nothing prepared.
    int32_t render(uint32_t n);

    // Finishes the prepared title, if any.
    void release();

  private:
    void build(const Plan& plan);

    std::unique_ptr<zh::TitleOperator> op_;
    std::unique_ptr<zh::RunImagePool> pool_;
    std::shared_ptr<const Plan> current_;  // prepared
    std::shared_ptr<const Plan> failed_;
    std::string failedWhy_;
    uint32_t flags_ = 0;
};

}  // namespace f0r
