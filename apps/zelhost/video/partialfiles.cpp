// partialfiles.cpp: partial names, made directories, synced writes and
// renames into place (see partialfiles.h).
#include "video/partialfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "interrupt.h"

namespace zh::video {

namespace fs = std::filesystem;

// Gets output files onto the disk under a temporary name and then moves them to their final one.
// makeDirs comes first, because the partial name lies in the target's own directory. The bytes
// then go through writeWholeFile, or through syncClosedFile when another writer has closed the
// file, and publish does the rename last. Failures are thrown as RunError, with errno saved before
// cleanup calls can change it.
std::string partialName(const fs::path& target) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the
    // insert a chain of operator+ makes at -O3.
    std::string name = ".";
    name += target.filename().string();
    name += ".zelhost-";
    name += std::to_string(getpid());
    name += ".partial";
    return (target.parent_path() / name).string();
}

void makeDirs(const fs::path& dir, std::vector<fs::path>& made) {
    if (dir.empty()) return;
    std::error_code ec;
    std::vector<fs::path> missing;
    // Collects the missing directories deepest first and stops at the first ancestor that exists.
    // With only /a present, /a/b/c gives /a/b/c, then /a/b, so the loop below runs backwards to
    // make parents first. The root is its own parent, which the break catches.
    for (fs::path p = fs::absolute(dir, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another run (a farm job next to this one) may make it first.
        makeLeftover(it->string(), Leftover::EmptyDir, [&] {
            // create_directory returns false without an error when the directory already exists.
            // Such a directory stays out of made, so a failed run does not take away one it did
            // not make.
            if (fs::create_directory(*it, ec)) {
                made.push_back(*it);
                return true;
            }
            if (ec || !fs::is_directory(*it, ec)) {
                throw RunError("cannot make the directory " + it->string() +
                               (ec ? ": " + ec.message() : std::string()));
            }
            return false;
        });
    }
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = nullptr;
    makeLeftover(path, Leftover::File, [&] {
        f = std::fopen(path.c_str(), "wb");
        return f != nullptr;
    });
    if (!f) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    int err = errno;
    if (ok && ::fsync(fileno(f)) != 0) ok = false, err = errno;
    // The file is closed even after a failed write, but a close error counts only if nothing
    // failed earlier, so the message names the first cause.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        std::remove(path.c_str());
        dropLeftover(path);
        throw RunError("cannot write " + path + ": " + std::strerror(err));
    }
}

void syncClosedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    try {
        syncFile(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void publish(const std::string& partial, const std::string& target) {
    syncDirectoryOf(partial);
    if (moveLeftover(partial, target) != 0) {
        const int err = errno;
        std::remove(partial.c_str());
        dropLeftover(partial);
        throw RunError("cannot write " + target + ": " + std::strerror(err));
    }
    syncDirectoryOf(target);
}

}  // namespace zh::video
