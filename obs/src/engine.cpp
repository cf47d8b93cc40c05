// engine.cpp: the render thread (see engine.h).
#include "engine.h"

#include <obs/obs.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "matte.h"

namespace vxobs {

namespace {

// Must read the same clock that timePointOf() converts back to, since loop() waits on due times
// reckoned from it. steady_clock does not jump when the system time is set.
double clockSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point timePointOf(double seconds) {
    using namespace std::chrono;
    // The cast cuts off fractions of a tick, so a wait may end just before the due time; loop()
    // then reads the clock again and waits once more.
    return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

// The title of a source, as the log names it.
std::string sourceName(obs_source_t* source) {
    const char* name = source ? obs_source_get_name(source) : nullptr;
    return name ? name : "3D Title";
}

}  // namespace

// Work moves from the posted fields to the render thread's own fields in loop(), under the
// engine's mutex, so step() can use the latter without that lock. Shared ownership keeps the
// channel in memory when it is detached while loop() still holds it in its due list.
class Channel {
  public:
    Channel(obs_source_t* s, std::shared_ptr<Handover> h) : source(s), handover(std::move(h)) {}

    // Posted by OBS's threads, guarded by the engine's mutex.
    std::shared_ptr<const TitleRequest> postedRequest;
    std::deque<Command> posted;
    uint64_t dropped = 0;

    // The source may be used while alive, under outMutex.
    std::mutex outMutex;
    obs_source_t* const source;
    bool alive = true;
    const std::shared_ptr<Handover> handover;  // shared with the source
    ChannelStats stats;                        // under outMutex

    // Render thread only.
    std::shared_ptr<const TitleRequest> request;
    const TitleRequest* warnedFor = nullptr;  // the request whose warnings were logged
    // Holds a reference to the request warnedFor points at, so that its address cannot be reused
    // by a newer request and silence that one's warnings.
    std::shared_ptr<const TitleRequest> warnedKeep;
    std::deque<Command> commands;
    bool rebuild = false;  // the request changed
    bool built = false;    // spans are those of request
    Timeline timeline;
    bool showing = false;  // the last patch handed over is not empty
    std::vector<uint32_t> scratch;
};

struct Engine::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<Channel>> channels;
    bool stopping = false;
    std::thread thread;

    // Render thread only.
    TitleScene* scene = nullptr;
    FramePair pair;

    // A changed request alone does not wake a hidden channel: rebuild stays set, and the title is
    // built when Start comes.
    bool dueNow(const Channel& ch) const {
        return !ch.commands.empty() || (ch.rebuild && ch.timeline.phase() != Timeline::Phase::Hidden);
    }
    void step(Channel& ch);
    bool build(Channel& ch);
    void show(Channel& ch, uint32_t field);
    void clear(Channel& ch);
    // f runs with outMutex held, the lock stats() and detach() also take, so it should do no more
    // than update counters.
    void withStats(Channel& ch, const auto& f) {
        std::lock_guard lock(ch.outMutex);
        f(ch.stats);
    }
};

namespace {

std::mutex& lifeMutex() {
    // Allocated and never deleted, so the mutex still exists while static objects are being
    // destroyed at exit.
    static std::mutex* m = new std::mutex;
    return *m;
}
Engine* running = nullptr;

}  // namespace

Engine& Engine::get() {
    std::lock_guard lock(lifeMutex());
    if (!running) running = new Engine;
    return *running;
}

void Engine::stop() {
    std::lock_guard lock(lifeMutex());
    // The destructor joins the thread with lifeMutex held, so a get() at the same time waits and
    // cannot start a second engine beside the old one.
    delete running;
    running = nullptr;
}

// state_ is set in the initialiser list because the thread started in the body uses it at once.
Engine::Engine() : state_(std::make_unique<State>()) {
    state_->thread = std::thread([this] { loop(); });
}

Engine::~Engine() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex: otherwise the thread could test stopping, miss the change and the
        // notification, and then sleep for good while the join below waits.
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
}

std::shared_ptr<Channel> Engine::attach(obs_source_t* source, std::shared_ptr<Handover> handover) {
    auto ch = std::make_shared<Channel>(source, std::move(handover));
    {
        std::lock_guard lock(state_->mutex);
        state_->channels.push_back(ch);
    }
    state_->wake.notify_all();
    return ch;
}

void Engine::detach(const std::shared_ptr<Channel>& channel) {
    {
        std::lock_guard lock(channel->outMutex);
        // Cleared before the channel leaves the list, as loop() may hold a copy in its due list; a
        // step() that starts later returns at its first check.
        channel->alive = false;
    }
    std::lock_guard lock(state_->mutex);
    std::erase(state_->channels, channel);
}

void Engine::request(Channel& channel, std::shared_ptr<const TitleRequest> request) {
    {
        std::lock_guard lock(state_->mutex);
        // Replaces a request not yet picked up, so several edits during one long render lead to a
        // single build of the last.
        channel.postedRequest = std::move(request);
    }
    state_->wake.notify_all();
}

void Engine::command(Channel& channel, Command command) {
    {
        std::lock_guard lock(state_->mutex);
        // The limit covers commands not yet picked up by loop(). With eight waiting, a ninth
        // pushes out the first and dropped goes up by one.
        if (channel.posted.size() >= size_t(kMaxCommands)) {
            channel.posted.pop_front();
            ++channel.dropped;
        }
        channel.posted.push_back(command);
    }
    state_->wake.notify_all();
}

ChannelStats Engine::stats(Channel& channel) {
    ChannelStats s;
    {
        // The two locks are taken in turn, never nested, so the dropped count may be slightly
        // newer than the other counters.
        std::lock_guard lock(channel.outMutex);
        s = channel.stats;
    }
    std::lock_guard lock(state_->mutex);
    s.commandsDropped = channel.dropped;
    return s;
}

void Engine::loop() {
    State& st = *state_;
    attachFieldServices();
    {
        // The inner block ends the scene's life before detachFieldServices() runs.
        TitleScene scene;
        st.scene = &scene;
        std::vector<std::shared_ptr<Channel>> due;
        for (;;) {
            due.clear();
            {
                std::unique_lock lock(st.mutex);
                for (;;) {
                    if (st.stopping) break;
                    const double now = clockSeconds();
                    double earliest = std::numeric_limits<double>::infinity();
                    for (const std::shared_ptr<Channel>& ch : st.channels) {
                        if (ch->postedRequest) {
                            ch->request = std::move(ch->postedRequest);
                            ch->postedRequest.reset();
                            ch->rebuild = true;
                        }
                        while (!ch->posted.empty()) {
                            ch->commands.push_back(ch->posted.front());
                            ch->posted.pop_front();
                        }
                        if (st.dueNow(*ch)) {
                            // Makes the test below succeed at once, whatever the other channels'
                            // due times are.
                            earliest = now;
                        } else if (const auto d = ch->timeline.next(now).due) {
                            earliest = std::min(earliest, *d);
                        }
                    }
                    if (earliest <= now) {
                        // All channels are taken, not just the due one, because step() checks the
                        // time for itself. The copies let the steps run after the mutex is
                        // released, so threads that post do not wait for a render.
                        for (const std::shared_ptr<Channel>& ch : st.channels) due.push_back(ch);
                        break;
                    }
                    // Infinity has no time point to convert to, so with nothing scheduled the
                    // thread sleeps until it is notified.
                    if (earliest == std::numeric_limits<double>::infinity())
                        st.wake.wait(lock);
                    else
                        st.wake.wait_until(lock, timePointOf(earliest));
                }
                if (st.stopping) break;
            }
            for (const std::shared_ptr<Channel>& ch : due) st.step(*ch);
        }
        for (const std::shared_ptr<Channel>& ch : st.channels) st.clear(*ch);
        st.pair.clear();
        scene.release();
        st.scene = nullptr;
    }
    detachFieldServices();
}

bool Engine::State::build(Channel& ch) {
    if (!ch.request) return false;
    // Has to be found before use(), which may change the prepared title. A request equal to the
    // prepared one is not counted as a build; a failed build is.
    const bool fresh = !(scene->ready() && scene->current() == *ch.request);
    const double t0 = clockSeconds();
    std::vector<std::string> warnings;
    const bool ok = scene->use(*ch.request, warnings);
    if (fresh) {
        const double ms = (clockSeconds() - t0) * 1000;
        withStats(ch, [&](ChannelStats& s) {
            ++s.builds;
            s.lastBuildMs = ms;
        });
    }
    // Each problem once per request, also when the title is built again
    // after another source's.
    if (ch.warnedFor != ch.request.get()) {
        for (const std::string& w : warnings)
            blog(LOG_WARNING, "[3D Title] %s: %s", sourceName(ch.source).c_str(), w.c_str());
        ch.warnedFor = ch.request.get();
        ch.warnedKeep = ch.request;
    }
    // Cleared on failure too, so a title that cannot be built is not tried again on every pass.
    ch.rebuild = false;
    ch.built = ok;
    if (ok) {
        ch.timeline.setSpans(scene->spans());
        // A rate of 30000/1001 gives about 29.97 frames a second; the lower bound of 1 prevents
        // division by zero.
        ch.timeline.setRate(double(ch.request->rateNum) / double(std::max<uint32_t>(ch.request->rateDen, 1)));
    }
    return ok;
}

void Engine::State::step(Channel& ch) {
    {
        std::lock_guard lock(ch.outMutex);
        if (!ch.alive) return;
    }
    while (!ch.commands.empty()) {
        const Command c = ch.commands.front();
        ch.commands.pop_front();
        switch (c) {
            case Command::Start:
                if (build(ch)) {
                    // The clock is read after the build, so a slow build does not eat into the
                    // start of the animation.
                    ch.timeline.start(clockSeconds());
                } else {
                    ch.timeline.hide();
                    clear(ch);
                }
                break;
            case Command::PlayOut:
                ch.timeline.playOut(clockSeconds());
                break;
            case Command::Hide:
                ch.timeline.hide();
                clear(ch);
                break;
        }
    }
    if (ch.timeline.phase() == Timeline::Phase::Hidden) return;
    // A changed title, or the one prepared is another source's.
    if (ch.rebuild || !ch.built || !scene->ready() || !(scene->current() == *ch.request)) {
        // Kept because build() resets rebuild. A title prepared again only because another source
        // had its turn has not changed, so it needs no redraw.
        const bool changed = ch.rebuild;
        if (!build(ch)) {
            ch.timeline.hide();
            clear(ch);
            return;
        }
        if (changed) ch.timeline.redraw();
    }
    // Read afresh, since the commands and the build above may have taken long.
    const double now = clockSeconds();
    const Timeline::Next n = ch.timeline.next(now);
    if (!n.due || *n.due > now) return;
    if (n.skipped) withStats(ch, [&](ChannelStats& s) { s.framesSkipped += n.skipped; });
    if (n.field)
        show(ch, *n.field);
    else
        clear(ch);
    ch.timeline.advance(n);
}

void Engine::State::show(Channel& ch, uint32_t field) {
    const double t0 = clockSeconds();
    if (!scene->render(field, pair)) {
        blog(LOG_WARNING, "[3D Title] %s: the title plug-in failed on frame %u; nothing is shown",
             sourceName(ch.source).c_str(), field);
        ch.timeline.hide();
        clear(ch);
        return;
    }
    // Only the rectangle the title covers goes to the graphics thread.
    const TitleRequest& r = scene->current();
    const auto* black = static_cast<const uint32_t*>(pair.overBlack->plane0);
    const auto* white = static_cast<const uint32_t*>(pair.overWhite->plane0);
    // This patch belongs to the render thread until publish(), so its pixels are written without a
    // lock.
    Patch& patch = ch.handover->back();
    // In a 1920 wide frame, columns 100 to 150 become 100 to 164: 50 is rounded up to 64. Columns
    // 1900 to 1920 become 1888 to 1920, moved left to stay inside.
    patch.rect = patchRect(coveredRect(black, white, r.width, r.height), r.width, r.height);
    const Rect& box = patch.rect;
    patch.rgba.resize(size_t(box.width()) * size_t(box.height()) * 4);
    ch.scratch.resize(size_t(box.width()));
    for (int y = box.y0; y < box.y1; ++y) {
        // Index of the box's first pixel in this row of the full frame: with width 1920, row 2 and
        // x0 100 it is 3940.
        const size_t at = size_t(y) * size_t(r.width) + size_t(box.x0);
        matteRow(black + at, white + at, patch.rgba.data() + size_t(y - box.y0) * size_t(box.width()) * 4,
                 ch.scratch.data(), box.width(), kTitleColour);
    }
    pair.clear();
    const double ms = (clockSeconds() - t0) * 1000;
    ch.handover->publish();
    ch.showing = !box.empty();
    withStats(ch, [&](ChannelStats& s) {
        ++s.framesShown;
        s.maxFrameMs = std::max(s.maxFrameMs, ms);
    });
}

void Engine::State::clear(Channel& ch) {
    if (!ch.showing) return;
    Patch& patch = ch.handover->back();
    patch.rect = {};
    // Emptying the vector keeps its memory, which a later picture in this patch can use again.
    patch.rgba.clear();
    ch.handover->publish();
    ch.showing = false;
}

}  // namespace vxobs
