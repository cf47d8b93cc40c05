// uitoolkit.h: the GUI toolkit's inner records, shared by its units.
//
//   uiscreen.cpp    the screen memory, refresh and presentation, the external
//                   monitor's output, colour conversion, snapshots, layout units
//   uielements.cpp  panels, gadgets, images, uiChangeElement, host queries
//   uidraw.cpp      drawing with cairo: panels, gadgets, overlays, text
//   uiinput.cpp     pointer and key handling, messages, uiMsgQReceive, modal loops
//   uiscript.cpp    the scripted event source
//   uiwindow.cpp    the SDL window event source
//   uiicons.cpp     the pictures of the GUI and of the resource sets
//   uidialogs.cpp   the message, text and font requesters (zelask.h)
//   ../zeltexrequest.cpp  the image-pool picker (zeltex.h), beside the modules
//
// One thread: everything here runs on the host's thread.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel/zelpanel.h"

namespace zel::ui {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};
Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);

enum class Kind : int32_t {
    Frame = ZEL_UI_KIND_FRAME,
    Label = ZEL_UI_KIND_LABEL,
    Box = ZEL_UI_KIND_BOX,
    Slider = ZEL_UI_KIND_SLIDER,
    Popup = ZEL_UI_KIND_POPUP,
    String = ZEL_UI_KIND_STRING,
    TextButton = ZEL_UI_KIND_TEXT_BUTTON,
    ImageButton = ZEL_UI_KIND_IMAGE_BUTTON,
    CheckBox = ZEL_UI_KIND_CHECK_BOX,
    Click = ZEL_UI_KIND_CLICK,
};

struct Requester;
struct Panel;

// A picture kept by a panel (uiWriteImage), already in screen words.
struct Picture {
    Rect rect;  // panel pixels
    std::vector<uint32_t> argb;
};

struct PopupEntry {
    bool image = false;
    std::u16string text;
    const UiImage* picture = nullptr;
};

}  // namespace zel::ui

// The handles of zelpanelui.h are these records.
struct UiGadget {
    zel::ui::Kind kind = zel::ui::Kind::Label;
    UiPanel* panel = nullptr;
    zel::ui::Rect rect;  // panel pixels
    uint32_t id = 0;
    bool disabled = false;
    bool pressed = false;
    bool dirty = false;
    std::u16string text;   // title, label, button or check box text, string gadget text
    std::u16string label;  // drawn left of a slider or popup
    // sliders
    int32_t minimum = 0, maximum = 0, value = 0, step = 1;
    std::u16string format;
    UiSliderDisplayFn display = nullptr;
    // popups
    std::vector<zel::ui::PopupEntry> entries;
    // image buttons
    const UiImage* image = nullptr;
    // tooltips
    const ZelStringTable* tooltipTable = nullptr;
    int32_t tooltipNumber = -1;

    bool interactive() const;
};

struct UiPanel {
    zel::ui::Requester* parent = nullptr;
    zel::ui::Rect rect;  // screen pixels
    std::vector<std::unique_ptr<UiGadget>> gadgets;
    std::vector<zel::ui::Picture> pictures;
    bool dirty = true;
};

struct UiMonitor {
    int32_t unused = 0;
};

namespace zel::ui {

struct Requester {
    void* queue = nullptr;  // ZelMsgQueue*
};

// A modal requester box drawn over everything (uidialogs.cpp, zeltexrequest.cpp).
class Dialog {
  public:
    virtual ~Dialog() = default;
    Rect rect;  // screen pixels, set by layout()
    bool done = false;

    // Sizes and places the box on a screen of width x height.
    virtual void layout(int width, int height) = 0;
    virtual void draw(cairo_t* cr) = 0;
    virtual void pointerDown(int /*x*/, int /*y*/) {}
    virtual void pointerMove(int /*x*/, int /*y*/, bool /*buttonDown*/) {}
    virtual void pointerUp(int /*x*/, int /*y*/) {}
    virtual void wheel(int /*x*/, int /*y*/, int /*steps*/) {}
    virtual void key(uint16_t /*code*/, bool /*control*/) {}
    virtual void text(const std::u16string& /*typed*/) {}
    // One script line meant for the box: "answer ...", "ok", "cancel",
    // "type ...". Returns false with why for a line it cannot take.
    virtual bool script(const std::vector<std::string>& words, std::string& why) = 0;
    // Closes the box without a choice (window closed, script ended).
    virtual void cancel() { done = true; }
    // Asks for a redraw at the next present.
    void invalidate() { dirty = true; }
    bool dirty = true;
};

// Where input comes from.
class EventSource {
  public:
    virtual ~EventSource() = default;
    // Waits for input and handles it (it reaches the toolkit through the
    // input functions below). False when no input will ever come again.
    virtual bool pump() = 0;
    // Shows an area of the screen memory.
    virtual void present(const Rect& /*area*/) {}
};

struct Toolkit {
    int32_t width = 0, height = 0;
    uint32_t* screen = nullptr;  // width * height words
    cairo_surface_t* surface = nullptr;
    UiMonitor monitor;
    int32_t refreshDepth = 0;
    Rect damage;  // shown at the next present
    std::vector<std::unique_ptr<Requester>> requesters;
    std::vector<UiPanel*> panels;  // bottom to top
    std::vector<Dialog*> dialogs;  // modal, the last on top
    std::unique_ptr<EventSource> source;
    bool sourceEnded = false;
    std::string scriptError;
    ZelUiScriptHook scriptHook = nullptr;
    void* scriptHookUser = nullptr;
    std::string tracePath;
    // pointer state
    UiGadget* active = nullptr;  // pressed or dragged
    int dragOffset = 0;
    // an open popup menu
    UiGadget* menu = nullptr;
    Rect menuRect;
    int menuHover = -1;
    std::vector<uint32_t> menuSaved;
    // a tooltip on screen
    Rect tipRect;
    std::vector<uint32_t> tipSaved;
    // the external monitor
    int32_t outputWidth = 0, outputHeight = 0;
    std::vector<uint32_t> output;
    // the standard font
    cairo_font_face_t* font = nullptr;
    void* fontFace = nullptr;  // FT_Face lent by the font service
    double fontSize = 14;
    int fontHeight = 16;
    double scale = 1;
};

// The open toolkit, or null.
Toolkit* toolkit();

// ---- uiscreen.cpp -------------------------------------------------------------------------

// Draws what changed into the screen memory and shows the damaged area when
// refresh is enabled (or always, with force).
void present(Toolkit& tk, bool force = false);
void addDamage(Toolkit& tk, const Rect& r);
uint32_t desktopColour();
// Screen words of a rectangle, and back (clipped to the screen).
std::vector<uint32_t> savePixels(const Toolkit& tk, const Rect& r);
void restorePixels(Toolkit& tk, const Rect& r, const std::vector<uint32_t>& pixels);
int32_t writeArgbPng(const uint32_t* argb, int width, int height, int stride, const char* path);

// ---- uielements.cpp -------------------------------------------------------------------------

bool isPanel(const Toolkit& tk, const UiPanel* p);
bool isGadget(const Toolkit& tk, const UiGadget* g);
Rect screenRect(const UiGadget& g);
// The text a slider shows for its value.
std::u16string sliderText(const UiGadget& g);
void removePanelsOf(Toolkit& tk, Requester* r);
void writeTrace(Toolkit& tk);
void countImage(int delta);

// ---- uidraw.cpp ------------------------------------------------------------------------------

struct Style {
    double bg[3], panel[3], frame[3], text[3], dim[3], accent[3], field[3], button[3], highlight[3];
};
const Style& style();
void setColour(cairo_t* cr, const double c[3], double alpha = 1.0);
cairo_t* screenContext(Toolkit& tk);
// Redraws the part r (screen pixels) of a panel.
void drawPanelArea(Toolkit& tk, UiPanel& p, const Rect& r);
void drawMenu(Toolkit& tk);
void drawTooltip(Toolkit& tk, const UiGadget& g);
void drawImage(cairo_t* cr, const UiImage* image, const Rect& r, double alpha);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);
void drawButtonFace(cairo_t* cr, const Rect& r, bool pressed, bool disabled, bool hot);
// The sunken ground of a list or text field, with an outline when given.
void drawFieldBox(cairo_t* cr, const Rect& r, const double* outline);
// A slider's track (screen pixels) and the value at screen column x.
Rect sliderTrack(const Toolkit& tk, const UiGadget& g);
int sliderValueAt(const Toolkit& tk, const UiGadget& g, int x);

// Text in the standard font (or face, when given) with its size in pixels.
std::string utf8(const std::u16string& s);
std::u16string utf16(const std::string& s);
void useFont(Toolkit& tk, cairo_t* cr, double size, cairo_font_face_t* face = nullptr);
double textWidth(cairo_t* cr, const std::string& s);
// Draws s with its left edge at x, vertically centred in [top, top + h).
void drawText(cairo_t* cr, const std::string& s, double x, double top, double h);
// Replaces the title line break code by a visible mark: the first of a
// return arrow, a return symbol and a pilcrow that the toolkit's face has.
std::u16string showLineBreaks(const Toolkit& tk, const std::u16string& s);

// ---- uiinput.cpp -----------------------------------------------------------------------------

void pointerDown(Toolkit& tk, int x, int y);
void pointerMove(Toolkit& tk, int x, int y, bool buttonDown);
void pointerUp(Toolkit& tk, int x, int y);
void wheel(Toolkit& tk, int x, int y, int steps);
void keyDown(Toolkit& tk, uint16_t code, uint32_t qualifier, bool control);
void textInput(Toolkit& tk, const std::u16string& typed);
// The window's close button: the top requester box is cancelled, else the
// panels get a close message.
void closeRequested(Toolkit& tk);
// Posts a message for a gadget (type UI_MSG_...).
void postGadget(Toolkit& tk, UiGadget& g, uint16_t type, int32_t value);
void postKey(Toolkit& tk, uint16_t code, uint32_t qualifier);
void postClose(Toolkit& tk, uint16_t type);
// Sets a gadget's value as a user would (slider, popup, check box): clamps,
// redraws and posts when it changed. False for a value it cannot take.
bool userSetValue(Toolkit& tk, UiGadget& g, int32_t value);
void openMenu(Toolkit& tk, UiGadget& g);
void closeMenu(Toolkit& tk);
void showTooltip(Toolkit& tk, UiGadget& g);
void hideTooltip(Toolkit& tk);
// Runs a modal box until it is done. False when it could not be shown.
bool runModal(Toolkit& tk, Dialog& d);
UiGadget* gadgetAt(Toolkit& tk, int x, int y);
// A click on a gadget as a user makes it (scripts): buttons post, check
// boxes toggle, popups open their menu.
void clickGadget(Toolkit& tk, UiGadget& g);

// Key codes beyond UI_KEY_ESCAPE and UI_KEY_RETURN that requesters use.
enum : uint16_t {
    kKeyBackspace = 0xE001,
    kKeyDelete = 0xE002,
    kKeyTab = 0xE009,
    kKeyLeft = 0xE010,
    kKeyRight = 0xE011,
    kKeyUp = 0xE012,
    kKeyDown = 0xE013,
    kKeyHome = 0xE014,
    kKeyEnd = 0xE015,
};

// ---- uiscript.cpp ------------------------------------------------------------------------------

// Splits a script line into words: blanks separate, "..." quotes (with \n
// for the title line break code's newline, \" and \\).
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& why);
// A number in decimal or 0x hexadecimal.
bool parseNumber(const std::string& word, int64_t& out);

// A cairo face for a font designation of the font service (zelfonts.h), or
// null when it has none; destroy it with cairo_font_face_destroy.
cairo_font_face_t* fontFaceFor(const char16_t* designation);

// ---- uidialogs.cpp ------------------------------------------------------------------------------

// The requester boxes of zelask.h. False when no box could be shown.
bool showMessage(Toolkit& tk, const std::u16string& title, const std::u16string& text);
bool editText(Toolkit& tk, std::u16string& text, size_t maxChars, const char16_t* font, bool& accepted);
bool chooseFont(Toolkit& tk, std::u16string& family, int32_t& size, bool& accepted);

// A box with a title and OK / Cancel buttons, the frame of every requester.
class BoxDialog : public Dialog {
  public:
    explicit BoxDialog(std::u16string title, bool cancellable = true)
        : title_(std::move(title)), cancellable_(cancellable) {}
    void pointerDown(int x, int y) override;
    void pointerUp(int x, int y) override;
    void key(uint16_t code, bool control) override;
    bool script(const std::vector<std::string>& words, std::string& why) override;
    // Closes the box with the choice made.
    virtual void accept() { accepted = true, done = true; }
    bool accepted = false;

  protected:
    // Places the box (w x h, centred) and its buttons; returns the area
    // between title and buttons.
    Rect place(int screenW, int screenH, int w, int h);
    void drawFrame(cairo_t* cr);
    // Lines of the box that are not the buttons' ("answer ...", "type ...").
    virtual bool scriptAnswer(const std::vector<std::string>& /*words*/, std::string& why) {
        why = "this requester takes ok or cancel";
        return false;
    }
    std::u16string title_;
    bool cancellable_;
    Rect ok_, cancel_, body_;
    int pressed_ = 0;  // 1 OK, 2 Cancel
    double scale_ = 1;
};

// ---- uiicons.cpp ------------------------------------------------------------------------------

// A new UI_IMAGE_ARGB image of the picture number of the GUI (20, 21..28,
// 33, 43) or of the set "op_quillon" (11), or null for another number.
UiImage* drawGuiPicture(int32_t number);
UiImage* drawResourcePicture(int32_t number);

}  // namespace zel::ui
