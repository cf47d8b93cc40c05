// titlesettings.cpp: the stored settings record, font and picture checks,
// the run's image pool (see titlesettings.h).
//
// [SECTION] Stored form
// [SECTION] Checks
// [SECTION] RunImagePool
#include "titlesettings.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "zel/zelfonts.h"
#include "zel/zelimg.h"
#include "zel/zeltex.h"

namespace zh {

namespace fs = std::filesystem;

// ---- [SECTION] Stored form ----------------------------------------------------

void loadRawSettings(const std::string& path, TitleSettings& settings) {
    // The file is read into a local buffer and copied out only once its length is right, so
    // settings stays untouched when this throws.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunError("cannot read the settings file " + path + ": " + std::strerror(errno));
    // One byte more than a record tells a longer file without reading it all.
    char bytes[sizeof(TitleSettings) + 1];
    // A file of the right length ends one byte before this read does, which sets failbit and
    // eofbit. So only bad() counts as an error here, and gcount() gives the length.
    in.read(bytes, sizeof bytes);
    const auto got = size_t(in.gcount());
    if (in.bad()) throw RunError("cannot read the settings file " + path + ": " + std::strerror(errno));
    if (got != sizeof(TitleSettings)) {
        std::error_code ec;
        // A short file was read to its end, so got is its size. A longer one filled the buffer and
        // its size has to be asked for; if that fails too, ec makes the message say "more than".
        const uintmax_t size = got < sizeof bytes ? got : fs::file_size(path, ec);
        throw RunError("the settings file " + path + " has " +
                       (ec ? "more than " + std::to_string(sizeof(TitleSettings)) : std::to_string(size)) +
                       " bytes, not " + std::to_string(sizeof(TitleSettings)));
    }
    std::memcpy(&settings, bytes, sizeof settings);
}

void saveRawSettings(const std::string& path, const TitleSettings& settings) {
    writeFileAtomically(path, &settings, sizeof settings);
}

// ---- [SECTION] Checks --------------------------------------------------------------

void checkFont(const TitleSettings& s) {
    const std::u16string font16 = readText(s.fontName);
    const std::string font = titleTextToUtf8(font16, false);
    // The comparison is exact, so "standard" in lower case goes on to be looked up as a family
    // name.
    if (font.empty() || font == "Standard") return;
    // A leading slash marks a font file. Opening it is the whole test, and the face is released at
    // once.
    if (font[0] == '/') {
        FT_Face face = nullptr;
        if (ftspObtainFace(font16.c_str(), &face) != 0) throw RunError("cannot open the font file " + font);
        ftspReleaseFace(face);
        return;
    }
    // The font service would quietly substitute another family for one that
    // is not installed; a command line asking for it by name means it.
    static const char* generic[] = {"sans-serif", "sans", "serif", "monospace", "mono", "cursive", "fantasy"};
    // Generic names are aliases that fontconfig maps to a real family, so the match would carry
    // another name and fail the comparison below.
    for (const char* g : generic) {
        if (strcasecmp(font.c_str(), g) == 0) return;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) throw RunError("out of memory");
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.c_str()));
    // FcFontMatch expects a pattern that has been through both substitutions. It then returns the
    // nearest font rather than failing on an unknown name, which is why the family of the match is
    // compared with the one asked for.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    std::string substitute;
    if (match) {
        FcChar8* family = nullptr;
        // One font can list several family names, such as translated ones, and a hit on one of
        // them is enough. The first is kept for the message, copied because the string belongs to
        // match.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            const char* name = reinterpret_cast<const char*>(family);
            if (i == 0) substitute = name;
            found = found || strcasecmp(name, font.c_str()) == 0;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    if (!found) {
        throw RunError("the font '" + font + "' is not installed" +
                       (substitute.empty() ? std::string() : " (the closest is '" + substitute + "')") +
                       "; name an installed family (fc-list : family), Standard, or a font file");
    }
}

void checkTextures(const TitleSettings& s, const TextureFiles& files) {
    const struct {
        const TextureReference& ref;
        const std::optional<std::string>& file;
        const char* what;
    } textures[] = {{s.faceTexture, files.face, "face texture"}, {s.sideTexture, files.side, "side texture"}};
    for (const auto& t : textures) {
        // Loading is the test, through the pool root in force now. Picture files must therefore
        // have gone through RunImagePool first; t.file only makes the message name the user's file
        // instead of its pool path.
        HostImage* img =
            txGetOpImage(reinterpret_cast<const ZelTextureReference*>(&t.ref), ZEL_FORMAT_YUVA, 0);
        if (!img) {
            throw RunError("cannot read the " + std::string(t.what) + " " +
                           (t.file ? *t.file : poolPathOf(t.ref)) +
                           (t.file ? " (JPEG and PNG pictures are read)"
                                   : " from the image pool " + std::string(zeltexGetPoolRoot())));
        }
        opFreeImage(img);
    }
}

// ---- [SECTION] RunImagePool -------------------------------------------------------

RunImagePool::RunImagePool(const TextureFiles& files, TitleSettings& s) {
    // dir_ stays empty here, which tells the destructor that there is nothing to undo.
    if (!files.any()) return;
    const fs::path oldRoot = zeltexGetPoolRoot();
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelhost-pool-XXXXXX";
    // The list takes the name mkdtemp wrote into templ (it holds a reference).
    bool made = false;
    makeLeftover(templ, Leftover::Tree, [&] { return made = mkdtemp(templ.data()) != nullptr; });
    if (!made) throw RunError("cannot make a temporary image pool: " + std::string(std::strerror(errno)));
    dir_ = templ;
    const struct {
        TextureReference& ref;
        const std::optional<std::string>& file;
        const char* name;
    } textures[] = {{s.faceTexture, files.face, "face"}, {s.sideTexture, files.side, "side"}};
    try {
        for (const auto& t : textures) {
            std::error_code ec;
            fs::path from, rel;
            if (t.file) {
                // A given file gets a fixed name in the pool: the face picture becomes files/face,
                // and the record then says /imagepool/files/face.
                from = *t.file;
                rel = fs::path("files") / t.name;
            } else {
                // A pool picture the record names keeps its path in the new pool.
                const std::string path = poolPathOf(t.ref);
                if (!isPoolPath(path) || path.find("..") != std::string::npos) continue;  // refused when read
                // The prefix is cut with its final slash, so /imagepool/a/b.png gives a/b.png. A
                // part starting with a slash would be absolute, and joining it would discard the
                // root before it.
                from = oldRoot / path.substr(std::strlen(kPoolPrefix));
                rel = path.substr(std::strlen(kPoolPrefix));
                if (!fs::is_regular_file(from, ec)) continue;  // reported by checkTextures
            }
            const fs::path to = fs::path(dir_) / rel;
            fs::create_directories(to.parent_path(), ec);
            // Both textures may name the same pool picture; without overwrite_existing the second
            // copy would fail.
            if (ec || !fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
                throw RunError("cannot copy " + from.string() +
                               " into the run's image pool: " + ec.message());
            }
            if (t.file) setPoolPath(t.ref, std::string(kPoolPrefix) + rel.string(), t.name);
        }
        // The root is switched last, because the copies above still read from the old one and a
        // failed copy must leave it in force.
        if (zeltexSetPoolRoot(dir_.c_str()) != 0) throw RunError("cannot use the image pool " + dir_);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the directory is removed and taken
        // off the leftover list here.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dropLeftover(dir_);
        throw;
    }
}

// The root is moved away before the directory goes. The record keeps its paths into this pool, so
// the object must outlive every use of those textures.
RunImagePool::~RunImagePool() {
    if (dir_.empty()) return;
    zeltexSetPoolRoot(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dropLeftover(dir_);
}

// documented in titlesettings.h
void loadSettingsFile(const std::string& path, const VideoFormat& format, TitleSettings& settings,
                      TextureFiles& files) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) throw RunError("cannot read the settings file " + path + ": " + ec.message());
    if (size > kMaxSettingsFileBytes) {
        throw RunError("the settings file " + path + " is larger than " +
                       std::to_string(kMaxSettingsFileBytes) + " bytes");
    }
    // Stays EOF for a file that is blank or does not open. The size then decides, and
    // loadRawSettings reports a record that cannot be read.
    int first = EOF;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        do first = std::fgetc(f);
        while (first == ' ' || first == '\t' || first == '\n' || first == '\r');
        std::fclose(f);
    }
    // JSON is tested first, so a JSON file that happens to be as long as a record is still read as
    // JSON.
    if (first == '{') {
        loadJsonSettings(path, format, settings, files);
    } else if (size == sizeof(TitleSettings)) {
        loadRawSettings(path, settings);
    } else {
        throw RunError("the settings file " + path + " is neither a " +
                       std::to_string(sizeof(TitleSettings)) + "-byte settings record nor JSON");
    }
}

}  // namespace zh
