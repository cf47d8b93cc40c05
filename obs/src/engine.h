// engine.h: the module's render thread, which owns the title plug-in, the
// rendering library and its hidden GL context, and serves every "3D Title"
// source in turn.
//
// OBS calls a source on its UI thread, its graphics thread and its hotkey
// thread; none of them may wait for a title to be built or rendered. So a
// source only posts to its channel (a request for a title, a command), which
// takes a short lock and never waits for the renderer, and the thread hands
// each finished frame's covered rectangle to the source's Handover
// (handover.h), from which the graphics thread uploads and draws it. Each
// channel keeps at most kMaxCommands commands; past that the oldest goes (a
// later start or hide supersedes it anyway) and at most one request (the
// newest).
//
// The plug-in keeps one prepared title for the process, so sources whose
// titles differ take turns: a frame of another title than the prepared one
// finishes it and builds its own. A standing title renders nothing at all:
// the source keeps drawing its last patch.
//
// Started with the first source, stopped when the module is unloaded.
#pragma once

#include <cstdint>
#include <memory>

#include "handover.h"
#include "titlescene.h"

struct obs_source;

namespace vxobs {

inline constexpr int kMaxCommands = 8;

enum class Command { Start, PlayOut, Hide };

// Counters of one source, for tests and benchmarks.
struct ChannelStats {
    uint64_t framesShown = 0;    // frames handed to the graphics thread
    uint64_t framesSkipped = 0;  // frames due that came too late and were left out
    uint64_t builds = 0;         // titles built for this source
    double lastBuildMs = 0;      // how long the last one took
    double maxFrameMs = 0;       // longest render of one frame (both renders and the matte)
    uint64_t commandsDropped = 0;
};

class Channel;

class Engine {
  public:
    // The running engine, started if need be.
    static Engine& get();
    // Ends the thread, if it runs; every channel must be detached.
    static void stop();

    // A channel for source (which outlives it: detach before the source
    // goes), whose frames go to handover.
    std::shared_ptr<Channel> attach(obs_source* source, std::shared_ptr<Handover> handover);
    // The source is not used after this returns; waits at most for a
    // frame's counters, never for a render.
    void detach(const std::shared_ptr<Channel>& channel);

    void request(Channel& channel, std::shared_ptr<const TitleRequest> request);
    void command(Channel& channel, Command command);
    ChannelStats stats(Channel& channel);

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

  private:
    Engine();
    ~Engine();
    void loop();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vxobs
