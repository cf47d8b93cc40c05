// titlesettings.h: the title settings record of a run: stored and JSON
// forms, the title options applied over it, and the checks that turn a
// missing font or picture into a clear message before anything renders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common.h"
#include "options.h"
#include "quillon.h"

namespace zh {

// Textures given as picture files rather than image-pool paths. The record
// can name only pool pictures, so a run copies such files into a pool of
// its own (RunImagePool) and points the record there.
struct TextureFiles {
    std::optional<std::string> face, side;
    bool any() const { return face || side; }
};

// The 2524 bytes as stored. Throws RunError.
void loadRawSettings(const std::string& path, TitleSettings& settings);
void saveRawSettings(const std::string& path, const TitleSettings& settings, const TextureFiles& files);

// Every field by name; missing keys keep what the record holds, unknown
// keys are refused. Durations are numbers of fields, or texts with a unit
// ("2s", "50f") converted with format. Throws RunError.
void loadJsonSettings(const std::string& path, const VideoFormat& format, TitleSettings& settings,
                      TextureFiles& files);
// path "-" writes to stdout.
void saveJsonSettings(const std::string& path, const TitleSettings& settings, const TextureFiles& files);

// Fields of the plug-in for a duration: seconds and frames are rounded to
// whole frames, and an interlaced frame has two fields.
int64_t durationFields(const Duration& duration, const VideoFormat& format);

// Applies every option given. length (fields, 0 = unknown) bounds the
// durations given here. Throws UsageError for a duration longer than the
// effect or a texture path that does not fit the record.
void applyTitleOptions(const TitleOptions& options, const VideoFormat& format, uint32_t length,
                       TitleSettings& settings, TextureFiles& files);

// Refuses, with a message naming it, a font that is neither "Standard", an
// installed family nor a font file that opens. Throws RunError.
void checkFont(const TitleSettings& settings);

// A per-run image pool for picture files: a temporary directory holding
// copies of the given files and of the pool pictures the record names
// (pool paths cannot lead out of their root, so links would not do). The
// host's pool root points there while the object lives; the directory is
// removed with it. Without files it changes nothing.
class RunImagePool {
  public:
    RunImagePool(const TextureFiles& files, TitleSettings& settings);  // throws RunError
    ~RunImagePool();
    RunImagePool(const RunImagePool&) = delete;
    RunImagePool& operator=(const RunImagePool&) = delete;

  private:
    std::string dir_;
};

// Loads both textures of the record from the pool in use and refuses, with
// a message naming it, a picture that cannot be read. Throws RunError.
void checkTextures(const TitleSettings& settings, const TextureFiles& files);

}  // namespace zh
