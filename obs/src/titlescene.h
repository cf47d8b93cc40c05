// titlescene.h: the title the source shows, built and rendered through the
// title plug-in, on the render thread.
//
// This unit and titlescene.cpp are the only ones that use the code the
// command-line host shares with every front end (the plug-in driver
// TitleOperator, the settings table and the settings files); the rest of
// the module sees plain values.
//
// A TitleRequest is what a source's properties ask for: a settings file,
// then options over it, each named as the command line names it
// ("fly-in", "fade-out", ...) and given as text the option's own parser
// reads, for frames of width x height at the canvas rate. Building never
// fails for a bad value: a settings file that cannot be read, a value the
// option refuses and a font that is not installed are each left out (the
// plug-in's default stands in) with one warning. Only a title the plug-in
// cannot build at all leaves the scene empty.
//
// A frame is rendered twice, over a black and over a white picture; what
// changed between the two is what the title lets through (matte.h). The
// library draws the title once as a layer and composes it over either
// picture, so the second render reuses the first one's layer.
//
// Render thread only: every call reaches the plug-in, the rendering
// library and its GL context, and the host's project, which is
// process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "timeline.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace vxobs {

struct TitleRequest {
    std::string settingsFile;
    std::vector<std::pair<std::string, std::string>> options;  // option name, its text
    int width = 0, height = 0;                                 // of the frames
    uint32_t rateNum = 30, rateDen = 1;                        // frames per second

    bool operator==(const TitleRequest&) const = default;
};

// The colours of the title's pictures: OBS's canvas is BT.709, and full
// range lets the black and white pictures span the code values.
inline constexpr ZelColourConvention kTitleColour{ZEL_MATRIX_BT709, ZEL_RANGE_FULL};

// Frame sides the source renders.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;

// The two renders of one frame (format 1 words, width x height), owned.
struct FramePair {
    HostImage* overBlack = nullptr;
    HostImage* overWhite = nullptr;
    FramePair() = default;
    FramePair(const FramePair&) = delete;
    FramePair& operator=(const FramePair&) = delete;
    ~FramePair() { clear(); }
    void clear();
};

class TitleScene {
  public:
    TitleScene();
    ~TitleScene();
    TitleScene(const TitleScene&) = delete;
    TitleScene& operator=(const TitleScene&) = delete;

    // Makes request's title the prepared one (nothing to do when it is).
    // warnings receives one line per value left out; false, with why in
    // warnings, when no title could be built.
    bool use(const TitleRequest& request, std::vector<std::string>& warnings);
    bool ready() const { return prepared_; }
    const TitleRequest& current() const { return current_; }
    // The prepared title's spans (valid while ready()).
    const TitleSpans& spans() const { return spans_; }

    // Renders field n of the prepared title over black and over white.
    // False (out cleared) when the plug-in fails.
    bool render(uint32_t n, FramePair& out);

    // Finishes the prepared title, if any.
    void release();

  private:
    struct Operator;
    std::unique_ptr<Operator> op_;
    TitleRequest current_;
    bool prepared_ = false;
    bool failed_ = false;  // current_ could not be built; not tried again
    TitleSpans spans_;
};

// Sets up the host's field services for this thread's scene and takes them
// down again (render thread, around the scene's life).
void attachFieldServices();
void detachFieldServices();

}  // namespace vxobs
