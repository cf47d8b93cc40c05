// session.h: what the commands share: the input and the project of a run
// (render, probe, edit), the operator directory and the settings files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "options.h"
#include "templates.h"
#include "titleoperator.h"
#include "titlesettings.h"
#include "video/source.h"
#include "zel/zelcolour.h"

namespace zh {

// The test pattern's format from --format and --field-order.
VideoFormat patternFormat(const Options& o);
// The test pattern's length in frames from --duration (default 10 s).
int64_t patternFrames(const Options& o, const VideoFormat& f);
// The input file (or pipe) of --in, else the test pattern.
std::unique_ptr<VideoSource> openSource(const Options& o);
// Sets the host's project for the clip: field size, frame rate, scan and
// the video's colour convention. An interlaced field's pixel aspect is
// interlacedPixelAspect (thousandths): the render sets it to 2000 for its
// field flag; the panel's preview sizes by the frame pixel, 1000.
void setProject(const VideoFormat& f, ZelColourConvention colour, uint16_t interlacedPixelAspect = 2000);

// The operator directory to use: optionDir (--ops; "" for none), else
// $ZELOPS, else the one beside the program (the installed package's, or
// the build's ops/ beside bin/).
std::string operatorDirectory(const std::string& optionDir);
// The hint of the plug-in's loader when that directory holds no plug-in.
inline constexpr const char* kOperatorDirectoryHint = "use --ops DIR or ZELOPS";

// A record names pictures only by image-pool paths: with --save-settings,
// textures given as picture files are refused (UsageError).
void refuseFilesInRecord(const Options& o, const TextureFiles& files);
// The installed templates: $ZEL_TEMPLATES, else share/vexel3d/templates of
// the prefix (or of the build tree) beside the program.
std::string templateDirectory();
// The template of --template, loaded; none without it. Throws UsageError,
// RunError.
std::optional<TitleTemplate> loadTemplate(const Options& o);

// The run's record in op, in this order: the plug-in's defaults, the stored
// record (--settings), the template with its slots filled (tmpl, from
// --template) or the JSON settings file (--settings-json), the settings keys
// of --set, then the title options. length (fields, 0 = unknown) bounds the
// durations of the options. Throws UsageError, RunError.
void buildSettings(TitleOperator& op, const Options& o, const VideoFormat& f, uint32_t length,
                   TextureFiles& files, const TitleTemplate* tmpl);

// Writes the settings files asked for (--save-settings, --save-settings-json).
void saveSettings(const Options& o, const TitleSettings& settings, const TextureFiles& files);

}  // namespace zh
