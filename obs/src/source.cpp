// source.cpp: the "3D Title" source (see source.h).
#include "source.h"

#include <obs/obs-module.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "engine.h"

namespace vxobs {

namespace {

// Property names.
constexpr const char* kSettingsFile = "settings_file";
// These strings are the keys under which OBS saves a source's settings, so renaming one makes
// existing scenes lose that value and fall back to the default.
constexpr const char* kText = "text";
constexpr const char* kFont = "font";
constexpr const char* kSize = "size";
constexpr const char* kShaping = "shaping";
constexpr const char* kMotion = "motion";
constexpr const char* kFlyIn = "fly_in";
constexpr const char* kFlyInDuration = "fly_in_duration";
constexpr const char* kFlyOut = "fly_out";
constexpr const char* kFlyOutDuration = "fly_out_duration";
constexpr const char* kSpin = "spin";
constexpr const char* kSpinSpeed = "spin_speed";
constexpr const char* kSpinReverse = "spin_reverse";
constexpr const char* kFadeIn = "fade_in";
constexpr const char* kFadeOut = "fade_out";
constexpr const char* kCustomSize = "custom_size";
constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";
constexpr const char* kPlayOut = "play_out";
constexpr const char* kRestart = "restart";

// Only the exact value "settings" hands the motion to the settings file; requestOf() and
// motionChanged() treat anything else as set here.
constexpr const char* kMotionHere = "here";
constexpr const char* kMotionFromSettings = "settings";

// The motion properties, shown when the motion is set here.
constexpr const char* kMotionProperties[] = {kFlyIn,     kFlyInDuration, kFlyOut, kFlyOutDuration, kSpin,
                                             kSpinSpeed, kSpinReverse,   kFadeIn, kFadeOut};

// One entry of a drop-down list. value is what gets saved and what requestOf() passes on
// unchanged, so it must be a word the title option accepts, while text can change freely.
struct Named {
    const char* text;   // locale key
    const char* value;  // as the option takes it
};
constexpr Named kDirections[] = {
    {"None", "none"},
    {"Up", "up"},
    {"UpRight", "up-right"},
    {"Right", "right"},
    {"DownRight", "down-right"},
    {"Down", "down"},
    {"DownLeft", "down-left"},
    {"Left", "left"},
    {"UpLeft", "up-left"},
};
// The axis names are shown as they stand, not looked up as locale keys: getProperties() adds this
// list with locale false.
constexpr Named kSpinAxes[] = {{"None", "none"}, {"X", "x"},   {"Y", "y"},   {"Z", "z"},
                               {"XY", "xy"},     {"YZ", "yz"}, {"XZ", "xz"}, {"XYZ", "xyz"}};
constexpr Named kSpinSpeeds[] = {{"Slow", "slow"}, {"Normal", "normal"}, {"Fast", "fast"}};

// The data pointer OBS passes to the callbacks below, living from create() to destroy(). Settings
// go out through post() to the engine as a request, and commands go out through the channel;
// pictures come back through handover and are drawn by drawPatch(). No callback waits for a title
// to be rendered.
struct TitleSource {
    obs_source_t* source = nullptr;
    std::shared_ptr<Handover> handover = std::make_shared<Handover>();
    std::shared_ptr<Channel> channel;
    obs_hotkey_id playOutKey = OBS_INVALID_HOTKEY_ID;
    obs_hotkey_id restartKey = OBS_INVALID_HOTKEY_ID;

    // What the current request was made for (UI and graphics threads).
    std::mutex mutex;
    // Owned: post() takes a reference before storing it and destroy() gives it back. Null until
    // the first post(). videoTick() uses it to make a new request when only the canvas has
    // changed.
    obs_data_t* settings = nullptr;  // a reference to the last settings
    bool followsCanvas = true;
    // The canvas as of the last post(), which videoTick() compares with the current one. Atomic,
    // because post() can run on the UI thread while the graphics thread reads.
    std::atomic<uint32_t> canvasWidth{0}, canvasHeight{0}, canvasNum{0}, canvasDen{0};
    std::atomic<uint32_t> width{0}, height{0};  // of the source's frame

    // Graphics thread: the patch drawn and its texture, made again only
    // when the patch's size changes.
    Patch drawn;
    gs_texture_t* texture = nullptr;
    // Both 0 when there is no texture, so they match no patch that has pixels.
    int textureWidth = 0, textureHeight = 0;
};

std::string durationText(double seconds) {
    char buf[48];
    // Six significant digits without trailing zeros: 1.0 becomes "1s" and 0.5 becomes "0.5s".
    std::snprintf(buf, sizeof buf, "%.6gs", seconds);
    return buf;
}

// The request of a source's settings for frames of the canvas (or its own
// size).
std::shared_ptr<const TitleRequest> requestOf(obs_data_t* s, const obs_video_info& ovi) {
    auto r = std::make_shared<TitleRequest>();
    if (const char* path = obs_data_get_string(s, kSettingsFile)) r->settingsFile = path;
    // An empty text adds no option at all, which is how the "FromSettings" choice of the shaping
    // list, whose value is empty, leaves the matter to the settings file.
    const auto option = [&](const char* name, std::string text) {
        if (!text.empty()) r->options.emplace_back(name, std::move(text));
    };
    option("title", obs_data_get_string(s, kText));
    option("font", obs_data_get_string(s, kFont));
    // 0 stands for no size given, so the option is left out as an empty text would be.
    if (const long long size = obs_data_get_int(s, kSize); size != 0) option("size", std::to_string(size));
    option("shaping", obs_data_get_string(s, kShaping));
    // With the motion taken from the settings file none of these nine options is sent. Otherwise
    // all the durations are, even zero ones as "0s", since their text is never empty.
    if (std::string(obs_data_get_string(s, kMotion)) != kMotionFromSettings) {
        option("fly-in", obs_data_get_string(s, kFlyIn));
        option("fly-in-duration", durationText(obs_data_get_double(s, kFlyInDuration)));
        option("fly-out", obs_data_get_string(s, kFlyOut));
        option("fly-out-duration", durationText(obs_data_get_double(s, kFlyOutDuration)));
        option("spin", obs_data_get_string(s, kSpin));
        option("spin-speed", obs_data_get_string(s, kSpinSpeed));
        option("spin-reverse", obs_data_get_bool(s, kSpinReverse) ? "yes" : "no");
        option("fade-in", durationText(obs_data_get_double(s, kFadeIn)));
        option("fade-out", durationText(obs_data_get_double(s, kFadeOut)));
    }
    if (obs_data_get_bool(s, kCustomSize)) {
        // Clamped before the conversion to int, as stored settings can hold any 64-bit number:
        // 5000000000 becomes 1048576 instead of wrapping round.
        r->width = int(std::clamp<long long>(obs_data_get_int(s, kWidth), 0, 1 << 20));
        r->height = int(std::clamp<long long>(obs_data_get_int(s, kHeight), 0, 1 << 20));
    } else {
        r->width = int(ovi.base_width);
        r->height = int(ovi.base_height);
    }
    // A zero numerator or denominator, as in a zeroed ovi, is replaced, giving 30/1 when both are
    // missing.
    r->rateNum = ovi.fps_num ? ovi.fps_num : 30;
    r->rateDen = ovi.fps_den ? ovi.fps_den : 1;
    return r;
}

// Runs on the UI thread from create() and update(), and on the graphics thread from videoTick().
// The channel must already be attached, as the request goes to it.
void post(TitleSource& t, obs_data_t* settings) {
    // Zeroed first because the result of the call is not checked. If no video is set up yet, the
    // canvas is recorded as 0 x 0 and videoTick() posts again once there is a real one.
    obs_video_info ovi{};
    obs_get_video_info(&ovi);
    t.canvasWidth = ovi.base_width;
    t.canvasHeight = ovi.base_height;
    t.canvasNum = ovi.fps_num;
    t.canvasDen = ovi.fps_den;
    {
        std::lock_guard lock(t.mutex);
        if (settings != t.settings) {
            // The new reference is taken before the old one is released. On the first call the old
            // one is null, which obs_data_release accepts. When videoTick() passes the stored
            // settings back in, the pointers are equal and nothing changes hands.
            obs_data_addref(settings);
            obs_data_release(t.settings);
            t.settings = settings;
        }
        t.followsCanvas = !obs_data_get_bool(settings, kCustomSize);
    }
    std::shared_ptr<const TitleRequest> request = requestOf(settings, ovi);
    // Set as soon as the request is made, so getWidth() and getHeight() give the new size before
    // the render thread has built the title.
    t.width = uint32_t(request->width);
    t.height = uint32_t(request->height);
    Engine::get().request(*t.channel, std::move(request));
}

// [SECTION] Callbacks

const char* getName(void*) {
    return obs_module_text("Title3D");
}

void onPlayOut(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    // OBS calls a hotkey's function on press and on release; acting on the press alone sends one
    // command per stroke. The properties button calls this too, with pressed true.
    if (pressed) Engine::get().command(*static_cast<TitleSource*>(data)->channel, Command::PlayOut);
}

void onRestart(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    if (pressed) Engine::get().command(*static_cast<TitleSource*>(data)->channel, Command::Start);
}

void getStats(void* data, calldata_t* cd) {
    const ChannelStats s = Engine::get().stats(*static_cast<TitleSource*>(data)->channel);
    // The names and types here must match the declaration string given to proc_handler_add() in
    // create(), by which callers read the results.
    calldata_set_int(cd, "frames_shown", (long long)s.framesShown);
    calldata_set_int(cd, "frames_skipped", (long long)s.framesSkipped);
    calldata_set_int(cd, "builds", (long long)s.builds);
    calldata_set_float(cd, "last_build_ms", s.lastBuildMs);
    calldata_set_float(cd, "max_frame_ms", s.maxFrameMs);
    calldata_set_int(cd, "commands_dropped", (long long)s.commandsDropped);
}

void* create(obs_data_t* settings, obs_source_t* source) {
    auto* t = new TitleSource;
    t->source = source;
    // Attached before the hotkeys and the procedure are registered, because their callbacks use
    // the channel and may be called from other threads as soon as they are known to OBS.
    t->channel = Engine::get().attach(source, t->handover);
    t->playOutKey = obs_hotkey_register_source(source, "vexel3d_title.play_out", obs_module_text("PlayOut"),
                                               onPlayOut, t);
    t->restartKey =
        obs_hotkey_register_source(source, "vexel3d_title.restart", obs_module_text("Restart"), onRestart, t);
    proc_handler_add(obs_source_get_proc_handler(source),
                     "void get_stats(out int frames_shown, out int frames_skipped, out int builds, "
                     "out float last_build_ms, out float max_frame_ms, out int commands_dropped)",
                     getStats, t);
    // Only posts the request; the title starts when activate() sends Start.
    post(*t, settings);
    return t;
}

void destroy(void* data) {
    auto* t = static_cast<TitleSource*>(data);
    // Comes first, so that the engine drops the channel before what belongs to the source is torn
    // down. The channel and the handover are shared, so the render thread may hold them a little
    // longer than this object lives.
    Engine::get().detach(t->channel);
    obs_data_release(t->settings);
    if (t->texture) {
        // Textures may be destroyed only inside the graphics context, which this thread has to
        // enter for the purpose.
        obs_enter_graphics();
        gs_texture_destroy(t->texture);
        obs_leave_graphics();
    }
    delete t;
}

void update(void* data, obs_data_t* settings) {
    post(*static_cast<TitleSource*>(data), settings);
}

void activate(void* data) {
    // Start and not a plain show: each time the source becomes active, its animation runs from the
    // beginning.
    Engine::get().command(*static_cast<TitleSource*>(data)->channel, Command::Start);
}

void deactivate(void* data) {
    // Hide makes step() put the timeline into hiding at once, with no exit animation; that is
    // played only for PlayOut, from the hotkey or the button.
    Engine::get().command(*static_cast<TitleSource*>(data)->channel, Command::Hide);
}

// Graphics thread: notices a new canvas size or rate (a few loads a frame).
void videoTick(void* data, float) {
    auto* t = static_cast<TitleSource*>(data);
    obs_video_info ovi{};
    if (!obs_get_video_info(&ovi)) return;
    if (ovi.base_width == t->canvasWidth && ovi.base_height == t->canvasHeight &&
        ovi.fps_num == t->canvasNum && ovi.fps_den == t->canvasDen)
        return;
    // Only tried, so the graphics thread never waits here for the UI thread. On failure the
    // recorded canvas stays old, so the comparison above fails again on the next tick and the post
    // is retried.
    std::unique_lock lock(t->mutex, std::try_to_lock);
    if (!lock || !t->settings) return;  // the UI thread is posting: next frame
    obs_data_t* s = t->settings;
    // A reference of its own keeps the settings alive after the unlock, when another post() may
    // replace them. The lock has to go first because post() takes the same mutex, which is not
    // recursive.
    obs_data_addref(s);
    lock.unlock();
    post(*t, s);
    obs_data_release(s);
}

uint32_t getWidth(void* data) {
    // An atomic load without the mutex, so OBS can ask for the size at any time without waiting
    // for a post.
    return static_cast<TitleSource*>(data)->width;
}

uint32_t getHeight(void* data) {
    return static_cast<TitleSource*>(data)->height;
}

// Graphics thread: uploads a new patch, if one came, and draws the patch at
// its place. Blending is as OBS's own for a frame of straight alpha: in
// linear light where the scene draws so (the texture read as sRGB into an
// sRGB target), the colour by its alpha over what lies beneath.
void drawPatch(TitleSource& t, gs_effect_t* effect) {
    // When nothing new has come, drawn and the texture stay as they are and the last picture is
    // drawn again. An empty patch uploads nothing and keeps the texture, which a later patch of
    // the same size can reuse.
    if (t.handover->take(t.drawn) && !t.drawn.rect.empty()) {
        const Rect& r = t.drawn.rect;
        if (!t.texture || t.textureWidth != r.width() || t.textureHeight != r.height()) {
            // Does nothing for the null texture of the first patch.
            gs_texture_destroy(t.texture);
            t.texture =
                gs_texture_create(uint32_t(r.width()), uint32_t(r.height()), GS_RGBA, 1, nullptr, GS_DYNAMIC);
            // If the creation failed the size is recorded as 0 x 0: nothing is drawn, and the next
            // patch that arrives tries again.
            t.textureWidth = t.texture ? r.width() : 0;
            t.textureHeight = t.texture ? r.height() : 0;
        }
        // The row length is in bytes, so a patch 64 pixels wide has rows of 256, with no padding
        // between them, just as show() wrote them.
        if (t.texture) gs_texture_set_image(t.texture, t.drawn.rgba.data(), uint32_t(r.width()) * 4, false);
    }
    const Rect& r = t.drawn.rect;
    // Draws only when the texture has the size of the patch in drawn; after an empty patch, or a
    // failed creation, the source stays transparent.
    if (r.empty() || !t.texture || t.textureWidth != r.width() || t.textureHeight != r.height()) return;
    const bool linear = gs_get_linear_srgb();
    // Remembered and put back at the end, because this setting is shared with whatever OBS draws
    // next.
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(linear);
    gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
    if (linear)
        gs_effect_set_texture_srgb(image, t.texture);
    else
        gs_effect_set_texture(image, t.texture);
    gs_matrix_push();
    // The texture holds only the covered rectangle, so it is moved to that rectangle's place in
    // the source's frame; without this a title would sit in the top left corner.
    gs_matrix_translate3f(float(r.x0), float(r.y0), 0.0f);
    // Width and height of 0 mean the texture's own size, so the patch is drawn pixel for pixel.
    gs_draw_sprite(t.texture, 0, 0, 0);
    gs_matrix_pop();
    gs_enable_framebuffer_srgb(previous);
}

void videoRender(void* data, gs_effect_t* effect) {
    auto& t = *static_cast<TitleSource*>(data);
    // An effect passed in is already running its pass, so the patch is drawn straight into it.
    // Without one, the default effect's "Draw" technique is run here, once per pass.
    if (effect) {
        drawPatch(t, effect);
        return;
    }
    effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    while (gs_effect_loop(effect, "Draw")) drawPatch(t, effect);
}

// OBS uses these where a setting has never been set. The empty texts and the size of 0 add no
// option in requestOf(), whereas the motion defaults do go into the request, since the motion is
// set here by default.
void getDefaults(obs_data_t* s) {
    obs_data_set_default_string(s, kSettingsFile, "");
    obs_data_set_default_string(s, kText, "");
    obs_data_set_default_string(s, kFont, "");
    obs_data_set_default_int(s, kSize, 0);
    obs_data_set_default_string(s, kShaping, "");
    obs_data_set_default_string(s, kMotion, kMotionHere);
    obs_data_set_default_string(s, kFlyIn, "up");
    obs_data_set_default_double(s, kFlyInDuration, 1.0);
    obs_data_set_default_string(s, kFlyOut, "up");
    obs_data_set_default_double(s, kFlyOutDuration, 1.0);
    obs_data_set_default_string(s, kSpin, "none");
    obs_data_set_default_string(s, kSpinSpeed, "normal");
    obs_data_set_default_bool(s, kSpinReverse, false);
    obs_data_set_default_double(s, kFadeIn, 0.0);
    obs_data_set_default_double(s, kFadeOut, 0.5);
    obs_data_set_default_bool(s, kCustomSize, false);
    obs_data_set_default_int(s, kWidth, 1280);
    obs_data_set_default_int(s, kHeight, 720);
}

void addNamedList(obs_properties_t* props, const char* name, const char* text, const Named* items, size_t n,
                  bool locale) {
    obs_property_t* p = obs_properties_add_list(props, name, obs_module_text(text), OBS_COMBO_TYPE_LIST,
                                                OBS_COMBO_FORMAT_STRING);
    for (size_t i = 0; i < n; ++i)
        obs_property_list_add_string(p, locale ? obs_module_text(items[i].text) : items[i].text,
                                     items[i].value);
}

bool motionChanged(obs_properties_t* props, obs_property_t*, obs_data_t* s) {
    // The same test as in requestOf(), so the fields hidden are those whose values are not sent.
    // Their stored values are kept and come back with the choice.
    const bool here = std::string(obs_data_get_string(s, kMotion)) != kMotionFromSettings;
    for (const char* name : kMotionProperties)
        obs_property_set_visible(obs_properties_get(props, name), here);
    // True tells OBS to rebuild the properties view, without which the changed visibility would
    // not show.
    return true;
}

bool customSizeChanged(obs_properties_t* props, obs_property_t*, obs_data_t* s) {
    const bool own = obs_data_get_bool(s, kCustomSize);
    obs_property_set_visible(obs_properties_get(props, kWidth), own);
    obs_property_set_visible(obs_properties_get(props, kHeight), own);
    return true;
}

bool playOutClicked(obs_properties_t*, obs_property_t*, void* data) {
    // Shares the hotkey's path as if the key had been pressed; the hotkey id and handle are not
    // used there. Returning false leaves the properties view as it is.
    onPlayOut(data, 0, nullptr, true);
    return false;
}

bool restartClicked(obs_properties_t*, obs_property_t*, void* data) {
    onRestart(data, 0, nullptr, true);
    return false;
}

obs_properties_t* getProperties(void*) {
    obs_properties_t* props = obs_properties_create();
    obs_properties_add_path(props, kSettingsFile, obs_module_text("SettingsFile"), OBS_PATH_FILE,
                            obs_module_text("SettingsFileFilter"), nullptr);
    obs_properties_add_text(props, kText, obs_module_text("Text"), OBS_TEXT_MULTILINE);
    obs_properties_add_text(props, kFont, obs_module_text("Font"), OBS_TEXT_DEFAULT);
    obs_properties_add_int(props, kSize, obs_module_text("Size"), 0, 500, 1);
    // The empty value of the first entry is also the default, and makes requestOf() leave the
    // option out.
    const Named shaping[] = {{"FromSettings", ""}, {"On", "on"}, {"Off", "off"}};
    addNamedList(props, kShaping, "Shaping", shaping, 3, true);

    const Named motion[] = {{"MotionHere", kMotionHere}, {"MotionFromSettings", kMotionFromSettings}};
    addNamedList(props, kMotion, "Motion", motion, 2, true);
    // Set on the list itself, since the visibility of the motion fields depends on its value
    // alone.
    obs_property_set_modified_callback(obs_properties_get(props, kMotion), motionChanged);
    addNamedList(props, kFlyIn, "FlyIn", kDirections, std::size(kDirections), true);
    obs_property_float_set_suffix(
        obs_properties_add_float(props, kFlyInDuration, obs_module_text("FlyInDuration"), 0, 60, 0.1), " s");
    addNamedList(props, kFlyOut, "FlyOut", kDirections, std::size(kDirections), true);
    obs_property_float_set_suffix(
        obs_properties_add_float(props, kFlyOutDuration, obs_module_text("FlyOutDuration"), 0, 60, 0.1),
        " s");
    addNamedList(props, kSpin, "Spin", kSpinAxes, std::size(kSpinAxes), false);
    addNamedList(props, kSpinSpeed, "SpinSpeed", kSpinSpeeds, std::size(kSpinSpeeds), true);
    obs_properties_add_bool(props, kSpinReverse, obs_module_text("SpinReverse"));
    obs_property_float_set_suffix(
        obs_properties_add_float(props, kFadeIn, obs_module_text("FadeIn"), 0, 60, 0.1), " s");
    obs_property_float_set_suffix(
        obs_properties_add_float(props, kFadeOut, obs_module_text("FadeOut"), 0, 60, 0.1), " s");

    obs_property_set_modified_callback(
        obs_properties_add_bool(props, kCustomSize, obs_module_text("CustomSize")), customSizeChanged);
    // These limits bind the editor only; requestOf() clamps a stored value to the wider range 0 to
    // 1048576. The step of 2 moves the arrows by two pixels.
    obs_properties_add_int(props, kWidth, obs_module_text("Width"), kMinSide, kMaxSide, 2);
    obs_properties_add_int(props, kHeight, obs_module_text("Height"), kMinSide, kMaxSide, 2);

    obs_properties_add_button(props, kPlayOut, obs_module_text("PlayOut"), playOutClicked);
    obs_properties_add_button(props, kRestart, obs_module_text("Restart"), restartClicked);
    return props;
}

obs_source_info makeInfo() {
    obs_source_info info{};
    // Saved in scene files to name the kind of source, so changing it would orphan the titles in
    // existing scenes.
    info.id = "vexel3d_title";
    info.type = OBS_SOURCE_TYPE_INPUT;
    // A synchronous source, drawn by video_render: OBS draws only the patch
    // the title covers, not a frame of the whole canvas.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB | OBS_SOURCE_DO_NOT_DUPLICATE;
    info.get_name = getName;
    info.create = create;
    info.destroy = destroy;
    info.update = update;
    info.activate = activate;
    info.deactivate = deactivate;
    info.video_tick = videoTick;
    info.video_render = videoRender;
    info.get_width = getWidth;
    info.get_height = getHeight;
    info.get_defaults = getDefaults;
    info.get_properties = getProperties;
    info.icon_type = OBS_ICON_TYPE_TEXT;
    return info;
}

}  // namespace

const obs_source_info& titleSourceInfo() {
    // Built on the first call and kept from then on, so the reference stays valid after the
    // return.
    static const obs_source_info info = makeInfo();
    return info;
}

}  // namespace vxobs
