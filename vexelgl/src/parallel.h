// parallel.h: independent CPU work spread over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace vx {

// Calls work(i) once for every i in [0, count): on the calling thread and up
// to seven threads of its own (no more than the machine has, and one per
// `grain` items), returning when all calls have. The calls must be
// independent and make no GL call. The first exception one of them throws is
// rethrown here after the others finished.
void parallelFor(size_t count, size_t grain, const std::function<void(size_t)>& work);

}  // namespace vx
