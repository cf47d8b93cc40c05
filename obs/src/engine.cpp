// engine.cpp: the render thread (see engine.h).
#include "engine.h"

#include <obs/obs.h>
#include <obs/util/platform.h>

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

double clockSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point timePointOf(double seconds) {
    using namespace std::chrono;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

// The title of a source, as the log names it.
std::string sourceName(obs_source_t* source) {
    const char* name = source ? obs_source_get_name(source) : nullptr;
    return name ? name : "3D Title";
}

}  // namespace

class Channel {
  public:
    explicit Channel(obs_source_t* s) : source(s) {}

    // Posted by OBS's threads, guarded by the engine's mutex.
    std::shared_ptr<const TitleRequest> postedRequest;
    std::deque<Command> posted;
    uint64_t dropped = 0;

    // Output: the source may be used while alive, under outMutex.
    std::mutex outMutex;
    obs_source_t* const source;
    bool alive = true;
    ChannelStats stats;  // under outMutex

    // Render thread only.
    std::shared_ptr<const TitleRequest> request;
    const TitleRequest* warnedFor = nullptr;  // the request whose warnings were logged
    std::shared_ptr<const TitleRequest> warnedKeep;
    std::deque<Command> commands;
    bool rebuild = false;  // the request changed
    bool built = false;    // spans are those of request
    Timeline timeline;
    bool showing = false;  // OBS holds a frame of ours
    std::vector<uint8_t> rgba;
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

    bool dueNow(const Channel& ch) const {
        return !ch.commands.empty() || (ch.rebuild && ch.timeline.phase() != Timeline::Phase::Hidden);
    }
    void step(Channel& ch);
    bool build(Channel& ch);
    void show(Channel& ch, uint32_t field);
    void clear(Channel& ch);
    void withStats(Channel& ch, const auto& f) {
        std::lock_guard lock(ch.outMutex);
        f(ch.stats);
    }
};

namespace {

std::mutex& lifeMutex() {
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
    delete running;
    running = nullptr;
}

Engine::Engine() : state_(std::make_unique<State>()) {
    state_->thread = std::thread([this] { loop(); });
}

Engine::~Engine() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
}

std::shared_ptr<Channel> Engine::attach(obs_source_t* source) {
    auto ch = std::make_shared<Channel>(source);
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
        channel->alive = false;
    }
    std::lock_guard lock(state_->mutex);
    std::erase(state_->channels, channel);
}

void Engine::request(Channel& channel, std::shared_ptr<const TitleRequest> request) {
    {
        std::lock_guard lock(state_->mutex);
        channel.postedRequest = std::move(request);
    }
    state_->wake.notify_all();
}

void Engine::command(Channel& channel, Command command) {
    {
        std::lock_guard lock(state_->mutex);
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
                            earliest = now;
                        } else if (const auto d = ch->timeline.next(now).due) {
                            earliest = std::min(earliest, *d);
                        }
                    }
                    if (earliest <= now) {
                        for (const std::shared_ptr<Channel>& ch : st.channels) due.push_back(ch);
                        break;
                    }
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
    ch.rebuild = false;
    ch.built = ok;
    if (ok) {
        ch.timeline.setSpans(scene->spans());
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
        const bool changed = ch.rebuild;
        if (!build(ch)) {
            ch.timeline.hide();
            clear(ch);
            return;
        }
        if (changed) ch.timeline.redraw();
    }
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
    const TitleRequest& r = scene->current();
    const size_t pixels = size_t(r.width) * size_t(r.height);
    ch.rgba.resize(pixels * 4);
    ch.scratch.resize(pixels);
    const ZelColourConvention colour = kTitleColour;
    matteRow(static_cast<const uint32_t*>(pair.overBlack->plane0),
             static_cast<const uint32_t*>(pair.overWhite->plane0), ch.rgba.data(), ch.scratch.data(),
             int32_t(pixels), colour);
    pair.clear();

    obs_source_frame frame{};
    frame.data[0] = ch.rgba.data();
    frame.linesize[0] = uint32_t(r.width) * 4;
    frame.width = uint32_t(r.width);
    frame.height = uint32_t(r.height);
    frame.format = VIDEO_FORMAT_RGBA;
    frame.full_range = true;
    // The title's edges and fades cover the colours beneath as light does:
    // OBS blends them in linear light (without the flag it would take the
    // alpha twice).
    frame.flags = OBS_SOURCE_FRAME_LINEAR_ALPHA;
    frame.timestamp = os_gettime_ns();
    const double ms = (clockSeconds() - t0) * 1000;
    std::lock_guard lock(ch.outMutex);
    if (!ch.alive) return;
    obs_source_output_video(ch.source, &frame);
    ch.showing = true;
    ++ch.stats.framesShown;
    ch.stats.maxFrameMs = std::max(ch.stats.maxFrameMs, ms);
}

void Engine::State::clear(Channel& ch) {
    std::lock_guard lock(ch.outMutex);
    if (!ch.alive || !ch.showing) return;
    obs_source_output_video(ch.source, nullptr);
    ch.showing = false;
}

}  // namespace vxobs
