// uiinput.cpp: what the pointer and the keys do to the toolkit's gadgets,
// popup menus and requester boxes; the messages gadgets post; uiMsgQReceive
// and the modal loop of requesters.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "hostdebug.h"
#include "uitoolkit.h"
#include "zel/zelqueue.h"

namespace zel::ui {

namespace {

// Turns pointer and key events into gadget changes and into messages on a requester's queue. An
// open dialog takes the events first, then an open popup menu, then the gadget under the pointer,
// which stays active until the button is released. Gadget messages go to the requester that owns
// the panel, while keys and close requests go to the newest one. uiMsgQReceive takes messages out
// and pumps the event source while it waits, and runModal pumps it in the same way until a dialog
// is done. A message that finds the queue full is logged and dropped.
void send(Requester* r, const UiMessage& m) {
    if (!r || !r->queue) return;
    if (msgQSend(static_cast<ZelMsgQueue*>(r->queue), &m, int32_t(sizeof m)) != 0)
        debugLog("panel queue full: a message of type %d was dropped", m.type);
}

Requester* topRequester(Toolkit& tk) {
    return tk.requesters.empty() ? nullptr : tk.requesters.back().get();
}

// These kinds carry no value that a click changes, so their release is reported directly with 0.
// Sliders and check boxes report through userSetValue instead.
bool pushLike(Kind k) {
    return k == Kind::TextButton || k == Kind::ImageButton || k == Kind::String || k == Kind::Click;
}

}  // namespace

void postGadget(Toolkit&, UiGadget& g, uint16_t type, int32_t value) {
    UiMessage m{};
    m.type = type;
    m.u.gadget = &g;
    m.value = value;
    send(g.panel->parent, m);
}

void postKey(Toolkit& tk, uint16_t code, uint32_t qualifier) {
    UiMessage m{};
    m.type = UI_MSG_KEY;
    // The 32-bit qualifier is split with its low half first: 0x00020001 gives key[1] = 1 and
    // key[2] = 2.
    m.u.key[0] = code;
    m.u.key[1] = uint16_t(qualifier & 0xFFFF);
    m.u.key[2] = uint16_t(qualifier >> 16);
    send(topRequester(tk), m);
}

void postClose(Toolkit& tk, uint16_t type) {
    UiMessage m{};
    m.type = type;
    send(topRequester(tk), m);
}

// Searches backwards because later panels and gadgets lie on top. Disabled gadgets are found too,
// so they shield what is below them; the callers test for that.
UiGadget* gadgetAt(Toolkit& tk, int x, int y) {
    for (auto p = tk.panels.rbegin(); p != tk.panels.rend(); ++p) {
        if (!(*p)->rect.contains(x, y)) continue;
        for (auto g = (*p)->gadgets.rbegin(); g != (*p)->gadgets.rend(); ++g)
            if ((*g)->interactive() && screenRect(**g).contains(x, y)) return g->get();
        return nullptr;  // a panel hides what lies below it
    }
    return nullptr;
}

// Applies a value chosen by the user and reports it. True means that the value was acceptable,
// even if nothing changed because the gadget is disabled or already has it; false means a wrong
// kind or a value out of range.
bool userSetValue(Toolkit& tk, UiGadget& g, int32_t value) {
    switch (g.kind) {
        case Kind::Slider:
            // A slider clamps where the others refuse: with a range of 0 to 100, 130 becomes 100.
            value = std::clamp(value, g.minimum, g.maximum);
            break;
        case Kind::Popup:
            if (value < 0 || value > g.maximum) return false;
            break;
        case Kind::CheckBox:
            if (value != 0 && value != 1) return false;
            break;
        default:
            return false;
    }
    // Keeps a drag that stays on the same value from posting a message at each move.
    if (g.disabled || value == g.value) return true;
    g.value = value;
    g.dirty = true;
    present(tk);
    postGadget(tk, g, UI_MSG_GADGET_UP, value);
    return true;
}

// Performs a whole click without a pointer position, in the same message order as a real one: down
// first, then up. A popup opens its menu instead, and a slider gets only the down message.
void clickGadget(Toolkit& tk, UiGadget& g) {
    if (g.disabled) return;
    if (g.kind == Kind::Popup) {
        openMenu(tk, g);
        return;
    }
    postGadget(tk, g, UI_MSG_GADGET_DOWN, g.value);
    if (g.kind == Kind::CheckBox) {
        userSetValue(tk, g, g.value ? 0 : 1);
    } else if (pushLike(g.kind)) {
        postGadget(tk, g, UI_MSG_GADGET_UP, 0);
    }
}

// ---- menus and tooltips ----------------------------------------------------------------------------

void openMenu(Toolkit& tk, UiGadget& g) {
    // An earlier menu has to go first, since there is room for only one set of saved pixels.
    closeMenu(tk);
    if (g.entries.empty()) return;
    const Rect r = screenRect(g);
    // A row is as high as the gadget, with 2 pixels of border above and below: five entries of 20
    // pixels give 104.
    const int h = int(g.entries.size()) * r.h + 4;
    Rect m{r.x, r.bottom() + 2, std::max(r.w, r.h * 2), h};
    if (m.bottom() > tk.height) m.y = r.y - h - 2;  // opens upwards near the bottom edge
    // The inner max keeps the upper limit from falling below 0 when the menu is larger than the
    // screen, as std::clamp requires.
    m.y = std::clamp(m.y, 0, std::max(0, tk.height - h));
    m.x = std::clamp(m.x, 0, std::max(0, tk.width - m.w));
    tk.menu = &g;
    tk.menuRect = m;
    tk.menuHover = g.value;
    // Saved before the menu is drawn, because closeMenu puts these pixels back.
    tk.menuSaved = savePixels(tk, m);
    g.dirty = true;
    present(tk);
    drawMenu(tk);
    present(tk, true);
}

// Does nothing without an open menu, so it can be called at any time. The menu pointer is cleared
// before presenting, so the gadget is repainted with its menu already closed.
void closeMenu(Toolkit& tk) {
    if (!tk.menu) return;
    UiGadget* g = tk.menu;
    tk.menu = nullptr;
    restorePixels(tk, tk.menuRect, tk.menuSaved);
    tk.menuSaved.clear();
    g->dirty = true;
    present(tk);
}

void showTooltip(Toolkit& tk, UiGadget& g) {
    hideTooltip(tk);
    if (!g.tooltipTable || g.tooltipNumber < 0) return;
    drawTooltip(tk, g);
    present(tk, true);
}

void hideTooltip(Toolkit& tk) {
    // An empty rectangle stands for no visible tooltip.
    if (tk.tipRect.empty()) return;
    restorePixels(tk, tk.tipRect, tk.tipSaved);
    tk.tipRect = {};
    tk.tipSaved.clear();
    present(tk);
}

// ---- pointer and keys ----------------------------------------------------------------------------------

void pointerDown(Toolkit& tk, int x, int y) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->pointerDown(x, y);
        present(tk);
        return;
    }
    hideTooltip(tk);
    if (tk.menu) {
        UiGadget* g = tk.menu;
        // With the menu at y = 200 and rows of 20, a press at y = 245 gives (245 - 200 - 2) / 20 =
        // row 2. The lower border can give one row too many, which the test against maximum
        // rejects. A press outside gives -1 and merely closes the menu.
        const int row = tk.menuRect.contains(x, y) ? (y - tk.menuRect.y - 2) / std::max(1, g->rect.h) : -1;
        closeMenu(tk);
        if (row >= 0 && row <= g->maximum) userSetValue(tk, *g, row);
        return;
    }
    UiGadget* g = gadgetAt(tk, x, y);
    if (!g || g->disabled) return;
    if (g->kind == Kind::Popup) {
        openMenu(tk, *g);
        return;
    }
    tk.active = g;
    g->pressed = true;
    g->dirty = true;
    postGadget(tk, *g, UI_MSG_GADGET_DOWN, g->value);
    // A slider jumps to the pointer at once, and the down message is already queued before the
    // value change is reported.
    if (g->kind == Kind::Slider) userSetValue(tk, *g, sliderValueAt(tk, *g, x));
    present(tk);
}

void pointerMove(Toolkit& tk, int x, int y, bool buttonDown) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->pointerMove(x, y, buttonDown);
        present(tk);
        return;
    }
    if (tk.menu) {
        const int row =
            tk.menuRect.contains(x, y) ? (y - tk.menuRect.y - 2) / std::max(1, tk.menu->rect.h) : -1;
        // Redraws only when the pointer enters another row.
        if (row != tk.menuHover) {
            tk.menuHover = row;
            drawMenu(tk);
            present(tk, true);
        }
        return;
    }
    UiGadget* g = tk.active;
    if (!g || !buttonDown) return;
    if (g->kind == Kind::Slider) {
        userSetValue(tk, *g, sliderValueAt(tk, *g, x));
    } else {
        // Dragging off a held gadget lifts it and dragging back presses it again, which shows
        // whether a release would count.
        const bool inside = screenRect(*g).contains(x, y);
        if (inside != g->pressed) {
            g->pressed = inside;
            g->dirty = true;
            present(tk);
        }
    }
}

void pointerUp(Toolkit& tk, int x, int y) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->pointerUp(x, y);
        present(tk);
        return;
    }
    UiGadget* g = tk.active;
    tk.active = nullptr;
    if (!g) return;
    const bool inside = screenRect(*g).contains(x, y);
    g->pressed = false;
    g->dirty = true;
    present(tk);
    // A release outside cancels the click. A slider has already reported its changes during the
    // drag.
    if (!inside || g->kind == Kind::Slider) return;
    if (g->kind == Kind::CheckBox)
        userSetValue(tk, *g, g->value ? 0 : 1);
    else if (pushLike(g->kind))
        postGadget(tk, *g, UI_MSG_GADGET_UP, 0);
}

void wheel(Toolkit& tk, int x, int y, int steps) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->wheel(x, y, steps);
        present(tk);
    }
}

void keyDown(Toolkit& tk, uint16_t code, uint32_t qualifier, bool control) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->key(code, control);
        present(tk);
        return;
    }
    if (tk.menu) {
        // Escape closes the menu and is not passed on; other keys reach the program while the menu
        // stays open.
        if (code == UI_KEY_ESCAPE) {
            closeMenu(tk);
            return;
        }
    }
    hideTooltip(tk);
    postKey(tk, code, qualifier);
}

void textInput(Toolkit& tk, const std::u16string& typed) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->text(typed);
        present(tk);
    }
}

void closeRequested(Toolkit& tk) {
    if (!tk.dialogs.empty()) {
        tk.dialogs.back()->cancel();
        return;
    }
    closeMenu(tk);
    postClose(tk, UI_MSG_CLOSE_WINDOW);
}

// ---- modal requesters ------------------------------------------------------------------------------------

bool runModal(Toolkit& tk, Dialog& d) {
    // Shows a dialog and blocks until it is done. False means that it could not be shown; a
    // cancelled dialog still returns true.
    closeMenu(tk);
    hideTooltip(tk);
    d.layout(tk.width, tk.height);
    d.rect = intersect(d.rect, {0, 0, tk.width, tk.height});
    if (d.rect.empty()) return false;
    std::vector<uint32_t> saved;
    try {
        saved = savePixels(tk, d.rect);
        tk.dialogs.push_back(&d);
    } catch (...) {
        return false;
    }
    d.dirty = true;
    present(tk, true);
    while (!d.done) {
        // Without further events nobody could answer the dialog, so it is cancelled instead of
        // looping forever.
        if (tk.sourceEnded || !tk.source) {
            d.cancel();
            break;
        }
        if (!tk.source->pump()) tk.sourceEnded = true;
        present(tk, true);
    }
    // The list holds the caller's object by address, so it must be taken out before returning.
    tk.dialogs.erase(std::find(tk.dialogs.begin(), tk.dialogs.end(), &d));
    restorePixels(tk, d.rect, saved);
    present(tk, true);
    return true;
}

}  // namespace zel::ui

using namespace zel::ui;

// Returns the positive result of the queue read, or 0 when no message came. A negative timeout
// waits without a limit.
extern "C" int32_t uiMsgQReceive(void* message, int32_t timeout) {
    Toolkit* tk = toolkit();
    if (!tk || !message || tk->requesters.empty()) return 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
    for (;;) {
        Requester* r = tk->requesters.back().get();
        const int32_t n = msgQReceive(static_cast<ZelMsgQueue*>(r->queue), message, 0);
        if (n > 0) return n;
        // Shows what the program changed since its last call before waiting for new events.
        present(*tk);
        if (tk->sourceEnded || !tk->source) {
            // Nothing more will come: every wait ends in a close.
            postClose(*tk, UI_MSG_CLOSE_WINDOW);
            // If even the close message did not get into the queue, returning 0 avoids an endless
            // loop.
            if (msgQCount(static_cast<ZelMsgQueue*>(r->queue)) <= 0) return 0;
            continue;
        }
        if (!tk->source->pump()) tk->sourceEnded = true;
        // Tested after the pump, so a timeout of 0 still handles events once; messages they post
        // are picked up by the next call.
        if (timeout >= 0 && Clock::now() >= deadline) return 0;
    }
}
