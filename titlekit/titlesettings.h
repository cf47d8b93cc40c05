// titlesettings.h: the title settings record of a run: its stored form,
// the run's image pool for picture files, and the checks that turn a
// missing font or picture into a clear message before anything renders.
// The record's texts and pool paths are in titlerecord.h; the options and
// the JSON form, driven by the table of fields, in titlefields.h, which
// comes along so that one include gives every way to load a record.
#pragma once

#include <string>

#include "common.h"
#include "quillon.h"
#include "runfiles.h"
#include "titlefields.h"
#include "titlerecord.h"

namespace zh {

// ---- Stored form, checks ------------------------------------------------------

// The 2524 bytes as stored. Throws RunError.
void loadRawSettings(const std::string& path, TitleSettings& settings);

// Largest settings file a front end that takes either form reads.
constexpr uintmax_t kMaxSettingsFileBytes = 1u << 20;
// A settings file of either form, told apart by its content: JSON (its first
// byte past white space is '{') or the 2524-byte record. Refuses a file over
// kMaxSettingsFileBytes or of neither form. Throws RunError.
void loadSettingsFile(const std::string& path, const VideoFormat& format, TitleSettings& settings,
                      TextureFiles& files);
// Written atomically (writeFileAtomically). The record names pictures only
// by image-pool paths: a front end refuses, in its own words, to store one
// whose textures are picture files (TextureFiles::any).
void saveRawSettings(const std::string& path, const TitleSettings& settings);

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
