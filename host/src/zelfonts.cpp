// zelfonts.cpp: the font service (documented in zel/zelfonts.h).
#include "zel/zelfonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "hostdebug.h"
#include "utf16.h"

namespace {

// Upper limit, in UTF-16 units, that ftspObtainFace passes to the conversion of a designation.
constexpr size_t kMaxDesignationUnits = 1024;
// Bound on resolved_: adding one more distinct family at 256 entries empties the table first, so
// the 257th name ends up as its only entry.
constexpr size_t kMaxCachedNames = 256;
constexpr const char* kStandardName = "Standard";
constexpr const char* kStandardFamily = "sans-serif";

struct FontFile {
    std::string path;
    // Which face inside the file to open, since a font collection holds several; 0 is the first
    // and also serves plain paths.
    int index = 0;
};

// All state of the service; one per process, guarded by its mutex.
class FontService {
  public:
    // Faces go before the configuration only by way of FreeType: shutting the library down also
    // closes the faces still in faces_, so they must not be closed one by one afterwards.
    ~FontService() {
        // Faces nobody released die with their library.
        if (library_) FT_Done_FreeType(library_);
        if (config_) FcConfigDestroy(config_);
    }

    // Turns a designation into an open face: an absolute path is used as it stands, anything else
    // goes through resolve(). Returns 0 and writes *out only on success; each failure returns -1
    // and leaves *out untouched. The mutex is held throughout, because the FreeType library and
    // both tables are shared.
    int32_t obtain(const std::string& designation, FT_Face* out) {
        std::lock_guard lock(mutex_);
        FontFile file;
        // Only a leading slash marks a path, so "fonts/a.ttf" is looked up as a family name.
        const bool isPath = !designation.empty() && designation[0] == '/';
        // No name at all means the default face, like "Standard".
        const std::string family =
            (designation.empty() || designation == kStandardName) ? kStandardFamily : designation;
        if (isPath) {
            struct stat st {};
            // stat follows symbolic links, so a link to a regular file passes while a directory is
            // refused.
            if (::stat(designation.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                zel::debugLog("font file \"%s\" does not exist or is no regular file", designation.c_str());
                return -1;
            }
            file.path = designation;
        } else if (!resolve(family, file)) {
            return -1;
        }

        // The library is started on demand, as dropIdleLibrary() ends it whenever no face is open.
        if (!library_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            zel::debugLog("FreeType could not start");
            return -1;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) {
            zel::debugLog("FreeType cannot open \"%s\" (face %d)", file.path.c_str(), file.index);
            if (!isPath) resolved_.erase(family);  // the file may have gone; look again next time
            // This call may have started the library just for the failed open; with no other face
            // open it is shut down again.
            dropIdleLibrary();
            return -1;
        }
        // A face missing from faces_ could not be released later, so when the insert throws it is
        // closed here.
        try {
            faces_.insert(face);
        } catch (...) {
            FT_Done_Face(face);
            dropIdleLibrary();
            return -1;
        }
        *out = face;
        return 0;
    }

    void release(FT_Face face) {
        std::lock_guard lock(mutex_);
        // The pointer is only looked up, not followed, so a second release or an unknown face does
        // nothing.
        if (faces_.erase(face) == 0) return;
        FT_Done_Face(face);
        dropIdleLibrary();
    }

    int32_t openFaces() {
        std::lock_guard lock(mutex_);
        return static_cast<int32_t>(faces_.size());
    }

  private:
    // Call with the mutex held and after the face has left faces_, since an empty set is what
    // allows the library to end.
    void dropIdleLibrary() {
        if (library_ && faces_.empty()) {
            FT_Done_FreeType(library_);
            library_ = nullptr;
        }
    }

    // Family name to font file through fontconfig; results are kept, since a
    // title obtains the same face for every build.
    bool resolve(const std::string& family, FontFile& out) {
        // A hit is not checked against the disk; obtain() erases the entry when FreeType cannot
        // open the file.
        if (auto it = resolved_.find(family); it != resolved_.end()) {
            out = it->second;
            return true;
        }
        if (!config_) {
            // The configuration is loaded once, kept until the destructor, and passed explicitly
            // to each fontconfig call that takes one.
            config_ = FcInitLoadConfigAndFonts();
            if (!config_) {
                zel::debugLog("fontconfig could not load its configuration");
                return false;
            }
        }
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return false;
        bool found = false;
        if (FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) &&
            FcConfigSubstitute(config_, pattern, FcMatchPattern)) {
            // FcFontMatch expects both substitutions to have been applied to the pattern, so this
            // stays ahead of it.
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // This picks the closest font rather than an exact one, so an unknown family normally
            // yields a substitute instead of a failure.
            FcPattern* match = FcFontMatch(config_, pattern, &result);
            FcChar8* path = nullptr;
            int index = 0;
            if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
                // The path string belongs to the match, so it is copied before the match is
                // destroyed.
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

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::unordered_set<FT_Face> faces_;
    std::unordered_map<std::string, FontFile> resolved_;
};

FontService& service() {
    // Built on first use and destroyed at process exit, which runs the cleanup in the destructor.
    static FontService instance;
    return instance;
}

}  // namespace

extern "C" int32_t ftspObtainFace(const char16_t* fontName, FT_Face* face) {
    if (!fontName || !face) return -1;
    // Exceptions must not cross the C interface; a failed allocation or lock becomes -1.
    try {
        std::string designation;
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
