// obshost.h: a libobs host without a window, for the OBS source's tests and
// benchmark: OBS's core on its OpenGL module (under an X server such as
// Xvfb), the 3D Title module loaded from the build tree, the colour source
// from OBS's own modules, one scene as the program output, and the
// composited frames read back through a raw video callback (RGBA).
//
// Every frame OBS composes is summarised as it comes (its time, the box of
// pixels that differ from the colour beneath, a checksum); the newest frame
// is also kept whole.
#pragma once

#include <obs/obs.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace obshost {

// Pixels differing from the backdrop by more than this in any channel count
// as the title's.
inline constexpr int kBoxThreshold = 24;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1); empty when x1 <= x0
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int distance(const Box& o) const;  // largest difference of an edge
};

struct FrameSummary {
    uint64_t timestamp = 0;  // ns, OBS's video clock
    Box box;
    uint64_t checksum = 0;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// The box of the pixels of p that differ from backdrop (RGB) by more than
// kBoxThreshold.
Box boxOf(const Picture& p, uint32_t backdropRgb);

struct Counters {
    long long framesShown = 0, framesSkipped = 0, builds = 0, commandsDropped = 0;
    double lastBuildMs = 0, maxFrameMs = 0;
};

class Host {
  public:
    // Starts OBS (false with why when it cannot) for a canvas of
    // width x height at fps, and loads the modules.
    bool start(int width, int height, int fps, std::string& why);
    void stop();
    // Off: frames are only counted (a benchmark's host does no more work
    // per frame than an encoder's copy would).
    void setSummarise(bool on) { summarise_ = on; }

    // The colour source (0xRRGGBB, opaque) beneath, then a title over it.
    void setBackdrop(uint32_t rgb);
    // A 3D Title source made with settings (the caller keeps its own
    // reference); replaces the title of the scene. The scene is the
    // program output, so the title is activated.
    obs_source_t* addTitle(obs_data_t* settings, const char* name = "title");
    // Takes the title out of the scene (deactivating it) and releases it.
    void removeTitle();
    obs_source_t* title() const { return title_; }
    obs_scene_t* scene() const { return scene_; }

    // Presses and releases the key bound to the title's hotkey of that name
    // ("vexel3d_title.play_out", "vexel3d_title.restart"); false when the
    // source has no such hotkey.
    bool pressHotkey(const char* name);

    Counters counters() const;

    // Frames summarised since the last call (or since start).
    std::vector<FrameSummary> takeSummaries();
    // The newest frame.
    Picture latest() const;
    uint64_t framesSeen() const;
    uint32_t backdrop() const { return backdrop_; }

    // Waits until pred(summary) holds for a new frame, at most seconds;
    // false if it never did.
    template <class Pred>
    bool waitFor(double seconds, Pred pred);

    // Log lines libobs printed containing text, since start.
    int logLinesWith(const std::string& text) const;
    std::vector<std::string> logLines() const;

    int width() const { return width_; }
    int height() const { return height_; }
    int fps() const { return fps_; }

  private:
    static void onFrame(void* data, struct video_data* frame);
    int width_ = 0, height_ = 0, fps_ = 30;
    bool started_ = false;
    obs_scene_t* scene_ = nullptr;
    obs_source_t* colour_ = nullptr;
    obs_source_t* title_ = nullptr;
    obs_sceneitem_t* titleItem_ = nullptr;
    uint32_t backdrop_ = 0;
    mutable std::mutex mutex_;
    std::vector<FrameSummary> summaries_;
    Picture latest_;
    uint64_t seen_ = 0;
    std::atomic<bool> summarise_{true};
};

void sleepSeconds(double s);

template <class Pred>
bool Host::waitFor(double seconds, Pred pred) {
    const int steps = int(seconds * 100);
    uint64_t from = framesSeen();
    for (int i = 0; i < steps; ++i) {
        sleepSeconds(0.01);
        std::vector<FrameSummary> got;
        {
            std::lock_guard lock(mutex_);
            if (seen_ == from) continue;
            from = seen_;
            got.push_back(summaries_.empty() ? FrameSummary{} : summaries_.back());
        }
        if (pred(got.back())) return true;
    }
    return false;
}

}  // namespace obshost
