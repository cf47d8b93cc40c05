// panelevents.h: the control panel's modal loop: opening (preview, string
// and image tables, message queue, full-screen requester, the panel), the
// gadgets' handlers with the text, font and texture requesters, and
// closing.
#pragma once

#include <cstdint>

#include "quillon.h"

namespace quillon {

// Runs the panel until the user closes it (close button, the close key,
// the window's close). Every handler that writes a setting sets *changed
// to 1. Returns 0 after a normal close, or -1 (with a report, nothing held
// and *changed 0) when it could not open.
int32_t runPanel(const OperatorActionRecord& record, OperatorWorkArea& work, TitleSettings& settings,
                 int32_t* changed);

}  // namespace quillon
