// uiwindow.cpp: the window event source: an SDL window shows the screen
// memory, and its mouse and keys work the gadgets (documented in
// zel/zelpanelui.h, zeluiAttachWindow).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "hostdebug.h"
#include "uitoolkit.h"

namespace zel::ui {

namespace {

uint16_t keyCode(const SDL_Keysym& k) {
    switch (k.sym) {
        case SDLK_ESCAPE:
            return UI_KEY_ESCAPE;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return UI_KEY_RETURN;
        case SDLK_BACKSPACE:
            return kKeyBackspace;
        case SDLK_DELETE:
            return kKeyDelete;
        case SDLK_TAB:
            return kKeyTab;
        case SDLK_LEFT:
            return kKeyLeft;
        case SDLK_RIGHT:
            return kKeyRight;
        case SDLK_UP:
            return kKeyUp;
        case SDLK_DOWN:
            return kKeyDown;
        case SDLK_HOME:
            return kKeyHome;
        case SDLK_END:
            return kKeyEnd;
        default:
            return k.sym > 0 && k.sym < 0x7F ? uint16_t(k.sym) : 0;
    }
}

// ---- a window or display gone from outside ----------------------------------------------------
//
// A window destroyed from outside (xdotool windowclose, a client killing it)
// makes every later request on it an X error, and Xlib's default handler
// ends the process; a display gone (the server ended, the connection
// killed) ends it from the I/O error handler. The window's errors are noted
// instead, and the source then ends with a script error, so nothing is
// saved; a display gone ends the process with one line. The handlers are
// Xlib's, taken from the libX11 that SDL loaded (the toolkit does not link
// it). A close request from a window manager arrives as SDL's window close
// event and works as the Close button does.
#if defined(SDL_VIDEO_DRIVER_X11)
using XErrorHandler = int (*)(Display*, XErrorEvent*);
using XIOErrorHandler = int (*)(Display*);
struct XHandlers {
    XErrorHandler (*setError)(XErrorHandler) = nullptr;
    XIOErrorHandler (*setIOError)(XIOErrorHandler) = nullptr;
    XErrorHandler previousError = nullptr;
    XIOErrorHandler previousIOError = nullptr;
    Window window = 0;
    volatile bool windowGone = false;
};
XHandlers xHandlers;

int onXError(Display* display, XErrorEvent* e) {
    if (e->resourceid == xHandlers.window && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        xHandlers.windowGone = true;
        return 0;
    }
    return xHandlers.previousError ? xHandlers.previousError(display, e) : 0;
}

[[noreturn]] int onXIOError(Display*) {
    std::fflush(stdout);
    std::fputs("zelhost: the panel's window lost its display; nothing was saved\n", stderr);
    std::_Exit(1);
}

void watchWindow(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    if (xHandlers.setError) {  // still in place after a window that went
        xHandlers.window = info.info.x11.window;
        xHandlers.windowGone = false;
        return;
    }
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    xHandlers.setError = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    xHandlers.setIOError =
        reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
    dlclose(x11);  // SDL keeps it loaded
    if (!xHandlers.setError || !xHandlers.setIOError) {
        xHandlers = XHandlers{};
        return;
    }
    xHandlers.window = info.info.x11.window;
    xHandlers.windowGone = false;
    xHandlers.previousError = xHandlers.setError(onXError);
    xHandlers.previousIOError = xHandlers.setIOError(onXIOError);
}

bool windowGone() {
    return xHandlers.windowGone;
}

void unwatchWindow() {
    if (!xHandlers.setError) return;
    xHandlers.setError(xHandlers.previousError);
    xHandlers.setIOError(xHandlers.previousIOError);
    xHandlers = XHandlers{};
}
#else
void watchWindow(SDL_Window*) {}
bool windowGone() {
    return false;
}
void unwatchWindow() {}
#endif

class WindowSource : public EventSource {
  public:
    WindowSource(Toolkit& tk, SDL_Window* w, SDL_Renderer* r, SDL_Texture* t)
        : tk_(tk), window_(w), renderer_(r), texture_(t) {}

    ~WindowSource() override {
        // SDL's teardown of a window gone from the server would end in the
        // X errors of destroying it again, some read only when SDL closes
        // its connections after putting back Xlib's default handler, which
        // ends the process. The video subsystem is then left as it is, its
        // errors still noted, until the process ends.
        if (windowGone()) return;
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        unwatchWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool pump() override {
        if (gone()) return false;
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 100)) {
            hoverTick();
            return !gone();
        }
        do {
            // Of a run of pointer moves only the last one counts: a drag then
            // posts one value per pass, however fast the pointer moves.
            if (e.type == SDL_MOUSEMOTION) {
                SDL_Event next;
                while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                       next.type == SDL_MOUSEMOTION)
                    SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
            }
            handle(e);
        } while (SDL_PollEvent(&e));
        return !gone();
    }

    void present(const Rect& area) override {
        if (windowGone()) return;
        SDL_Rect r{area.x, area.y, area.w, area.h};
        SDL_UpdateTexture(texture_, &r, tk_.screen + size_t(area.y) * tk_.width + area.x, tk_.width * 4);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

  private:
    using Clock = std::chrono::steady_clock;

    // A window destroyed from outside ends the source as a faulty script
    // line would: the panels close and nothing is saved.
    bool gone() {
        if (!windowGone()) return false;
        if (tk_.scriptError.empty()) tk_.scriptError = "the window, destroyed from outside";
        for (Dialog* d : tk_.dialogs) d->cancel();
        return true;
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                closeRequested(tk_);
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    closeRequested(tk_);
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    present({0, 0, tk_.width, tk_.height});
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    down_ = true;
                    pointerDown(tk_, e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    down_ = false;
                    pointerUp(tk_, e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEMOTION:
                pointerMove(tk_, e.motion.x, e.motion.y, down_);
                lastMove_ = Clock::now();
                hoverX_ = e.motion.x;
                hoverY_ = e.motion.y;
                tipShown_ = false;
                if (!tk_.tipRect.empty()) hideTooltip(tk_);
                break;
            case SDL_MOUSEWHEEL: {
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                wheel(tk_, x, y, -e.wheel.y);
                break;
            }
            case SDL_KEYDOWN: {
                const uint16_t code = keyCode(e.key.keysym);
                const bool control = (e.key.keysym.mod & KMOD_CTRL) != 0;
                if (code) keyDown(tk_, code, e.key.repeat ? UI_QUALIFIER_REPEAT : 0, control);
                break;
            }
            case SDL_TEXTINPUT:
                textInput(tk_, utf16(e.text.text));
                break;
            default:
                break;
        }
    }

    // A pointer resting on a gadget with a tooltip shows it.
    void hoverTick() {
        if (tipShown_ || down_ || !tk_.dialogs.empty() || tk_.menu) return;
        if (Clock::now() - lastMove_ < std::chrono::milliseconds(700)) return;
        tipShown_ = true;
        if (UiGadget* g = gadgetAt(tk_, hoverX_, hoverY_)) showTooltip(tk_, *g);
    }

    Toolkit& tk_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    bool down_ = false;
    bool tipShown_ = true;
    int hoverX_ = 0, hoverY_ = 0;
    Clock::time_point lastMove_ = Clock::now();
};

}  // namespace

}  // namespace zel::ui

using namespace zel::ui;

extern "C" int32_t zeluiAttachWindow(const char* title) {
    Toolkit* tk = toolkit();
    if (!tk) return -1;
    // An accelerated window framebuffer would take a GL context of its own on
    // this thread, and the rendering library's context could then not be
    // made current here: the window is drawn in software.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        zel::debugLog("no window: %s", SDL_GetError());
        return -1;
    }
    SDL_Window* w = SDL_CreateWindow(title ? title : "zelhost", SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, tk->width, tk->height, SDL_WINDOW_SHOWN);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* t =
        r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tk->width, tk->height)
          : nullptr;
    if (!t) {
        zel::debugLog("no window: %s", SDL_GetError());
        if (r) SDL_DestroyRenderer(r);
        if (w) SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }
    try {
        tk->source = std::make_unique<WindowSource>(*tk, w, r, t);
    } catch (...) {
        SDL_DestroyTexture(t);
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }
    watchWindow(w);
    tk->sourceEnded = false;
    SDL_StartTextInput();
    tk->source->present({0, 0, tk->width, tk->height});
    return 0;
}
