/* zelpanelui.h: the host's GUI toolkit (module zelpanel, included by
 * zelpanel.h): panels and gadgets over screen memory, the message queue of
 * the panels, toolkit images, the external monitor's output.
 *
 * WHAT IT IS
 *   A retained toolkit. The screen is one block of 32-bit ARGB words
 *   (0xAARRGGBB, rows one screen width apart, uiGetVGAScreenAddress). An
 *   operator may write pictures straight into it (its preview); panels and
 *   their gadgets are records that the toolkit draws into it, over whatever
 *   is there, whenever they change and refresh is enabled. Drawing is done
 *   with cairo; text uses the host font service's "Standard" face.
 *
 * CALLS IN ORDER OF USE (an operator's control panel)
 *   queue = msgQCreate(100, sizeof(UiMessage), 0)                (zelqueue.h)
 *   askCreateRequest(&record)  with record.queue = queue         (zelask.h)
 *   uiDisableRefresh(uiGetDefaultMonitor())
 *   panel = uiCreatePanel(record.requester, x, y, w, h, 256, 2048, 0)
 *   gadget = uiAddSlider(panel, ...), uiChangeElement(panel, gadget, UI_ATTR_ID, 120, 0) ...
 *   uiEnableRefresh(monitor)                    the panel appears
 *   while (uiMsgQReceive(&message, -1) == sizeof message) { ... }
 *   uiRemovePanel(panel); askDeleteRequest(&record); msgQDelete(queue)
 *
 * MESSAGES
 *   Gadgets post UiMessage records to the queue of the requester their panel
 *   belongs to: type 4 when a gadget is released or its value changes (a
 *   slider posts one while it is dragged, for every new value), type 1 for a
 *   key, 6 when the window's close button is pressed (also when a script or
 *   the event source has ended: every later receive is a type 6 again), 2 on
 *   a gadget press (for information). Key 0xE004 (UI_KEY_ESCAPE) is the close
 *   key; qualifier bit UI_QUALIFIER_REPEAT (0x800) marks an auto-repeated key,
 *   which is not to close anything.
 *
 * EVENTS
 *   uiMsgQReceive pumps the host's event source on the calling thread: a
 *   window (mouse and keys work the gadgets) or a script of user actions
 *   (zeluiRunScript). Requesters (zelask.h, zeltex.h) are modal: while one is
 *   open only it receives input.
 *
 * DOES NOT
 *   - Lay anything out: callers give every rectangle in screen pixels
 *     (panels) or panel pixels (gadgets), built from the layout units.
 *   - Own the operator's records: a popup copies its entries, a slider its
 *     extension, uiWriteImage its picture.
 *   - Run on more than one thread: every call comes from the host's thread.
 *
 * RECORDS with byte offsets (UiImage, UiGadgetExt, UiPopupEntry, UiMessage)
 * keep the host's field order and types, so that a 32-bit build has the
 * host's offsets; on a 64-bit build pointers widen and later offsets move.
 * Handles (UiPanel, UiGadget, UiMonitor) are opaque.
 *
 * The host side (zelui...) opens the screen, chooses the event source,
 * simulates an external monitor, takes snapshots and answers tests. */
#ifndef ZEL_ZELPANELUI_H
#define ZEL_ZELPANELUI_H

#include <stddef.h>
#include <stdint.h>

#include "zelapi.h"
#include "zelimg.h"
#include "zellist.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

ZEL_EXTERN_C_BEGIN

typedef struct UiPanel UiPanel;
typedef struct UiGadget UiGadget;
typedef struct UiMonitor UiMonitor;
typedef struct ZelStringTable ZelStringTable;

/* ---- records --------------------------------------------------------------- */

/* Toolkit image kinds. */
enum {
    UI_IMAGE_ARGB = 1,      /* screen words 0xAARRGGBB (the GUI's own pictures) */
    UI_IMAGE_VIDEO = 2,     /* YuvaColor words, for the external monitor (output 1) */
    UI_IMAGE_PANEL = 0x1000 /* YuvaColor words, a picture written into a panel */
};
/* Image flag: the pixels are lent by the caller; the toolkit never frees
 * them. */
enum { UI_IMAGE_LENT = 0x10000 };

typedef struct UiImage {
    int32_t kind;     /* 0  UI_IMAGE_... */
    int32_t width;    /* 4 */
    int32_t height;   /* 8 */
    uint32_t* pixels; /* 12 width * height words, rows width apart */
    uint32_t flags;   /* 16 UI_IMAGE_LENT */
    /* toolkit-private from here on */
    uint32_t* own; /* the block uiAllocImage made; freed by uiFreeImage */
} UiImage;

/* The text a slider shows for value: writes at most capacity units,
 * terminated, into text. format is the slider's 16-bit format. */
typedef void (*UiSliderDisplayFn)(int32_t value, const char16_t* format, char16_t* text, int32_t capacity);

/* A gadget extension (32 bytes on a 32-bit build, zeroed by uiAllocGadExt):
 * the creating call copies what it needs, so the caller frees it right after. */
typedef struct UiGadgetExt {
    uint32_t word0;            /* 0 */
    uint32_t word1;            /* 4 */
    const char16_t* text;      /* 8  a check box's text */
    uint32_t word3;            /* 12 */
    UiSliderDisplayFn display; /* 16 a slider's value display */
    uint32_t word5;            /* 20 */
    uint32_t word6;            /* 24 */
    uint32_t word7;            /* 28 */
} UiGadgetExt;

/* An entry of a popup's list (44 bytes on a 32-bit build). */
enum { UI_ENTRY_TEXT = 0x201, UI_ENTRY_IMAGE = 0x202 };
typedef struct UiPopupEntry {
    ZelNode node;         /* 0 */
    uint32_t word2;       /* 8 */
    uint32_t type;        /* 12 UI_ENTRY_TEXT or UI_ENTRY_IMAGE */
    const void* value;    /* 16 const char16_t* or const UiImage* */
    uint32_t reserved[6]; /* 20 */
} UiPopupEntry;

/* A message of the panels' queue (44 bytes on a 32-bit build). */
enum {
    UI_MSG_KEY = 1,
    UI_MSG_GADGET_DOWN = 2,
    UI_MSG_GADGET_UP = 4,
    UI_MSG_CLOSE_WINDOW = 6,
    UI_MSG_CLOSE = 7
};
enum { UI_KEY_ESCAPE = 0xE004, UI_KEY_RETURN = 0xE00D };
enum { UI_QUALIFIER_REPEAT = 0x800 };
typedef struct UiMessage {
    uint16_t type;     /* 0 UI_MSG_... */
    uint16_t word1;    /* 2 */
    uint32_t word2[2]; /* 4 */
    union {            /* 12 */
        UiGadget* gadget;
        uint16_t key[3]; /* key code, then the qualifier word's low and high halves */
    } u;
    int32_t value;        /* 20 a gadget's new value (slider value, popup index, check state) */
    uint32_t reserved[5]; /* 24 */
} UiMessage;

/* Key code and qualifier of a key message. */
static inline uint16_t uiMessageKeyCode(const UiMessage* m) {
    return m->u.key[0];
}
static inline uint32_t uiMessageQualifier(const UiMessage* m) {
    return (uint32_t)m->u.key[1] | (uint32_t)m->u.key[2] << 16;
}

/* x, y, width, height in screen pixels. */
typedef struct UiRect16 {
    int16_t x, y, width, height;
} UiRect16;

/* ---- screen, monitors, refresh ------------------------------------------------ */

/* Screen size in pixels, and its memory: width * height ARGB words, rows one
 * screen width apart; null (and sizes 0) while no screen is open. */
ZEL_API int32_t uiGetScreenWidth(void);
ZEL_API int32_t uiGetScreenHeight(void);
ZEL_API uint32_t* uiGetVGAScreenAddress(void);

/* The area panels may use: left, top, right, bottom (right and bottom one
 * past the last pixel). Null addresses are skipped. */
ZEL_API void uiGetVisibleArea(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

/* The screen; the same handle on every call (null while none is open). */
ZEL_API UiMonitor* uiGetDefaultMonitor(void);
/* 1 for the screen alone, 3 when an external video monitor (output 1) is
 * connected too. */
ZEL_API int32_t uiGetConnectedMonitors(void);

/* Refresh control. While disabled (the calls nest), changes are kept and
 * nothing is shown; the last enable draws every changed panel into the
 * screen memory and shows what changed. uiRefresh shows the area x1..x2,
 * y1..y2 (inclusive) of the screen memory, at once or at the next enable. */
ZEL_API void uiDisableRefresh(UiMonitor* monitor);
ZEL_API void uiEnableRefresh(UiMonitor* monitor);
ZEL_API void uiRefresh(UiMonitor* monitor, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

/* A YuvaColor of the video as a screen word, in the project's colour
 * convention (zelcolour.h). mode 1: opaque (alpha 0xFF); 0: alpha kept. */
ZEL_API uint32_t uiYUV2ARGBExt(uint32_t yuvaColor, int32_t mode);
/* The same for n words, in place allowed (in == out). */
ZEL_API void uiYUV2ARGBRowExt(const uint32_t* in, uint32_t* out, int32_t n, int32_t mode);

/* ---- layout units --------------------------------------------------------------- */

/* n layout units in pixels across and down (the unit grows with the screen). */
ZEL_API int32_t uiConvertWidth(int32_t n);
ZEL_API int32_t uiConvertHeight(int32_t n);
/* Width of a gadget of n gadget units; 32 units is the standard width. */
ZEL_API int32_t uiConvertGadgetWidth(int32_t n);
/* Height of a line of the standard font on a monitor, and what a gadget
 * adds around its text. */
ZEL_API int32_t uiGetFontHeightMonitor(UiMonitor* monitor);
ZEL_API int32_t uiGetAddHeight(void);
/* Width in pixels of a 16-bit text in the standard font. */
ZEL_API int32_t uiTextLength(const char16_t* text);

/* ---- panels ------------------------------------------------------------------------ */

/* A panel of w x h at screen position (x, y) on the requester parent
 * (askCreateRequest's handle). flags, flags2 and reserved are not read.
 * Null for an unknown parent or a size below 1. */
ZEL_API UiPanel* uiCreatePanel(void* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                               int32_t flags, int32_t flags2, int32_t reserved);
/* Removes the panel with its gadgets and pictures and clears its area of the
 * screen memory to the desktop colour. Unknown panels are ignored. */
ZEL_API void uiRemovePanel(UiPanel* panel);
/* The panel's screen rectangle; -1 for an unknown panel or a null rect. */
ZEL_API int32_t uiGetPanelRect(const UiPanel* panel, UiRect16* rect);

/* ---- gadgets (all positions and sizes in pixels, relative to the panel) --------- */

enum { UI_BOX_FRAME = 0x1111, UI_BOX_LABEL = 0x1214 };
/* A titled section frame (style UI_BOX_FRAME) or a label (UI_BOX_LABEL). */
ZEL_API UiGadget* uiBoxText(UiPanel* panel, const char16_t* text, int32_t x, int32_t y, int32_t width,
                            int32_t height, int32_t style);
/* An etched frame from (x1, y1) to (x2, y2); pens and the rest are not read. */
ZEL_API UiGadget* uiDrawBoxNew(UiPanel* panel, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen1,
                               int32_t pen2, int32_t reserved1, int32_t reserved2);

enum { UI_SLIDER_PLAIN = 0x130000, UI_SLIDER_DISPLAY = 0x1B0000 };
/* A slider of minimum..maximum showing value (a value outside the range is
 * kept and shown, the knob stands at the nearer end). label is drawn left of
 * the gadget; format ("%ld", "%ld%%", "%ld°") shows the value right of the
 * track, through extension->display with style UI_SLIDER_DISPLAY. */
ZEL_API UiGadget* uiAddSlider(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t minimum, int32_t maximum, int32_t value, const char16_t* label,
                              const char16_t* format, int32_t style, const UiGadgetExt* extension);
/* A popup over the entries of list (copied; the list is left as it is),
 * showing entry number selected (from 0). label is drawn left of it. */
ZEL_API UiGadget* uiAddPopup(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                             const ZelList* list, int32_t selected, const char16_t* label, int32_t reserved1,
                             int32_t reserved2);
/* A one-line text field showing text (line breaks shown as a mark); a click
 * posts a message, it is not edited in place. */
ZEL_API UiGadget* uiAddStringGadget(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const char16_t* text, int32_t maxChars, int32_t reserved1,
                                    int32_t reserved2);
enum { UI_STATE_DISABLED = 2 };
ZEL_API UiGadget* uiAddTextButton(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const char16_t* text, int32_t state, int32_t reserved);
ZEL_API UiGadget* uiAddImageButton(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                   const UiImage* image, int32_t reserved1, int32_t reserved2);
ZEL_API UiGadget* uiAddCheckBox(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t state, int32_t reserved, const UiGadgetExt* extension);
/* An invisible area that posts a message when clicked; flags 0x10000, plus
 * UI_STATE_DISABLED to create it disabled. */
enum { UI_CLICK_AREA = 0x10000 };
ZEL_API UiGadget* uiAddClickGadget(UiPanel* panel, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t flags, int32_t reserved);

/* Element attributes for uiChangeElement. */
enum {
    UI_ATTR_POPUP_SELECTION = 27, /* entry index */
    UI_ATTR_SLIDER_VALUE = 40,
    UI_ATTR_SLIDER_STEP = 41,   /* step of a click beside the knob and of the arrow keys */
    UI_ATTR_STRING_TEXT = 42,   /* const char16_t* */
    UI_ATTR_STATE = 44,         /* 0 enabled, UI_STATE_DISABLED */
    UI_ATTR_ID = 57,            /* the gadget's identifier */
    UI_ATTR_CHECK_STATE = 60,   /* 0 or 1 */
    UI_ATTR_TOOLTIP_TABLE = 80, /* const ZelStringTable* of the tooltip */
    UI_ATTR_TOOLTIP_STRING = 82 /* string number of the tooltip */
};
/* Sets an attribute of a gadget of panel; with refresh 1 the gadget is drawn
 * again (at the next enable when refresh is disabled). Returns 0, or -1 for
 * an unknown gadget or an attribute the gadget does not have. */
ZEL_API int32_t uiChangeElement(UiPanel* panel, UiGadget* gadget, int32_t attribute, intptr_t value,
                                int32_t refresh);

ZEL_API UiGadgetExt* uiAllocGadExt(void);
ZEL_API void uiFreeGadExt(UiGadgetExt* extension);

/* Value displays for sliders: frames shown as seconds and frames ("2:05") at
 * the project's frame rate, and a value through format ("%ld" and "%%" are
 * understood, every other unit is copied). */
ZEL_API void uiSliderCallbackFramesTime(int32_t frames, const char16_t* format, char16_t* text,
                                        int32_t capacity);
ZEL_API void uiFormatValue(const char16_t* format, int32_t value, char16_t* text, int32_t capacity);

/* ---- images ------------------------------------------------------------------------ */

/* A new toolkit image of kind UI_IMAGE_... with zeroed pixels; null for a
 * size below 1 or above 16384. */
ZEL_API UiImage* uiAllocImage(int32_t kind, int32_t width, int32_t height);
/* Frees the image and its own pixels (never lent ones); null is ignored. */
ZEL_API void uiFreeImage(UiImage* image);
/* Copies the words of a format-1 host image of the same size into image.
 * Returns 0, or -1 on a mismatch. */
ZEL_API int32_t uiCopyImage(const HostImage* source, UiImage* image);
/* The output that uiWriteImage writes to when its destination is 1. */
#define UI_OUTPUT_MONITOR ((void*)(uintptr_t)1)
/* Writes image at (x, y): to the external monitor's picture when
 * destination is UI_OUTPUT_MONITOR (a UI_IMAGE_VIDEO image, clipped to the
 * monitor), else into the panel destination, which keeps a copy (a picture
 * written at the same position replaces the earlier one). Returns 0 or -1. */
ZEL_API int32_t uiWriteImage(void* destination, const UiImage* image, int32_t x, int32_t y);

/* ---- messages ---------------------------------------------------------------------- */

/* Waits for the next message of the open requester's queue and copies it to
 * message (sizeof(UiMessage) bytes); returns its size. timeout in
 * milliseconds, -1 for no limit (0 is returned when it passes, and when no
 * requester with a queue is open). */
ZEL_API int32_t uiMsgQReceive(void* message, int32_t timeout);

/* ---- host side ------------------------------------------------------------------------ */

/* Opens the screen memory (width x height, 64..8192 each), cleared to the
 * desktop colour. Returns 0, or -1 (already open, bad size, no memory). */
ZEL_API int32_t zeluiOpen(int32_t width, int32_t height);
/* Closes the screen, its window and script; panels still open are removed. */
ZEL_API void zeluiClose(void);
/* Shows the screen in a window (SDL) titled title and takes its mouse and
 * keys as input. Returns 0, or -1 when no window can be made (no display). */
ZEL_API int32_t zeluiAttachWindow(const char* title);
/* Takes input from a script instead (text of lines; name for messages):
 *   click ID | click-at X Y | set ID VALUE | key CODE [QUALIFIER] | close
 *   hover ID | snapshot FILE | snapshot-output FILE | hook NAME
 *   answer ARGS... | type TEXT | ok | cancel     (in a requester)
 * IDs and codes are decimal or 0x hexadecimal; arguments may be quoted ("..."
 * with \\n for a line break, \\" and \\\\). Returns 0, or -1 when the text
 * cannot be kept. close ends the script (only blank lines and comments may
 * follow it); a requester may not be open at close or at the script's end.
 * A faulty line ends the script: zeluiScriptError says why, open requesters
 * are cancelled and the panels get a close message. */
ZEL_API int32_t zeluiRunScript(const char* text, const char* name);
/* The same for a text of `size` bytes, which may hold NUL bytes: a line
 * with one is a faulty line (a file's text is passed this way). */
ZEL_API int32_t zeluiRunScriptText(const char* text, size_t size, const char* name);
/* A script line "hook NAME" calls hook(user, NAME) on the host's thread, so
 * a host program or test can look at the screen at that point of the
 * script. Null removes it (the line is then a fault). */
typedef void (*ZelUiScriptHook)(void* user, const char* name);
ZEL_API void zeluiSetScriptHook(ZelUiScriptHook hook, void* user);
/* Why the script stopped early, or null. Valid until the next script. */
ZEL_API const char* zeluiScriptError(void);
/* Simulates an external video monitor of width x height (0, 0: none). */
ZEL_API int32_t zeluiSetExternalMonitor(int32_t width, int32_t height);
/* The external monitor's picture (YuvaColor words); null without one. */
ZEL_API const uint32_t* zeluiOutputPixels(int32_t* width, int32_t* height);
/* PNG files of the screen memory and of the external monitor's picture.
 * Return 0 or -1. */
ZEL_API int32_t zeluiSnapshot(const char* path);
ZEL_API int32_t zeluiSnapshotOutput(const char* path);
/* Writes every panel and gadget (id, kind, rectangle) to path each time the
 * panels change; null stops. For tests of the real window. */
ZEL_API void zeluiSetTraceFile(const char* path);

/* What a test may ask of a gadget. */
typedef struct ZelUiGadgetInfo {
    int32_t kind; /* ZEL_UI_KIND_... */
    uint32_t id;
    int32_t x, y, width, height; /* screen pixels */
    int32_t value, minimum, maximum;
    int32_t disabled;
    int32_t step;
} ZelUiGadgetInfo;
enum {
    ZEL_UI_KIND_FRAME = 1,
    ZEL_UI_KIND_LABEL,
    ZEL_UI_KIND_BOX,
    ZEL_UI_KIND_SLIDER,
    ZEL_UI_KIND_POPUP,
    ZEL_UI_KIND_STRING,
    ZEL_UI_KIND_TEXT_BUTTON,
    ZEL_UI_KIND_IMAGE_BUTTON,
    ZEL_UI_KIND_CHECK_BOX,
    ZEL_UI_KIND_CLICK
};
/* The first gadget with identifier id on the open panels (the latest panel
 * first), or null. */
ZEL_API UiGadget* zeluiFindGadget(uint32_t id);
ZEL_API int32_t zeluiGadgetInfo(const UiGadget* gadget, ZelUiGadgetInfo* info);
/* The text a gadget shows (label, button, string gadget, slider value,
 * popup entry), as UTF-8 into out; returns its length or -1. */
ZEL_API int32_t zeluiGadgetText(const UiGadget* gadget, char* out, int32_t capacity);

/* Counts for leak checks: open panels, toolkit images (uiAllocImage and
 * those of resource tables), gadget extensions. */
ZEL_API int32_t zeluiPanelCount(void);
ZEL_API int32_t zeluiImageCount(void);
ZEL_API int32_t zeluiGadExtCount(void);

ZEL_EXTERN_C_END

#endif
