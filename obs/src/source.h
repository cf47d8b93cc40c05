// source.h: the "3D Title" source: its properties, its life in OBS and its
// hotkeys.
//
// A source is a synchronous video source of its frame's size (the canvas
// or its own): the render thread (engine.h) hands over the rectangle each
// frame's title covers (handover.h), and on OBS's graphics thread the
// source uploads a new one to a texture of that rectangle's size and draws
// it at its place, the last one until the next. A standing title costs OBS
// the drawing of that rectangle and nothing else.
// Showing it in the program (activation) plays the title from its start;
// "Play out" (hotkey and button) plays the exit and leaves it hidden;
// "Restart" plays it from its start again; leaving the program hides it.
// A property change while on air rebuilds the title in place; the last
// frame stays up meanwhile.
//
// Each source also answers the procedure "get_stats" on its procedure
// handler (frames shown and skipped, titles built and how long the last
// build took, the longest frame), for tests and benchmarks.
#pragma once

struct obs_source_info;

namespace vxobs {

// The source's registration record.
const obs_source_info& titleSourceInfo();

}  // namespace vxobs
