// interrupt.cpp: signals and leftovers of a run (see interrupt.h).
#include "interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common.h"

namespace zh {

namespace fs = std::filesystem;

namespace {

std::atomic<int> requested{0};
std::atomic<bool> progressLineOpen{false};

// The leftover list. ending: the process is being ended, nothing more may be
// made; finished: the run succeeded, the watcher stands down.
struct LeftoverList {
    std::mutex mutex;
    std::vector<std::pair<std::string, Leftover>> entries;
    bool ending = false, finished = false, watching = false;

    // Newest first, so that files go before the directories holding them.
    void removeAll() {
        std::error_code ec;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            switch (it->second) {
                case Leftover::File:
                    ::unlink(it->first.c_str());
                    break;
                case Leftover::EmptyDir:
                    ::rmdir(it->first.c_str());
                    break;
                case Leftover::Tree:
                    fs::remove_all(it->first, ec);
                    break;
            }
        }
        entries.clear();
    }
    void drop(const std::string& path) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == path) {
                entries.erase(it);
                return;
            }
        }
    }
};

LeftoverList& leftovers() {
    static LeftoverList list;
    return list;
}

void writeLine(const char* text) {
    if (progressLineOpen) (void)!::write(STDERR_FILENO, "\n", 1);
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// Ends the process now: whatever the run made goes, one line says so.
// Returns only when the run is over already.
void endNow(int sig) {
    LeftoverList& l = leftovers();
    std::unique_lock lock(l.mutex);
    if (l.finished || !l.watching) return;  // the run is over; its own end stands
    l.ending = true;
    l.removeAll();
    writeLine("zelhost: interrupted; nothing was written\n");
    ::_exit(128 + sig);
}

}  // namespace

int stopSignal() {
    return requested.load();
}

void throwIfStopped() {
    if (const int sig = requested.load()) throw Interrupted{sig};
}

AVIOInterruptCB stopCallback() {
    return {[](void*) { return requested.load() != 0 ? 1 : 0; }, nullptr};
}

void setOpenProgressLine(bool open) {
    progressLineOpen = open;
}

bool openProgressLine() {
    return progressLineOpen;
}

// ---- StopWatch ------------------------------------------------------------------

StopWatch::StopWatch() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before any other thread exists, so every thread inherits it and
    // only the signal descriptor below sees the signals.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0) {
        const int err = errno;
        if (signalFd_ >= 0) ::close(signalFd_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        throw RunError(std::string("cannot watch for signals: ") + std::strerror(err));
    }
    {
        LeftoverList& l = leftovers();
        std::lock_guard lock(l.mutex);
        l.watching = true;
        l.finished = false;
    }
    thread_ = std::thread([this] { watch(); });
}

StopWatch::~StopWatch() {
    {
        // Waits for an ending that has begun (which never returns); after this
        // the watcher ends nothing. A run that did not finish takes away what
        // its parts left listed (outputs already moved into place).
        LeftoverList& l = leftovers();
        std::lock_guard lock(l.mutex);
        l.watching = false;
        if (!l.finished) l.removeAll();
    }
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(signalFd_);
    ::close(wakeFd_);
    // The signals stay blocked: one that arrives now finds the run over.
}

void StopWatch::watch() {
    using Clock = std::chrono::steady_clock;
    int first = 0;
    Clock::time_point deadline{};
    for (;;) {
        int timeout = -1;
        if (first) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = int(std::max<int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
                const int sig = int(info.ssi_signo);
                if (first) {
                    endNow(sig);  // a second signal
                    return;       // the run had finished
                }
                first = sig;
                requested = sig;
                deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
            }
            continue;
        }
        if (first && Clock::now() >= deadline) {
            endNow(first);
            return;  // the run finished in the meantime
        }
    }
}

// ---- Leftovers ------------------------------------------------------------------

void makeLeftover(const std::string& path, Leftover kind, const std::function<bool()>& make) {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    if (l.ending) throw Interrupted{requested.load()};
    if (make()) l.entries.emplace_back(path, kind);
}

void dropLeftover(const std::string& path) {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    l.drop(path);
}

int moveLeftover(const std::string& from, const std::string& to) {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    if (l.ending) throw Interrupted{requested.load()};
    if (::rename(from.c_str(), to.c_str()) != 0) return -1;
    l.drop(from);
    l.entries.emplace_back(to, Leftover::File);
    return 0;
}

void finishRun() {
    LeftoverList& l = leftovers();
    std::lock_guard lock(l.mutex);
    if (const int sig = requested.load()) {
        l.removeAll();
        throw Interrupted{sig};
    }
    l.entries.clear();
    l.finished = true;
}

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
    const int err = errno;
    ::close(fd);
    if (!ok) throw RunError("cannot write " + path + ": " + std::strerror(err));
}

}  // namespace zh
