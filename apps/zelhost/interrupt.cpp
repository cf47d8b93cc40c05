// interrupt.cpp: signals and the end of a run (see interrupt.h).
#include "interrupt.h"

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

#include "common.h"

namespace zh {

namespace {

std::atomic<int> requested{0};
std::atomic<bool> progressLineOpen{false};

// The state of the run's end, kept under the leftover list's lock (a
// LeftoverLock): watching while a StopWatch lives; finished once the run has
// succeeded, when the watcher stands down.
bool watching = false, finished = false;

void writeLine(const char* text) {
    if (progressLineOpen) (void)!::write(STDERR_FILENO, "\n", 1);
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// Ends the process now: whatever the run made goes, one line says so.
// Returns only when the run is over already.
void endNow(int sig) {
    // Held until the process ends: nothing more is made meanwhile.
    LeftoverLock held;
    if (finished || !watching) return;  // the run is over; its own end stands
    held.removeAll();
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
        LeftoverLock held;
        watching = true;
        finished = false;
    }
    thread_ = std::thread([this] { watch(); });
}

StopWatch::~StopWatch() {
    {
        // Waits for an ending that has begun (which never returns); after this
        // the watcher ends nothing. A run that did not finish takes away what
        // its parts left listed (outputs already moved into place).
        LeftoverLock held;
        watching = false;
        if (!finished) held.removeAll();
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

// ---- The end of a run ------------------------------------------------------------

void finishRun() {
    LeftoverLock held;
    if (const int sig = requested.load()) {
        held.removeAll();
        throw Interrupted{sig};
    }
    held.forgetAll();
    finished = true;
}

void finishPart() {
    LeftoverLock held;
    if (const int sig = requested.load()) {
        held.removeAll();
        throw Interrupted{sig};
    }
    held.forgetAll();
}

}  // namespace zh
