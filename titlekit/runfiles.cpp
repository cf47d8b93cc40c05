// runfiles.cpp: the leftover list, durable outputs and atomic writes (see
// runfiles.h).
#include "runfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "common.h"

namespace zh {

namespace fs = std::filesystem;

namespace {

// Keeps one process-wide list of the paths a run has made, and writes files so that a target
// appears only once complete. One mutex guards the list; creation and renaming run inside it, so
// the disk and the list change together for anyone holding a LeftoverLock. writeFileAtomically
// ties the parts together: it lists a temporary file, syncs it, renames it through moveLeftover
// and syncs the directory.
struct LeftoverEntry {
    std::string path;
    Leftover kind;
    uint64_t mark;  // when it was listed (leftoverMark)
};

struct LeftoverList {
    std::mutex mutex;
    std::vector<LeftoverEntry> entries;
    uint64_t nextMark = 0;

    // The caller holds the mutex. Entries are only appended, so marks rise from front to back even
    // after some are erased.
    void add(const std::string& path, Leftover kind) { entries.push_back({path, kind, nextMark++}); }

    std::vector<LeftoverEntry>::iterator find(const std::string& path) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->path == path) return it;
        }
        return entries.end();
    }

    void drop(const std::string& path) {
        if (auto it = find(path); it != entries.end()) entries.erase(it);
    }
};

// Failures are ignored, so a path already gone does not stop the removal of the rest.
void removeEntry(const LeftoverEntry& e) {
    std::error_code ec;
    switch (e.kind) {
        case Leftover::File:
            ::unlink(e.path.c_str());
            break;
        case Leftover::EmptyDir:
            ::rmdir(e.path.c_str());
            break;
        case Leftover::Tree:
            fs::remove_all(e.path, ec);
            break;
    }
}

LeftoverList& leftovers() {
    static LeftoverList list;
    return list;
}

}  // namespace

// ---- Leftovers ------------------------------------------------------------------

void makeLeftover(const std::string& path, Leftover kind, const std::function<bool()>& make) {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    // make() runs with the mutex held, so it must not call back into the leftover functions. If it
    // throws, nothing is listed and the lock is released.
    if (make()) l.add(path, kind);
}

void dropLeftover(const std::string& path) {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    l.drop(path);
}

int moveLeftover(const std::string& from, const std::string& to) {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    // A failed rename leaves the list as it was, with from still listed.
    if (::rename(from.c_str(), to.c_str()) != 0) return -1;
    // The renamed file keeps its place (and mark) on the list.
    if (auto it = l.find(from); it != l.entries.end()) {
        it->path = to;
        it->kind = Leftover::File;
    } else {
        l.add(to, Leftover::File);
    }
    return 0;
}

uint64_t leftoverMark() {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    return l.nextMark;
}

// The mutex is not recursive: the thread holding this object must not call makeLeftover,
// dropLeftover, moveLeftover or leftoverMark, which would wait for itself.
LeftoverLock::LeftoverLock() : lock_(leftovers().mutex) {}

void LeftoverLock::removeAll() {
    removeListed(0, UINT64_MAX);
}

void LeftoverLock::forgetAll() {
    leftovers().entries.clear();
}

void LeftoverLock::removeListed(uint64_t from, uint64_t to) {
    auto& entries = leftovers().entries;
    // Backwards, because a directory is listed before the files made in it and rmdir needs it
    // empty.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->mark >= from && it->mark < to) removeEntry(*it);
    }
    forgetListed(from, to);
}

void LeftoverLock::forgetListed(uint64_t from, uint64_t to) {
    std::erase_if(leftovers().entries, [&](const LeftoverEntry& e) { return e.mark >= from && e.mark < to; });
}

// ---- Durable outputs --------------------------------------------------------------

void syncFile(int fd, const std::string& path) {
    if (::fsync(fd) != 0) throw RunError("cannot write " + path + ": " + std::strerror(errno));
}

void syncDirectoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    const fs::path dir = parent.empty() ? fs::path(".") : parent;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    // Some file systems cannot sync a directory (EINVAL); their renames are
    // as durable as they get.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!ok) throw RunError("cannot write " + path + ": " + std::strerror(err));
}

void writeFileAtomically(const std::string& path, const void* data, size_t size) {
    const std::string temp = path + ".partial-" + std::to_string(getpid());
    FILE* f = nullptr;
    makeLeftover(temp, Leftover::File, [&] {
        f = std::fopen(temp.c_str(), "wb");
        return f != nullptr;
    });
    if (!f) throw RunError("cannot write " + path + ": " + std::strerror(errno));
    // fflush first hands the buffered bytes to the kernel; fsync alone would miss them.
    bool ok = std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    int err = errno;
    // Closing happens in either case, but its error is kept only when no earlier step failed.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (ok) {
        syncDirectoryOf(temp);
        ok = moveLeftover(temp, path) == 0;
        err = errno;
    }
    if (!ok) {
        // The file goes before its entry, so a run ended between the two still finds it listed.
        std::remove(temp.c_str());
        dropLeftover(temp);
        throw RunError("cannot write " + path + ": " + std::strerror(err));
    }
    // If this throws, the new file is already in place and stays listed under its final name.
    syncDirectoryOf(path);
}

}  // namespace zh
