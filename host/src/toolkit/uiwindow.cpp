// uiwindow.cpp: the window event source: an SDL window shows the screen
// memory, and its mouse and keys work the gadgets (documented in
// zel/zelpanelui.h, zeluiAttachWindow).
#include <SDL.h>

#include <chrono>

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

class WindowSource : public EventSource {
  public:
    WindowSource(Toolkit& tk, SDL_Window* w, SDL_Renderer* r, SDL_Texture* t)
        : tk_(tk), window_(w), renderer_(r), texture_(t) {}

    ~WindowSource() override {
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool pump() override {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 100)) {
            hoverTick();
            return true;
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
        return true;
    }

    void present(const Rect& area) override {
        SDL_Rect r{area.x, area.y, area.w, area.h};
        SDL_UpdateTexture(texture_, &r, tk_.screen + size_t(area.y) * tk_.width + area.x, tk_.width * 4);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

  private:
    using Clock = std::chrono::steady_clock;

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
    tk->sourceEnded = false;
    SDL_StartTextInput();
    tk->source->present({0, 0, tk->width, tk->height});
    return 0;
}
