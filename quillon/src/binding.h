// binding.h: loading the rendering library at run time and binding its
// entry points into the work area.
#pragma once

#include <cstdint>

#include "quillon.h"

namespace quillon {

// Loads DIR/longterm/vexelgl (with the platform's library suffix), DIR the
// operator directory the host names (opGetOperatorDirectory, zelfx.h), else
// $ZELOPS, and fills workArea->libraryModule and all 58 slots of
// workArea->binding, in table order, by the exports' names.
//   Returns 0 on success, or -1 with one error report and the module handle
//   and every slot cleared when the host names no directory and ZELOPS is
//   unset, the host's directory does not fit 2004 bytes, the path does not fit its
//   2004-byte buffer, the library does not load, or it lacks one of the
//   names (such a library is released again).
// Each success takes one more reference to the library, which is never
// released: binding again returns the same module and entry points.
int32_t bindLibrary(OperatorWorkArea* workArea);

// The library's text-edges call (vexelgl.h vx3dSetTextEdges), which came
// after the table of bound entries and so has no slot in the work area:
// looked up in the bound library; null when the library lacks it (titles
// then have no bevel and no outline).
using SetTextEdgesEntry = int32_t (*)(LibraryInstance* instance, float bevelWidth, int32_t bevelSegments,
                                      float outlineWidth);
SetTextEdgesEntry textEdgesEntry(const OperatorWorkArea& workArea);

// The library's sub-model alpha (vexelgl.h vx3dSet3DSubModelAlpha), looked
// up in the same way; null when the library lacks it (letters then fade
// with the whole title).
using SetSubModelAlphaEntry = int32_t (*)(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                          float alpha);
SetSubModelAlphaEntry subModelAlphaEntry(const OperatorWorkArea& workArea);

}  // namespace quillon
