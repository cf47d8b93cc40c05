// obshost.cpp: the libobs host of the OBS source's tests (see obshost.h).
#include "obshost.h"

#include <X11/Xlib.h>
#include <obs/obs-nix-platform.h>
#include <obs/util/base.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef VX_BINARY_DIR
#error "VX_BINARY_DIR names the build tree"
#endif
#ifndef VX_SOURCE_DIR
#error "VX_SOURCE_DIR names the source tree"
#endif

namespace obshost {

namespace {

#ifndef OBS_SYSTEM_MODULES
#define OBS_SYSTEM_MODULES "/usr/lib/x86_64-linux-gnu/obs-plugins"
#define OBS_SYSTEM_MODULE_DATA "/usr/share/obs/obs-plugins"
#endif
constexpr const char* kSystemModules = OBS_SYSTEM_MODULES;
constexpr const char* kSystemModuleData = OBS_SYSTEM_MODULE_DATA;

// Guards logged, which grows on whichever thread logs while the tests search it; readers hold the
// lock or take a copy.
std::mutex logMutex;
std::vector<std::string> logged;

// Formats each message into a fixed buffer, so text past 4095 characters is cut off, and keeps it
// whatever its level. Lower levels are more severe in libobs, so the comparison lets errors and
// warnings through to stderr; OBSHOST_VERBOSE lets the rest through too.
void logHandler(int level, const char* format, va_list args, void*) {
    char buf[4096];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    {
        std::lock_guard lock(logMutex);
        logged.emplace_back(buf);
    }
    if (level <= LOG_WARNING || std::getenv("OBSHOST_VERBOSE")) std::fprintf(stderr, "obs: %s\n", buf);
}

bool loadModule(const std::string& file, const std::string& data, std::string& why) {
    obs_module_t* module = nullptr;
    const int r = obs_open_module(&module, file.c_str(), data.c_str());
    if (r != MODULE_SUCCESS) {
        why = "cannot open " + file + " (" + std::to_string(r) + ")";
        return false;
    }
    if (!obs_init_module(module)) {
        why = "cannot initialise " + file;
        return false;
    }
    return true;
}

}  // namespace

// The largest shift of any one edge, not a sum: {10, 10, 50, 30} and {12, 10, 50, 27} are 3 apart.
// Zero means the boxes are identical.
int Box::distance(const Box& o) const {
    return std::max({std::abs(x0 - o.x0), std::abs(y0 - o.y0), std::abs(x1 - o.x1), std::abs(y1 - o.y1)});
}

// The box is half-open: a lone differing pixel at (5, 7) gives {5, 7, 6, 8}. One colour channel
// off by more than kBoxThreshold is enough; alpha is not looked at.
Box boxOf(const Picture& p, uint32_t backdropRgb) {
    const int br = int(backdropRgb >> 16 & 0xFF), bg = int(backdropRgb >> 8 & 0xFF),
              bb = int(backdropRgb & 0xFF);
    // Starts inside out, so the first differing pixel sets all four edges through min and max.
    Box b{p.width, p.height, 0, 0};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = p.at(x, y);
            if (std::abs(px[0] - br) > kBoxThreshold || std::abs(px[1] - bg) > kBoxThreshold ||
                std::abs(px[2] - bb) > kBoxThreshold) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
        }
    }
    // With no differing pixel the edges are still inside out and depend on the picture's size; one
    // fixed empty value makes empty boxes equal to each other.
    if (b.empty()) b = Box{};
    return b;
}

void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

bool Host::start(int width, int height, int fps, std::string& why) {
    width_ = width, height_ = height, fps_ = fps;
    base_set_log_handler(logHandler, nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        why = "no X display (run under xvfb-run)";
        return false;
    }
    // Platform and display have to be set before obs_startup, which already uses them.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        why = "obs_startup failed";
        return false;
    }
    // Set before the remaining steps, so that stop() also shuts libobs down when one of them
    // fails; before this point stop() does nothing.
    started_ = true;
    obs_video_info ovi{};
    ovi.graphics_module = "libobs-opengl.so.1";
    ovi.fps_num = uint32_t(fps);
    ovi.fps_den = 1;
    // Canvas and output have the same size, so frames are not rescaled and can be compared with a
    // reference pixel by pixel.
    ovi.base_width = ovi.output_width = uint32_t(width);
    ovi.base_height = ovi.output_height = uint32_t(height);
    // BGRA: the format OBS's OpenGL module reads back as it is (its RGBA
    // output comes back empty).
    ovi.output_format = VIDEO_FORMAT_BGRA;
    ovi.gpu_conversion = false;  // RGBA frames are read back as they are
    ovi.colorspace = VIDEO_CS_709;
    ovi.range = VIDEO_RANGE_FULL;
    ovi.scale_type = OBS_SCALE_BICUBIC;
    if (const int r = obs_reset_video(&ovi); r != OBS_VIDEO_SUCCESS) {
        why = "obs_reset_video failed (" + std::to_string(r) + ")";
        return false;
    }
    obs_audio_info oai{48000, SPEAKERS_STEREO};
    obs_reset_audio(&oai);
    // This module provides the color_source created below as the backdrop.
    if (!loadModule(std::string(kSystemModules) + "/image-source.so",
                    std::string(kSystemModuleData) + "/image-source", why))
        return false;
    if (!loadModule(VX_BINARY_DIR "/obs-plugins/vexel3d-title.so", VX_SOURCE_DIR "/obs/data", why))
        return false;

    scene_ = obs_scene_create("scene");
    obs_data_t* c = obs_data_create();
    obs_data_set_int(c, "width", width);
    obs_data_set_int(c, "height", height);
    colour_ = obs_source_create("color_source", "backdrop", c, nullptr);
    obs_data_release(c);
    if (!colour_) {
        why = "no colour source";
        return false;
    }
    setBackdrop(0x000000);
    // Added to the scene first, so a title added later lies above it.
    obs_scene_add(scene_, colour_);
    // With no conversion asked for, frames arrive in the BGRA output format set above, which
    // onFrame relies on.
    obs_add_raw_video_callback(nullptr, &Host::onFrame, this);
    obs_set_output_source(0, obs_scene_get_source(scene_));
    return true;
}

// Undoes start() from the output inwards: once the callback is removed no frame reaches this
// object, and the sources and scene are released before obs_shutdown.
void Host::stop() {
    if (!started_) return;
    obs_set_output_source(0, nullptr);
    obs_remove_raw_video_callback(&Host::onFrame, this);
    removeTitle();
    obs_source_release(colour_);
    obs_scene_release(scene_);
    colour_ = nullptr;
    scene_ = nullptr;
    obs_shutdown();
    started_ = false;
}

// Also sets the colour onFrame measures boxes against. Frames rendered in the old colour can still
// arrive afterwards and then give a box around everything, so let a few pass and discard their
// summaries. For 0x203040 the value handed to OBS is 0xFF403020.
void Host::setBackdrop(uint32_t rgb) {
    backdrop_ = rgb;
    // OBS colours are 0xAABBGGRR.
    const uint32_t abgr = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    obs_data_t* c = obs_data_create();
    obs_data_set_int(c, "color", abgr);
    obs_data_set_int(c, "width", width_);
    obs_data_set_int(c, "height", height_);
    obs_source_update(colour_, c);
    obs_data_release(c);
}

// Replaces any earlier title. The host owns the returned source until removeTitle(), so the caller
// must not release it; the caller does keep its own reference to settings. Null means OBS could
// not create the source.
obs_source_t* Host::addTitle(obs_data_t* settings, const char* name) {
    removeTitle();
    title_ = obs_source_create("vexel3d_title", name, settings, nullptr);
    if (title_) titleItem_ = obs_scene_add(scene_, title_);
    return title_;
}

// The scene item goes first, then the host's own reference to the source. Clearing both pointers
// makes a second call harmless, as when a test's TearDown is followed by stop().
void Host::removeTitle() {
    if (titleItem_) obs_sceneitem_remove(titleItem_);
    titleItem_ = nullptr;
    if (title_) obs_source_release(title_);
    title_ = nullptr;
}

// Goes through OBS's real hotkey path: finds the current title's hotkey by name, binds it to F9
// for a moment and injects the key. Returns false if the title has registered no such hotkey.
bool Host::pressHotkey(const char* name) {
    struct Find {
        const char* name;
        obs_source_t* source;
        obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
    } find{name, title_};
    obs_enum_hotkeys(
        [](void* data, obs_hotkey_id id, obs_hotkey_t* key) {
            auto* f = static_cast<Find*>(data);
            if (std::string(obs_hotkey_get_name(key)) != f->name) return true;
            // The registerer is a weak source only for this type, so the cast below depends on
            // this check.
            if (obs_hotkey_get_registerer_type(key) != OBS_HOTKEY_REGISTERER_SOURCE) return true;
            obs_weak_source_t* weak = static_cast<obs_weak_source_t*>(obs_hotkey_get_registerer(key));
            // Another source of the same kind registers the same names; only the current title's
            // hotkey counts.
            if (!obs_weak_source_references_source(weak, f->source)) return true;
            f->id = id;
            return false;
        },
        &find);
    if (find.id == OBS_INVALID_HOTKEY_ID) return false;
    obs_key_combination_t combo{0, OBS_KEY_F9};
    obs_hotkey_load_bindings(find.id, &combo, 1);
    // The release beforehand makes sure the press is seen as a change of state.
    obs_hotkey_inject_event(combo, false);
    obs_hotkey_inject_event(combo, true);
    obs_hotkey_inject_event(combo, false);
    // Without unbinding, F9 would still fire this hotkey when the next one is pressed, for example
    // play_out along with restart.
    obs_hotkey_load_bindings(find.id, nullptr, 0);
    return true;
}

// Asks the title itself through its get_stats procedure; without a title, or if the call fails,
// the result is a default Counters.
Counters Host::counters() const {
    Counters c;
    if (!title_) return c;
    calldata_t cd;
    calldata_init(&cd);
    if (proc_handler_call(obs_source_get_proc_handler(title_), "get_stats", &cd)) {
        c.framesShown = calldata_int(&cd, "frames_shown");
        c.framesSkipped = calldata_int(&cd, "frames_skipped");
        c.builds = calldata_int(&cd, "builds");
        c.commandsDropped = calldata_int(&cd, "commands_dropped");
        c.lastBuildMs = calldata_float(&cd, "last_build_ms");
        c.maxFrameMs = calldata_float(&cd, "max_frame_ms");
    }
    calldata_free(&cd);
    return c;
}

// Called by OBS on its video thread. The picture, box and checksum are made before the lock is
// taken, so a waiting test is held up only for the final hand-over. With summarise_ off, frames
// are merely counted.
void Host::onFrame(void* data, video_data* frame) {
    auto* h = static_cast<Host*>(data);
    if (!h->summarise_) {
        std::lock_guard lock(h->mutex_);
        ++h->seen_;
        return;
    }
    Picture p;
    p.width = h->width_;
    p.height = h->height_;
    p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
    for (int y = 0; y < p.height; ++y) {
        // Rows are found by linesize, since OBS may pad them beyond width * 4 bytes; the copy is
        // tightly packed.
        const uint8_t* in = frame->data[0] + size_t(y) * frame->linesize[0];
        uint8_t* out = p.rgba.data() + size_t(y) * size_t(p.width) * 4;
        for (int x = 0; x < p.width; ++x, in += 4, out += 4)
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
    }
    FrameSummary s;
    s.timestamp = frame->timestamp;
    s.box = boxOf(p, h->backdrop_);
    // Mixes in each pixel's red, green and blue in order, leaving alpha out. waitStanding compares
    // the sums to notice a picture that changes while its box stays the same.
    uint64_t sum = 1469598103934665603ull;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        sum = (sum ^ (p.rgba[i] | p.rgba[i + 1] << 8 | p.rgba[i + 2] << 16)) * 1099511628211ull;
    s.checksum = sum;
    std::lock_guard lock(h->mutex_);
    h->summaries_.push_back(s);
    h->latest_ = std::move(p);
    ++h->seen_;
}

// Hands over the summaries gathered since the last call and leaves the list empty, so callers that
// need a longer history append the results to their own.
std::vector<FrameSummary> Host::takeSummaries() {
    std::lock_guard lock(mutex_);
    std::vector<FrameSummary> out;
    out.swap(summaries_);
    return out;
}

// A copy of the newest picture, which may be later than the last summary taken; takeSummaries()
// does not clear it.
Picture Host::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

uint64_t Host::framesSeen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Counts messages containing the text, each once, over the whole run, as the log is never cleared.
// Tests expecting an exact count need a text unique to them, such as a source name of their own.
int Host::logLinesWith(const std::string& text) const {
    std::lock_guard lock(logMutex);
    return int(std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Returns a copy, so the caller can go through it while OBS keeps logging.
std::vector<std::string> Host::logLines() const {
    std::lock_guard lock(logMutex);
    return logged;
}

}  // namespace obshost
