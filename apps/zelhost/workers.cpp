// workers.cpp: the render worker processes (see workers.h).
//
// [SECTION] Counts
// [SECTION] Messages
// [SECTION] The worker process
// [SECTION] The main process's side
#include "workers.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "video/matte.h"
#include "zel/logger.h"
#include "zel/zelfx.h"

namespace zh {

// ---- [SECTION] Counts ------------------------------------------------------------------

int availableCpus() {
    // The affinity mask counts just the CPUs this process may run on, which can be fewer than the
    // machine has. If the call fails, the online count stands in, and the clamp turns sysconf's -1
    // into 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::clamp(sysconf(_SC_NPROCESSORS_ONLN), 1L, 4096L));
}

// An explicit request is bounded by the number of fields alone: 3 requested for 2 fields gives 2.
// The automatic choice is half the CPUs, and also leaves two fields or more per worker, so 5
// fields get at most 2 workers. Both paths give at least 1, even for 0 fields.
int renderWorkerCount(int requested, int cpus, int64_t fields) {
    const int wanted = requested > 0 ? requested : std::clamp(cpus / 2, 1, kMaxRenderWorkers);
    if (requested > 0) return int(std::max<int64_t>(1, std::min<int64_t>(wanted, fields)));
    return int(std::max<int64_t>(1, std::min<int64_t>(wanted, fields / 2)));
}

// Shares the CPUs out among the workers, rounding down: 16 CPUs and 3 workers give 5 threads each.
// A worker count of 0 is taken as 1, and the result never drops below 1.
int workerRasterThreads(int cpus, int workers) {
    return std::max(1, cpus / std::max(1, workers));
}

namespace {

// ---- [SECTION] Messages ----------------------------------------------------------------

// Main process to worker: render this field, whose picture is in this slot.
struct Request {
    uint32_t field = 0;
    int32_t slot = 0;  // of the worker's slots
    int16_t width = 0, height = 0;
    uint16_t header[4] = {};
    uint16_t pixelAspect = 0;
};

// NothingPut means the render succeeded without the plug-in handing over a picture. The collector
// then frees the slot and delivers nothing for that field.
enum class Answer : int32_t { Ready, Rendered, NothingPut, Failed };

// Worker to main process: the title is built, or the field is rendered (its
// picture in the slot), or the run has failed (text says why).
struct Reply {
    // A reply nobody has filled in counts as a failure.
    Answer answer = Answer::Failed;
    uint32_t field = 0;
    int16_t width = 0, height = 0;
    int32_t format = 0;
    uint16_t header[4] = {};
    uint16_t pixelAspect = 0;
    char text[480] = {};

    void setText(const std::string& s) {
        // Longer text is cut to 479 bytes, so the terminator fits and the reply keeps its fixed
        // size.
        const size_t n = std::min(s.size(), sizeof text - 1);
        std::memcpy(text, s.data(), n);
        text[n] = '\0';
    }
};

// Next multiple of to, which must not be 0: roundUp(100, 64) is 163 / 64 * 64 = 128. A value that
// is already a multiple stays as it is.
size_t roundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// One full-size plane and two of half the width and height. A 720x288 field takes 207360 + 2 *
// 51840 = 311040 bytes. The rounding starts the output room behind it on a 64-byte boundary.
size_t inputBytesOf(const VideoFormat& f) {
    const size_t w = size_t(f.width), h = size_t(f.fieldHeight());
    return roundUp(w * h + 2 * (w / 2) * (h / 2), 64);
}

size_t outputBytesOf(const VideoFormat& f) {
    return size_t(f.width) * size_t(f.fieldHeight()) * 4;
}

// The sockets are SOCK_SEQPACKET, so a struct goes out as one whole message and there is no
// partial send to resume. MSG_NOSIGNAL makes a closed peer a false return instead of a SIGPIPE
// that would end the process.
bool sendAll(int fd, const void* data, size_t bytes) {
    return send(fd, data, bytes, MSG_NOSIGNAL) == ssize_t(bytes);
}

// ---- [SECTION] The worker process ------------------------------------------------------

// What the host's field services see in a worker.
struct WorkerSide {
    const VideoFormat* format = nullptr;
    // Owned here until workerFieldSource hands it to the plug-in; renderInto frees one that was
    // left over.
    HostImage* pending = nullptr;
    uint32_t current = 0;
    bool askedForOtherField = false;
    uint8_t* output = nullptr;  // the current slot's rendered-field room
    size_t outputBytes = 0;
    Reply reply;
    // Pictures put in the current render. renderInto resets it, so with a matte the black and the
    // white render may put one each.
    int puts = 0;
};

// Hands over the pending picture, and its ownership, once per render. A second fetch of the same
// field finds pending empty and is treated like a request for another field. The flag alone fails
// nothing; it just picks the message if the render then fails.
HostImage* workerFieldSource(void* user, int32_t source, uint32_t number) {
    auto* w = static_cast<WorkerSide*>(user);
    if (source != 0 || !w->pending || number != w->current) {
        w->askedForOtherField = true;
        return nullptr;
    }
    HostImage* img = w->pending;
    w->pending = nullptr;
    return img;
}

// Takes over the image and frees it on all paths. It returns 0 even for a picture it refuses: the
// refusal travels in reply.answer, which renderInto checks after the render. A second put always
// lands in the first branch, so it cannot turn an earlier Failed into Rendered.
int32_t workerFieldSink(void* user, HostImage* image) {
    auto* w = static_cast<WorkerSide*>(user);
    const VideoFormat& f = *w->format;
    ++w->puts;
    if (w->puts > 1) {
        w->reply.answer = Answer::Failed;
        w->reply.setText("the title plug-in put out more than one picture for field " +
                         std::to_string(w->current));
    } else if (image->format != ZEL_FORMAT_YUVA || image->width != f.width ||
               image->height != f.fieldHeight()) {
        // The writer's own words for a field it cannot take.
        w->reply.answer = Answer::Failed;
        w->reply.setText("the plug-in rendered field " + std::to_string(w->current) + " as a " +
                         std::to_string(image->width) + "x" + std::to_string(image->height) +
                         " picture of format " + std::to_string(image->format) + ", not " +
                         std::to_string(f.width) + "x" + std::to_string(f.fieldHeight()) + " packed YUVA");
    } else {
        // The size and format checks above are what make this fixed byte count right for both the
        // picture and the room.
        std::memcpy(w->output, image->plane0, w->outputBytes);
        w->reply.answer = Answer::Rendered;
        w->reply.width = image->width;
        w->reply.height = image->height;
        w->reply.format = image->format;
        std::memcpy(w->reply.header, image->header, sizeof w->reply.header);
        w->reply.pixelAspect = image->pixelAspect;
    }
    opFreeImage(image);
    return 0;
}

// The life of a worker: prepare, then one field per request until the
// socket ends. Never returns. With a matte each field is rendered over
// flat black into the slot's first room and over flat white into its
// second; else over the input field in the slot, into the room after it.
[[noreturn]] void workerMain(int fd, TitleOperator& op, const VideoFormat& f, uint8_t* map, size_t slotBytes,
                             size_t inputBytes, int firstSlot, uint32_t length, uint32_t flags, bool matte) {
    // The field services keep a pointer to this local. It stays valid because this function never
    // returns.
    WorkerSide side;
    side.format = &f;
    side.outputBytes = outputBytesOf(f);
    zelfxSetFieldSource(workerFieldSource, &side);
    zelfxSetFieldSink(workerFieldSink, &side);
    loggerClear();

    Reply ready;
    // The title is built after the fork, so the workers can build at the same time, each in its
    // own memory. waitReady collects the outcome.
    if (op.prepare(length, flags) == 0) {
        ready.answer = Answer::Ready;
    } else {
        ready.answer = Answer::Failed;
        ready.setText("the title plug-in could not build the title" + takePluginReports());
    }
    // _exit, here and below, skips the exit handlers and stdio buffers copied from the main
    // process, which must run or be flushed there alone.
    if (!sendAll(fd, &ready, sizeof ready) || ready.answer != Answer::Ready) _exit(1);

    const size_t w = size_t(f.width), h = size_t(f.fieldHeight());
    for (;;) {
        Request req;
        // Requests queued before endInput shut the socket down are still read first; the 0 comes
        // after the last of them.
        const ssize_t got = recv(fd, &req, sizeof req, 0);
        if (got == 0) {  // no more fields: the use ends as the program's own one does
            op.finish(length, flags);
            _exit(0);
        }
        // The slot number goes into pointer arithmetic below, so it is checked against this
        // worker's own range first.
        if (got != ssize_t(sizeof req) || req.slot < 0 || req.slot >= RenderWorkers::kSlotsPerWorker)
            _exit(3);
        uint8_t* slot = map + size_t(firstSlot + req.slot) * slotBytes;

        side.reply = Reply{};
        side.reply.field = req.field;
        // Stands unless the sink or a failure overwrites it, so a render that puts no picture
        // reports itself.
        side.reply.answer = Answer::NothingPut;
        side.current = req.field;
        // One render of the field over picture (taken over) into room: the
        // pictures the plug-in put, or -1 when the field has failed.
        auto renderInto = [&](HostImage* picture, uint8_t* room) {
            side.puts = 0;
            side.askedForOtherField = false;
            side.output = room;
            if (side.pending) opFreeImage(side.pending);  // a field the plug-in never fetched
            side.pending = picture;
            // Both kinds of caller pass null when they could not allocate the picture, so the
            // failure is reported here once.
            if (!picture) {
                side.reply.answer = Answer::Failed;
                side.reply.setText("out of memory");
                return -1;
            }
            if (op.render(req.field, length, flags) != 0) {
                side.reply.answer = Answer::Failed;
                side.reply.setText(side.askedForOtherField
                                       ? "the title plug-in asked for a field other than " +
                                             std::to_string(req.field)
                                       : "the title plug-in failed on field " + std::to_string(req.field) +
                                             takePluginReports());
                return -1;
            }
            // The plug-in can return success although the sink refused its picture, so the answer
            // is checked as well.
            return side.reply.answer == Answer::Failed ? -1 : side.puts;
        };
        auto flat = [&](bool white) -> HostImage* {
            // An exception must not leave the worker; it becomes a null picture, which renderInto
            // reports.
            try {
                return video::newFlatField(f, white);
            } catch (const std::exception&) {
                return nullptr;
            }
        };
        if (matte) {
            const int black = renderInto(flat(false), slot);
            // The white render is skipped once the black one has failed, which keeps the first
            // failure's text in the reply.
            const int white = black < 0 ? -1 : renderInto(flat(true), slot + side.outputBytes);
            // More than one put has already failed, so the counts are 0 or 1 here. Equal counts
            // are fine: 0 and 0 means an empty field, 1 and 1 a complete pair.
            if (black >= 0 && white >= 0 && black != white) {  // the plug-in put only one field
                side.reply.answer = Answer::Failed;
                side.reply.setText("the title plug-in failed on field " + std::to_string(req.field) +
                                   takePluginReports());
            }
        } else {
            HostImage* picture = opAllocImageNoFill(req.width, req.height, ZEL_FORMAT_YUV420, 0);
            if (picture) {
                std::memcpy(picture->header, req.header, sizeof req.header);
                picture->pixelAspect = req.pixelAspect;
                // The planes lie in the slot without gaps, in the order submit() copied them; the
                // two layouts must change together.
                std::memcpy(picture->plane0, slot, w * h);
                std::memcpy(picture->plane1, slot + w * h, (w / 2) * (h / 2));
                std::memcpy(picture->plane2, slot + w * h + (w / 2) * (h / 2), (w / 2) * (h / 2));
            }
            // The result can be ignored, as side.reply already holds it.
            renderInto(picture, slot + inputBytes);
        }
        if (!sendAll(fd, &side.reply, sizeof side.reply)) _exit(0);  // the main process has gone
        if (side.reply.answer == Answer::Failed) {
            // Reads what the main process sends until it closes: a socket
            // closed with unread requests resets its peer, which could then
            // lose the answer above and report a bare exit instead.
            while (recv(fd, &req, sizeof req, 0) > 0) {
            }
            _exit(1);
        }
    }
}

const char* signalName(int sig) {
    const char* name = strsignal(sig);
    return name ? name : "unknown signal";
}

}  // namespace

// ---- [SECTION] The main process's side ------------------------------------------------

RenderWorkers::RenderWorkers(TitleOperator& op, const VideoFormat& f, int count, uint32_t length,
                             uint32_t flags, bool matte)
    : format_(f), matte_(matte) {
    inputBytes_ = matte ? 0 : inputBytesOf(f);
    // Slots start on a 4096-byte boundary. A 720x288 field without a matte needs 311040 + 829440 =
    // 1140480 bytes and gets 1142784. With a matte, two output rooms take 1658880, already a
    // multiple.
    slotBytes_ = roundUp(inputBytes_ + (matte ? 2 : 1) * outputBytesOf(f), 4096);
    const size_t slots = size_t(count) * kSlotsPerWorker;
    mapBytes_ = slotBytes_ * slots;
    // Must be mapped before the forks: a shared anonymous mapping is inherited, so the main
    // process and the workers see the same pages and the sockets carry just small messages.
    void* map = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw RunError("out of memory for the render workers' fields");
    map_ = static_cast<uint8_t*>(map);
    slots_.resize(slots);

    const pid_t parent = getpid();
    std::fflush(nullptr);  // nothing buffered is written twice
    for (int i = 0; i < count; ++i) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
            stopAll();
            throw RunError("cannot start the render workers: " + std::string(std::strerror(errno)));
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(sv[0]);
            close(sv[1]);
            stopAll();
            throw RunError("cannot start the render workers: " + std::string(std::strerror(errno)));
        }
        if (pid == 0) {
            // The worker: it ends with the main process, leaves SIGINT to it
            // (a terminal's interrupt reaches the whole group) and holds only
            // its own end of its own socket.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The main process may have died between fork and prctl, in which case the death
            // signal would never come. The parent's id then no longer matches the one taken before
            // the fork.
            if (getppid() != parent) _exit(0);
            signal(SIGINT, SIG_IGN);
            // The signal mask is inherited over fork, so a SIGTERM blocked in the forking thread
            // would stay blocked here.
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
            close(sv[0]);
            // A copy of another worker's socket held here would keep that socket open after the
            // main process is gone, and that worker would not see its end.
            for (const Worker& w : workers_) close(w.fd);
            workerMain(sv[1], op, f, map_, slotBytes_, inputBytes_, i * kSlotsPerWorker, length, flags,
                       matte);
        }
        // Without this the main process would hold the worker's end open itself, and recv would
        // not report the end when the worker dies.
        close(sv[1]);
        workers_.push_back({pid, sv[0], 0, false});
    }
}

// The collector is joined before the unmapping because it hands out pointers into the shared
// memory. Workers that finish() or describeEnd() reaped have pid -1 and are not signalled again,
// since their process id may be in use elsewhere.
RenderWorkers::~RenderWorkers() {
    stopAll();
    if (collector_.joinable()) collector_.join();
    for (Worker& w : workers_) {
        if (w.pid > 0) {
            kill(w.pid, SIGKILL);
            waitpid(w.pid, nullptr, 0);
        }
        if (w.fd >= 0) close(w.fd);
    }
    for (InFlight& s : slots_) av_frame_free(&s.video);
    if (map_) munmap(map_, mapBytes_);
}

// Takes the first message from each socket, so it has to run before start(): the collector expects
// nothing but field answers. An empty string means all titles are built; otherwise it is the first
// failure.
std::string RenderWorkers::waitReady() {
    for (int i = 0; i < count(); ++i) {
        Reply r;
        const ssize_t got = recv(workers_[size_t(i)].fd, &r, sizeof r, 0);
        if (got != ssize_t(sizeof r)) {
            fail(describeEnd(i, " while building the title"));
        } else if (r.answer != Answer::Ready) {
            fail(r.text);
        }
    }
    std::lock_guard lock(mutex_);
    return failure_;
}

void RenderWorkers::start(std::function<bool(WorkerField&)> deliver) {
    deliver_ = std::move(deliver);
    collector_ = std::thread([this] { collect(); });
}

// Fields go round the workers in turn. With 3 workers, field k = 7 goes to index 7 % 3 = 1 and to
// its local slot 7 / 3 = 2, modulo kSlotsPerWorker. collect() uses the same sums, so both must
// change together. The image and frame are taken over on all paths.
bool RenderWorkers::submit(FieldPicture field) {
    // Read without the lock because submit() is the one place that changes it, so calls must not
    // overlap.
    const uint64_t k = submitted_;
    const int index = int(k % uint64_t(count()));
    const int local = int(k / uint64_t(count()) % kSlotsPerWorker);
    const int slot = index * kSlotsPerWorker + local;
    const HostImage* img = field.image;
    {
        std::unique_lock lock(mutex_);
        // This is what limits how far the input runs ahead: the slot is free again once release()
        // was called for its previous field. stopAll() also wakes the wait.
        changed_.wait(lock, [&] { return stopped_ || !slots_[size_t(slot)].busy; });
        if (stopped_) {
            lock.unlock();
            opFreeImage(field.image);
            av_frame_free(&field.frame);
            return false;
        }
    }
    Request req;
    req.field = field.field;
    req.slot = local;
    req.width = int16_t(format_.width);
    req.height = int16_t(format_.fieldHeight());
    if (!matte_) {
        // The copies below trust the slot's room, which was sized from the run's format, so any
        // other picture is refused first.
        if (!img || img->format != ZEL_FORMAT_YUV420 || img->width != format_.width ||
            img->height != format_.fieldHeight()) {
            opFreeImage(field.image);
            av_frame_free(&field.frame);
            fail("the input gave field " + std::to_string(field.field) + " in another size than the run's");
            return false;
        }
        const size_t w = size_t(img->width), h = size_t(img->height);
        uint8_t* base = slotBase(slot);
        std::memcpy(base, img->plane0, w * h);
        std::memcpy(base + w * h, img->plane1, (w / 2) * (h / 2));
        std::memcpy(base + w * h + (w / 2) * (h / 2), img->plane2, (w / 2) * (h / 2));
        std::memcpy(req.header, img->header, sizeof req.header);
        req.pixelAspect = img->pixelAspect;
    }
    opFreeImage(field.image);
    {
        std::lock_guard lock(mutex_);
        // The picture is in the slot and the entry is filled in before the request goes out, so
        // neither the worker nor the collector can meet a half-written slot. The frame now belongs
        // to the slot.
        slots_[size_t(slot)] = {field.field, field.time, field.duration, true, field.frame};
        ++submitted_;
    }
    changed_.notify_all();
    // A worker that has died is reported by the collector when its answer is due.
    sendAll(workers_[size_t(index)].fd, &req, sizeof req);
    return true;
}

// A delivered field points into its slot, so this may be called only when its reader is done;
// submit() may overwrite the memory right after.
void RenderWorkers::release(int slot) {
    {
        std::lock_guard lock(mutex_);
        slots_[size_t(slot)].busy = false;
    }
    changed_.notify_all();
}

void RenderWorkers::endInput() {
    {
        std::lock_guard lock(mutex_);
        inputEnded_ = true;
    }
    changed_.notify_all();
    // Closes just the sending direction: workers finish what is queued and their answers still
    // come back. No submit() may follow.
    for (Worker& w : workers_) shutdown(w.fd, SHUT_WR);
}

std::string RenderWorkers::finish() {
    // The collector may reap workers itself through describeEnd(), so it has to be over before the
    // pids are looked at here.
    if (collector_.joinable()) collector_.join();
    bool failed;
    {
        std::lock_guard lock(mutex_);
        failed = !failure_.empty() || stopped_;
    }
    for (int i = 0; i < count(); ++i) {
        Worker& w = workers_[size_t(i)];
        if (w.pid <= 0) continue;
        // After a failure or an early stop a worker may still be deep in a render; killing it
        // keeps the wait below short.
        if (failed) kill(w.pid, SIGKILL);
        int status = 0;
        if (waitpid(w.pid, &status, 0) == w.pid) {
            w.pid = -1;
            if (!failed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                fail(WIFSIGNALED(status)
                         ? "render worker " + std::to_string(i + 1) + " was killed by signal " +
                               std::to_string(WTERMSIG(status)) + " at the end of the run"
                         : "render worker " + std::to_string(i + 1) + " ended with status " +
                               std::to_string(WEXITSTATUS(status)));
            }
        }
    }
    std::lock_guard lock(mutex_);
    return failure_;
}

// The first reason wins, as later ones are often just consequences of the stop. The lock is
// dropped before stopAll(), which takes it again.
void RenderWorkers::fail(const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = why;
    }
    stopAll();
}

void RenderWorkers::stopAll() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    // Wakes the collector from a blocking read.
    for (Worker& w : workers_) shutdown(w.fd, SHUT_RDWR);
}

// How worker index ended, once its socket has: reaped, or killed when it
// lingers with its socket closed.
std::string RenderWorkers::describeEnd(int index, const std::string& at) {
    Worker& w = workers_[size_t(index)];
    const std::string who = "render worker " + std::to_string(index + 1) + " of " + std::to_string(count()) +
                            " (process " + std::to_string(w.pid) + ")";
    int status = 0;
    pid_t done = 0;
    // Up to 200 tries 10 ms apart, so about 2 seconds for the process to exit after its socket
    // ended.
    for (int tries = 0; tries < 200 && (done = waitpid(w.pid, &status, WNOHANG)) == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(w.pid, SIGKILL);
        waitpid(w.pid, &status, 0);
        w.pid = -1;
        return who + " stopped answering" + at;
    }
    w.pid = -1;
    if (done > 0 && WIFSIGNALED(status)) {
        return who + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               signalName(WTERMSIG(status)) + ")" + at;
    }
    if (done > 0 && WIFEXITED(status))
        return who + " ended with status " + std::to_string(WEXITSTATUS(status)) + at;
    return who + " ended" + at;
}

// Takes answers strictly in submission order, waiting on the worker whose turn it is even if
// another has finished sooner. That is how fields rendered in parallel are delivered in sequence.
void RenderWorkers::collect() {
    for (uint64_t k = 0;; ++k) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || inputEnded_ || k < submitted_; });
            // When the wait ends with k not yet submitted and no stop, the input has ended and all
            // answers are in.
            if (stopped_ || k >= submitted_) return;
        }
        const int index = int(k % uint64_t(count()));
        const int slot = index * kSlotsPerWorker + int(k / uint64_t(count()) % kSlotsPerWorker);
        InFlight in;
        {
            std::lock_guard lock(mutex_);
            in = slots_[size_t(slot)];
            slots_[size_t(slot)].video = nullptr;  // in.video from here on
        }
        // Frees the frame on each way out of this pass. Once the frame is moved to out, the
        // reference sees null and the free does nothing.
        struct FreeVideo {
            AVFrame*& frame;
            ~FreeVideo() { av_frame_free(&frame); }
        } freeVideo{in.video};
        Reply r;
        const ssize_t got = recv(workers_[size_t(index)].fd, &r, sizeof r, 0);
        {
            std::lock_guard lock(mutex_);
            // stopAll() shuts the sockets down, which also ends this recv; without this check a
            // deliberate stop would be reported as a dead worker.
            if (stopped_) return;
        }
        if (got != ssize_t(sizeof r)) {
            fail(describeEnd(index, " while rendering field " + std::to_string(in.number)));
            return;
        }
        if (r.answer == Answer::Failed) {
            fail(r.text);
            return;
        }
        if (r.field != in.number) {
            fail("render worker " + std::to_string(index + 1) + " answered for field " +
                 std::to_string(r.field) + " where field " + std::to_string(in.number) + " was due");
            return;
        }
        if (r.answer == Answer::NothingPut) {
            release(slot);
            continue;
        }
        WorkerField out;
        // Points straight into shared memory without a copy, valid until release(out.slot). With a
        // matte inputBytes_ is 0, so this is the picture over black.
        out.image.plane0 = slotBase(slot) + inputBytes_;
        out.image.width = r.width;
        out.image.height = r.height;
        out.image.format = r.format;
        std::memcpy(out.image.header, r.header, sizeof r.header);
        out.image.pixelAspect = r.pixelAspect;
        const size_t w = size_t(format_.width), h = size_t(format_.fieldHeight());
        if (matte_) {
            out.overWhite = out.image;
            out.overWhite.plane0 = slotBase(slot) + outputBytesOf(format_);
        } else {
            out.under.format = ZEL_FORMAT_YUV420;
            out.under.width = int16_t(w);
            out.under.height = int16_t(h);
            out.under.plane0 = slotBase(slot);
            out.under.plane1 = slotBase(slot) + w * h;
            out.under.plane2 = slotBase(slot) + w * h + (w / 2) * (h / 2);
        }
        out.video = std::exchange(in.video, nullptr);
        out.number = in.number;
        out.time = in.time;
        out.duration = in.duration;
        out.slot = slot;
        // Runs on the collector's thread with the lock not held, so the callee may call release().
        // False ends the run without recording a failure text.
        const bool taken = deliver_(out);
        av_frame_free(&out.video);  // not taken over
        if (!taken) {
            stopAll();
            return;
        }
    }
}

}  // namespace zh
