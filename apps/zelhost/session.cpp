// session.cpp: what the commands share (documented in session.h).
#include "session.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "zel/zelproject.h"

namespace zh {

VideoFormat patternFormat(const Options& o) {
    VideoFormat f = o.format.value_or(VideoFormat{});
    if (o.fieldOrder) {
        f.scan = *o.fieldOrder;
        if (f.interlaced() && f.height % 4) {
            throw UsageError("--field-order: an interlaced picture needs a height divisible by 4, not " +
                             std::to_string(f.height));
        }
    }
    return f;
}

int64_t patternFrames(const Options& o, const VideoFormat& f) {
    const Duration d = o.duration.value_or(Duration{10, Duration::Unit::Seconds, "10s"});
    const int64_t fields = durationFields(d, f);
    const int64_t frames = (fields + f.fieldsPerFrame() - 1) / f.fieldsPerFrame();
    if (frames < 1) throw UsageError("--duration " + d.text + " is shorter than one frame");
    return frames;
}

std::unique_ptr<VideoSource> openSource(const Options& o) {
    if (o.input) {
        InputOptions in;
        in.scan = o.fieldOrder;
        in.allowPlaylists = o.allowPlaylists;
        in.frameRate = o.frameRate;
        in.length = o.duration;
        return openVideoFile(*o.input, in);
    }
    const VideoFormat f = patternFormat(o);
    return makeTestPattern(f, patternFrames(o, f));
}

// The host's project for the run. An interlaced run renders fields with the
// field pixel aspect flag; a progressive one renders whole frames as its
// "fields", and the plug-in doubles the project's pixel aspect for a field,
// so the project states half the frame's (square) pixel aspect. Pictures and
// colours are converted in the video's colour convention.
void setProject(const VideoFormat& f, ZelColourConvention colour, uint16_t interlacedPixelAspect) {
    ZelProject p{};
    p.fieldWidth = f.width;
    p.fieldHeight = f.fieldHeight();
    p.pixelAspect = f.interlaced() ? interlacedPixelAspect : 500;
    p.framesPerSecond = std::max(1, int(f.framesPerSecond() + 0.5));
    p.progressive = f.interlaced() ? 0 : 1;
    p.colourMatrix = colour.matrix;
    p.colourRange = colour.range;
    zelProjectSet(&p);
}

// ---- The operator directory -------------------------------------------------------

namespace {

std::string programDir() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path().string();
}

}  // namespace

std::string operatorDirectory(const std::string& optionDir) {
    if (!optionDir.empty()) return optionDir;
    if (const char* env = std::getenv("ZELOPS"); env && *env) return env;
    // Installed, the operator directory lies in the library directory; in
    // the build tree it is ops/ beside bin/.
    const std::filesystem::path dir = programDir();
#ifdef ZELHOST_INSTALLED_OPS
    std::error_code ec;
    const std::filesystem::path installed = (dir / ZELHOST_INSTALLED_OPS).lexically_normal();
    if (std::filesystem::is_regular_file(installed / "quillon.so", ec)) return installed.string();
#endif
    return (dir / ".." / "ops").lexically_normal().string();
}

// ---- Templates ------------------------------------------------------------------------

std::string templateDirectory() {
    if (const char* env = std::getenv("ZEL_TEMPLATES"); env && *env) return env;
    const std::filesystem::path dir = programDir();
#ifdef ZELHOST_INSTALLED_TEMPLATES
    std::error_code ec;
    const std::filesystem::path installed = (dir / ZELHOST_INSTALLED_TEMPLATES).lexically_normal();
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
#endif
    // The build tree copies them to share/ beside bin/.
    return (dir / ".." / "share" / "vexel3d" / "templates").lexically_normal().string();
}

std::optional<TitleTemplate> loadTemplate(const Options& o) {
    if (!o.templateName) return std::nullopt;
    return TitleTemplate::load(templatePath(*o.templateName, templateDirectory()));
}

// ---- Settings files ---------------------------------------------------------------------

void buildSettings(TitleOperator& op, const Options& o, const VideoFormat& f, uint32_t length,
                   TextureFiles& files, const TitleTemplate* tmpl) {
    op.loadDefaults(length);
    if (o.settingsFile) loadRawSettings(*o.settingsFile, op.settings());
    // A key of --set is a setting, else a slot of the template.
    std::map<std::string, std::string> slots;
    for (const auto& [key, value] : o.overrides) {
        if (isJsonSettingsKey(key)) continue;
        if (!tmpl || !tmpl->hasSlot(key)) {
            throw UsageError("--set " + key + ": " + key + " is " +
                             (tmpl ? "neither a settings key nor a slot of the template " + tmpl->name()
                                   : std::string("no settings key (and a slot needs --template)")));
        }
        slots[key] = value;
    }
    if (tmpl) {
        tmpl->apply(slots, f, op.settings(), files);
    } else if (o.settingsJson) {
        loadJsonSettings(*o.settingsJson, f, op.settings(), files);
    }
    for (const auto& [key, value] : o.overrides) {
        if (isJsonSettingsKey(key)) applyJsonOverride(key, value, "--set", f, op.settings(), files);
    }
    applyTitleOptions(o.title, f, length, op.settings(), files, kOptionPrefix);
}

void refuseFilesInRecord(const Options& o, const TextureFiles& files) {
    if (o.saveSettings && files.any()) {
        throw UsageError(
            "--save-settings: a texture given as a picture file cannot be stored in a settings record; "
            "name it by an image-pool path, or use --save-settings-json");
    }
}

void saveSettings(const Options& o, const TitleSettings& settings, const TextureFiles& files) {
    if (o.saveSettings) {
        refuseFilesInRecord(o, files);
        saveRawSettings(*o.saveSettings, settings);
    }
    if (o.saveSettingsJson) saveJsonSettings(*o.saveSettingsJson, settings, files);
}

}  // namespace zh
