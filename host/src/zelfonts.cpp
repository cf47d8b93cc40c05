// zelfonts.cpp: the font service (documented in zel/zelfonts.h).
#include "zel/zelfonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hostdebug.h"
#include "utf16.h"

namespace {

// Turns UTF-16 font designations into open FreeType faces and finds substitute faces for
// characters a font lacks. The C entry points convert the name to UTF-8 and pass it to a single
// FontService, whose mutex serialises every request. A path is opened directly, while a family
// name goes through fontconfig to a file first. Fallback lists are built once per designation and
// then searched and opened by 1-based position, so a caller asks for a position first and obtains
// its face second. Each face handed out is recorded until it is released, and the FreeType library
// lives only while such faces exist. Exceptions are caught at the entry points and become failure
// results.
constexpr size_t kMaxDesignationUnits = 1024;
// Limits the resolved names and the fallback lists separately. A full map is emptied as a whole
// before the next insertion, so no usage order has to be tracked.
constexpr size_t kMaxCachedNames = 256;
// Faces kept in one fallback list: a configuration with more faces that
// each add characters searches only the best ones.
constexpr size_t kMaxFallbackFaces = 1024;
// This name and the empty one both map to the generic family below, so they share one entry in
// each cache.
constexpr const char* kStandardName = "Standard";
constexpr const char* kStandardFamily = "sans-serif";

// index selects a face within a file that holds several, such as a collection; a designation given
// as a path leaves it at 0.
struct FontFile {
    std::string path;
    int index = 0;
};

// All state of the service; one per process, guarded by its mutex.
class FontService {
  public:
    ~FontService() {
        fallbacks_.clear();  // their character sets before the configuration
        // Faces nobody released die with their library.
        if (library_) FT_Done_FreeType(library_);
        if (config_) FcConfigDestroy(config_);
    }

    // Writes *out only on success. A path skips the name cache and fontconfig entirely; anything
    // else is treated as a family name.
    int32_t obtain(const std::string& designation, FT_Face* out) {
        std::lock_guard lock(mutex_);
        FontFile file;
        const bool isPath = isPathDesignation(designation);
        const std::string family = familyOf(designation);
        if (isPath) {
            if (!isRegularFile(designation)) return -1;
            file.path = designation;
        } else if (!resolve(family, file)) {
            return -1;
        }
        if (!open(file, out)) {
            // Without this a cached path to a deleted file would fail on every later call; with it
            // the next request asks fontconfig again.
            if (!isPath) resolved_.erase(family);  // the file may have gone; look again next time
            return -1;
        }
        return 0;
    }

    // Returns a 1-based position, 0 when no further face has the character, or -1 when no list can
    // be made. Because position n is index n - 1, passing a result back as after resumes just
    // behind it: after 3 the search starts at index 3, which is position 4.
    int32_t findFallback(const std::string& designation, uint32_t character, int32_t after) {
        std::lock_guard lock(mutex_);
        const FallbackList* list = fallbackList(designation);
        if (!list) return -1;
        if (after < 0) after = 0;
        for (size_t i = size_t(after); i < list->faces.size(); ++i)
            if (FcCharSetHasChar(list->faces[i].chars, character)) return static_cast<int32_t>(i + 1);
        return 0;
    }

    // Takes a position as findFallback returns it, so 0 (nothing found) is refused here. The face
    // counts as open like any other and must be released the same way.
    int32_t obtainFallback(const std::string& designation, int32_t position, FT_Face* out) {
        std::lock_guard lock(mutex_);
        const FallbackList* list = fallbackList(designation);
        if (!list || position < 1 || size_t(position) > list->faces.size()) return -1;
        const FontFile file = list->faces[size_t(position) - 1].file;
        return open(file, out) ? 0 : -1;
    }

    // Erasing from the set first makes it the ownership test: a face not in it, such as one
    // already released, is ignored and never reaches FT_Done_Face.
    void release(FT_Face face) {
        std::lock_guard lock(mutex_);
        if (faces_.erase(face) == 0) return;
        FT_Done_Face(face);
        dropIdleLibrary();
    }

    int32_t openFaces() {
        std::lock_guard lock(mutex_);
        return static_cast<int32_t>(faces_.size());
    }

  private:
    // One face of a fallback list: its file and the characters fontconfig
    // says it has (a reference of our own).
    struct FallbackFace {
        FontFile file;
        FcCharSet* chars = nullptr;
    };
    // Owns one reference to each character set and drops it on destruction. Copying is disabled
    // because a second list would drop the same references again.
    struct FallbackList {
        std::vector<FallbackFace> faces;
        FallbackList() = default;
        FallbackList(const FallbackList&) = delete;
        FallbackList& operator=(const FallbackList&) = delete;
        ~FallbackList() {
            for (FallbackFace& f : faces) FcCharSetDestroy(f.chars);
        }
    };

    static bool isPathDesignation(const std::string& designation) {
        return !designation.empty() && designation[0] == '/';
    }
    // No name at all means the default face, like "Standard".
    static std::string familyOf(const std::string& designation) {
        return (designation.empty() || designation == kStandardName) ? kStandardFamily : designation;
    }
    // stat follows symbolic links, so a link to a regular file passes, while directories and
    // devices are refused before FreeType or fontconfig sees them.
    static bool isRegularFile(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            zel::debugLog("font file \"%s\" does not exist or is no regular file", path.c_str());
            return false;
        }
        return true;
    }

    // A new face of the file from the service's FreeType library, counted out.
    bool open(const FontFile& file, FT_Face* out) {
        // The library is started for the first face and again after dropIdleLibrary has closed it.
        if (!library_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            zel::debugLog("FreeType could not start");
            return false;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) {
            zel::debugLog("FreeType cannot open \"%s\" (face %d)", file.path.c_str(), file.index);
            // The library may have been started just for this attempt; with no face open it is
            // closed again.
            dropIdleLibrary();
            return false;
        }
        try {
            faces_.insert(face);
        } catch (...) {
            // A face that could not be recorded could never be released through the service, so it
            // is closed at once and the call fails.
            FT_Done_Face(face);
            dropIdleLibrary();
            return false;
        }
        *out = face;
        return true;
    }

    // A failed load leaves config_ null, so the next call tries again. Once loaded, the same
    // configuration serves until the service is destroyed.
    bool loadConfig() {
        if (config_) return true;
        config_ = FcInitLoadConfigAndFonts();
        if (!config_) zel::debugLog("fontconfig could not load its configuration");
        return config_ != nullptr;
    }

    // The kept fallback list of a designation, made on first use; null when
    // none can be made.
    const FallbackList* fallbackList(const std::string& designation) {
        // The key follows familyOf, so an empty name, "Standard" and "sans-serif" share one list,
        // while each path has its own.
        const std::string key = isPathDesignation(designation) ? designation : familyOf(designation);
        if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second.get();
        auto list = std::make_unique<FallbackList>();
        if (!makeFallbackList(designation, *list)) return nullptr;
        // Clearing destroys every older list, so a pointer returned earlier is valid only until
        // the next call. Callers therefore use it under the same lock and do not keep it. The new
        // list is not in the map yet and survives.
        if (fallbacks_.size() >= kMaxCachedNames) fallbacks_.clear();
        return fallbacks_.emplace(key, std::move(list)).first->second.get();
    }

    // The pattern whose sorted fonts are the fallback list: the family,
    // weight and slant of the face the designation resolves to.
    FcPattern* fallbackPattern(const std::string& designation) {
        FcPattern* face = nullptr;
        if (isPathDesignation(designation)) {
            if (!isRegularFile(designation)) return nullptr;
            int count = 0;
            // Reads only face 0, the same face obtain opens for a path.
            face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(designation.c_str()), 0, nullptr, &count);
        } else {
            FcPattern* asked = FcPatternCreate();
            if (!asked) return nullptr;
            if (FcPatternAddString(asked, FC_FAMILY,
                                   reinterpret_cast<const FcChar8*>(familyOf(designation).c_str())) &&
                FcConfigSubstitute(config_, asked, FcMatchPattern)) {
                FcDefaultSubstitute(asked);
                FcResult result = FcResultNoMatch;
                face = FcFontMatch(config_, asked, &result);
            }
            FcPatternDestroy(asked);
        }
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) {
            if (face) FcPatternDestroy(face);
            return nullptr;
        }
        FcChar8* family = nullptr;
        int weight = 0, slant = 0;
        // A designation that names no known family (a file fontconfig does
        // not know) sorts as the default family.
        const std::string asked =
            isPathDesignation(designation) ? std::string(kStandardFamily) : familyOf(designation);
        bool ok = FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(asked.c_str()));
        if (face && isPathDesignation(designation) &&
            FcPatternGetString(face, FC_FAMILY, 0, &family) == FcResultMatch) {
            // Adding a value appends it, so the default family has to be removed first or it would
            // stay ahead of the file's own family.
            FcPatternDel(pattern, FC_FAMILY);
            ok = FcPatternAddString(pattern, FC_FAMILY, family);
        }
        if (face && FcPatternGetInteger(face, FC_WEIGHT, 0, &weight) == FcResultMatch)
            ok = ok && FcPatternAddInteger(pattern, FC_WEIGHT, weight);
        if (face && FcPatternGetInteger(face, FC_SLANT, 0, &slant) == FcResultMatch)
            ok = ok && FcPatternAddInteger(pattern, FC_SLANT, slant);
        // family points into this pattern, so it can be destroyed only after the string has been
        // added to the other one, which keeps its own copy.
        if (face) FcPatternDestroy(face);
        if (!ok || !FcConfigSubstitute(config_, pattern, FcMatchPattern)) {
            FcPatternDestroy(pattern);
            return nullptr;
        }
        FcDefaultSubstitute(pattern);
        return pattern;
    }

    // Sorts the fonts once; keeps, best first, the outline faces that add
    // characters to the ones kept before them (a face that adds none can
    // never be the first to have a character), at most kMaxFallbackFaces.
    bool makeFallbackList(const std::string& designation, FallbackList& list) {
        if (!loadConfig()) return false;
        FcPattern* pattern = fallbackPattern(designation);
        if (!pattern) {
            zel::debugLog("no fallback list for \"%s\"", designation.c_str());
            return false;
        }
        FcResult result = FcResultNoMatch;
        // Trimming is switched off; the loop below does its own against covered, after skipping
        // the kinds of font it does not want.
        FcFontSet* sorted = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        // An empty list is a valid result and is cached; findFallback then answers 0 rather than
        // -1.
        if (!sorted) return true;  // no fonts at all: an empty list
        FcCharSet* covered = FcCharSetCreate();
        bool ok = covered != nullptr;
        for (int i = 0; ok && i < sorted->nfont && list.faces.size() < kMaxFallbackFaces; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcBool outline = FcFalse, variable = FcFalse;
            FcChar8* path = nullptr;
            FcCharSet* chars = nullptr;
            int index = 0;
            if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
            // A variable font is listed once more as its named instances.
            if (FcPatternGetBool(font, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
            if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path) continue;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) continue;
            // With A and B covered, a font holding B and C adds one character and is kept; a later
            // one holding only A and C adds none and is skipped.
            if (FcCharSetSubtractCount(chars, covered) == 0) continue;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            FcBool changed = FcFalse;
            ok = FcCharSetMerge(covered, chars, &changed) != FcFalse;
            try {
                // path and chars belong to the sorted set, which is destroyed below, so the path
                // is copied into a string and the character set gets a reference of its own.
                list.faces.push_back({{reinterpret_cast<const char*>(path), index}, FcCharSetCopy(chars)});
            } catch (...) {
                ok = false;
            }
        }
        if (covered) FcCharSetDestroy(covered);
        FcFontSetDestroy(sorted);
        // A failure midway discards the whole list, since the caller caches it only on true; a
        // shortened list would otherwise give wrong answers for good.
        return ok;
    }

    // Must run after the face has left faces_ and been closed, because closing the library also
    // destroys any face still belonging to it.
    void dropIdleLibrary() {
        if (library_ && faces_.empty()) {
            FT_Done_FreeType(library_);
            library_ = nullptr;
        }
    }

    // Family name to font file through fontconfig; results are kept, since a
    // title obtains the same face for every build.
    bool resolve(const std::string& family, FontFile& out) {
        // A hit needs no configuration. Failures are not stored, so an unresolved family is looked
        // up again on each request.
        if (auto it = resolved_.find(family); it != resolved_.end()) {
            out = it->second;
            return true;
        }
        if (!loadConfig()) return false;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return false;
        bool found = false;
        if (FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) &&
            FcConfigSubstitute(config_, pattern, FcMatchPattern)) {
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // fontconfig returns the closest font it has, so an unknown family usually resolves to
            // a substitute instead of failing.
            FcPattern* match = FcFontMatch(config_, pattern, &result);
            FcChar8* path = nullptr;
            int index = 0;
            if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
                out.path = reinterpret_cast<const char*>(path);
                out.index = index;
                found = true;
            }
            if (match) FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        if (!found) {
            zel::debugLog("no font file for the family \"%s\"", family.c_str());
            return false;
        }
        if (resolved_.size() >= kMaxCachedNames) resolved_.clear();
        resolved_.emplace(family, out);
        return true;
    }

    // Taken once by each public method; the private helpers expect it to be held and must not lock
    // it again, as it is not recursive.
    std::mutex mutex_;
    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    // Faces handed out and not yet released, from both obtain and obtainFallback.
    std::unordered_set<FT_Face> faces_;
    std::unordered_map<std::string, FontFile> resolved_;
    std::unordered_map<std::string, std::unique_ptr<FallbackList>> fallbacks_;
};

// Built on first use, which the language makes safe between threads, and destroyed at process
// exit.
FontService& service() {
    static FontService instance;
    return instance;
}

}  // namespace

extern "C" int32_t ftspObtainFace(const char16_t* fontName, FT_Face* face) {
    if (!fontName || !face) return -1;
    try {
        std::string designation;
        // An unterminated or malformed name is refused rather than repaired, so it cannot silently
        // select a different font.
        if (!zel::utf16ToUtf8(fontName, kMaxDesignationUnits, designation, zel::Utf16Errors::kReject)) {
            zel::debugLog("font designation refused: unterminated or not valid UTF-16");
            return -1;
        }
        return service().obtain(designation, face);
    } catch (...) {
        return -1;
    }
}

extern "C" void ftspReleaseFace(FT_Face face) {
    if (!face) return;
    try {
        service().release(face);
    } catch (...) {
        // A lock that cannot be taken leaves the face where it is.
    }
}

extern "C" int32_t zelfontsOpenFaceCount(void) {
    try {
        return service().openFaces();
    } catch (...) {
        return 0;
    }
}

namespace {

bool designationOf(const char16_t* fontName, std::string& designation) {
    if (zel::utf16ToUtf8(fontName, kMaxDesignationUnits, designation, zel::Utf16Errors::kReject)) return true;
    zel::debugLog("font designation refused: unterminated or not valid UTF-16");
    return false;
}

}  // namespace

// Start with after at 0 and pass each positive result back in to walk through all faces that have
// the character.
extern "C" int32_t ftspFindFallbackFace(const char16_t* fontName, uint32_t character, int32_t after) {
    if (!fontName) return -1;
    try {
        std::string designation;
        if (!designationOf(fontName, designation)) return -1;
        return service().findFallback(designation, character, after);
    } catch (...) {
        return -1;
    }
}

// The position counts within the list of this same designation, so pass the name that was given to
// the search.
extern "C" int32_t ftspObtainFallbackFace(const char16_t* fontName, int32_t position, FT_Face* face) {
    if (!fontName || !face) return -1;
    try {
        std::string designation;
        if (!designationOf(fontName, designation)) return -1;
        return service().obtainFallback(designation, position, face);
    } catch (...) {
        return -1;
    }
}
