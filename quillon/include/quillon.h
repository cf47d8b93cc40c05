/* quillon.h: the title effect plug-in (an operator of the host editor).
 *
 * WHAT IT DOES
 *   Draws an extruded, textured 3D title over the video of a scene. The host
 *   loads ops/quillon.so, reads its tag list (GetOperatorInfo) and drives it
 *   through one entry point (OperatorAction) with an action code:
 *     1 prepare a run of fields, 3 render one field, 2 finish the run,
 *     4 run the control panel.
 *   Every action returns 0 or -1, except action 3, which returns the host's
 *   opPutField result. No C++ exception crosses either export.
 *
 * WHAT IT DOES NOT DO
 *   - It does not link against the rendering library: it loads
 *     DIR/longterm/vexelgl.so at every prepare and panel opening (DIR the
 *     operator directory the host names, opGetOperatorDirectory, else
 *     $ZELOPS) and
 *     calls it through the LibraryBinding table of the work area.
 *   - It allocates neither the settings record nor the work area: the host
 *     owns both and hands them in; the plug-in reads and writes them in place.
 *   - It is not thread-safe (see THREADS).
 *
 * RECORDS
 *   TitleSettings is a stored format (the host keeps it in the project): 2524
 *   bytes, little-endian, the same offsets on every build; its sizes and
 *   offsets are checked below at compile time. Every byte of it is outside
 *   input: strings may lack their terminator, floats may be NaN, enums and
 *   durations may be out of range. The QUILLON_..._MIN/MAX limits below are
 *   the ranges a user sets; the plug-in itself clamps only the durations.
 *   OperatorActionRecord and OperatorWorkArea are host records: their fields
 *   stand in the host's order and types, so that a 32-bit build has the
 *   host's byte offsets (checked by the -m32 layout test); on a 64-bit build
 *   pointers widen and later offsets move.
 *
 * ACTIONS (OperatorAction, record->action)
 *   Every call, whatever its action, first asks the host for this use's
 *   settings (opGetStartupTagValue with OP_TAG_SETTINGS on
 *   record->operatorHandle). When that yields a descriptor, the plug-in
 *   stores it at record->workArea->descriptor (if workArea is set) and, if
 *   it names a record, clamps the two reserved durations of an effect
 *   shorter than two seconds to half its length and sets reservedCount to 1.
 *   Actions 1, 3 and 4 then need that record and record->workArea: without
 *   either they log an error and return -1. A null record returns -1.
 *
 *   1 prepare (OP_ACTION_PREPARE)
 *     Before:  the host (or ZELOPS) names the operator directory; record->length is the
 *              effect's length in fields and record->flags says how fields
 *              are shaped (OP_FLAG_...); the host's project gives the field
 *              size (opAllocImage(-1, -1, ...)) and the image pool holds the
 *              two textures the record names.
 *     Does:    validates the record in place (a never-written record gets
 *              the defaults, durations are clamped to the length, both texts
 *              end within their fields, non-finite rest values are reset),
 *              binds the rendering library into record->workArea->binding,
 *              makes a field-sized library instance (with shadows when
 *              shadowMode is QUILLON_SHADOW_MODE_ON) and builds the scene:
 *              the video plane, the two textures, the title model and its
 *              motion plan. A scene still held from a prepare without a
 *              finish is released first.
 *     Returns: 0, or -1 (logged) when the library, a texture, the font or
 *              the title cannot be used.
 *     After:   on 0 the scene is held until action 2, and the host keeps
 *              the work area until then; on -1 nothing is held.
 *              The scene is module-wide: one prepared use at a time per
 *              process, and the settings it was built from must not change
 *              before the finish.
 *   3 render a field (OP_ACTION_RENDER)
 *     Before:  a successful prepare; record->fieldNumber is the field to
 *              render (0 to length - 1), record->length and record->flags
 *              as at the prepare. The host's opGetField(0, n) must give the
 *              input field as a planar 4:2:0 image of the field size.
 *     Does:    takes the input field, draws the title over it in the pose
 *              and fade of field n, and hands the result (a new packed YUVA
 *              image, owned by the host from then on) to opPutField. With
 *              OP_FLAG_FIELD_ASPECT the result keeps the input's header words.
 *     Returns: opPutField's result, or -1 (logged) with no scene prepared,
 *              no input field, or no rendered picture.
 *     After:   the input field is released; the scene stays prepared, and a
 *              failed field can be rendered again.
 *   2 finish (OP_ACTION_FINISH)
 *     Before:  the work area of the prepare still exists (the scene calls the
 *              library through its binding); the settings are not needed.
 *     Does:    releases the images the scene holds and destroys its library
 *              instance; with nothing prepared it does nothing.
 *     Returns: 0.
 *     After:   nothing is held (the rendering library stays loaded; it is
 *              never unloaded).
 *   4 control panel (OP_ACTION_PANEL)
 *     Before:  the settings record and the work area (see above).
 *     Does:    validates the record in place as prepare does; then, with
 *              record->panelDisabled non-zero, returns 0 at once (a host's
 *              way to have the defaults written); with record->length 0,
 *              shows the no-length message (strings 10 and 12 of the
 *              resource set "op_quillon") and returns -1; else it runs the
 *              panel.
 *     Panel:   opens the title's control panel (three pages and a mini
 *              form) with a live preview on the host's screen, and runs it
 *              on the calling thread until the user closes it (the close
 *              button, the close key, the window's close).
 *     Returns: 0 after a normal close; -1 (reported) when it could not
 *              open: no storyboard scene with this operator, no screen,
 *              the library not loadable. Whatever opening obtained is
 *              released in reverse order.
 *     After:   the record holds what the user set (every handler that
 *              writes a setting marks it changed; with nothing changed the
 *              host keeps what it rendered for this use); no panel, image,
 *              queue, requester or library instance of the panel is left.
 *   any other code
 *     Returns 0 after the first step above; nothing else changes.
 *
 * THREADS
 *   The plug-in starts no thread and takes no lock. The host calls both
 *   exports on one thread, one call at a time: the rendering library makes
 *   its GL context current on the thread of its first instance, so every
 *   prepare, render, finish and panel action must come from that same
 *   thread. The scene of a prepared use is module-wide state without a
 *   lock. The host services the plug-in uses (opGetField, opPutField, the
 *   image pool, the log) are called on that thread, inside the action. The
 *   GL driver may run threads of its own (llvmpipe's rasterizer,
 *   LP_NUM_THREADS); they never call into the host.
 *   GetOperatorInfo returns constant data and may be called at any time.
 *
 * Usable from C (C11) and C++.
 */
#ifndef QUILLON_H
#define QUILLON_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "zel/zelimg.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QUILLON_API __declspec(dllexport)
#else
#define QUILLON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QUILLON_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QUILLON_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Operator tag list ------------------------------------------------- */

/* Tags of the host's operator protocol, in the order the list holds them. */
#define OP_TAG_END 0x00000000u
#define OP_TAG_PROPERTY_0 0x4F504500u      /* value 0 */
#define OP_TAG_PROPERTY_1 0x4F504501u      /* value 1 */
#define OP_TAG_IDENTIFICATION 0x4F504510u  /* pointer to the identification line */
#define OP_TAG_ACTION 0x4F504503u          /* address of OperatorAction */
#define OP_TAG_PROPERTY_D 0x4F50450Du      /* value 128 */
#define OP_TAG_PROPERTY_E 0x4F50450Eu      /* value 128 */
#define OP_TAG_PROPERTY_RECORD 0x4F504504u /* pointer to OperatorPropertyRecord */
#define OP_TAG_SETTINGS 0x4F504509u        /* pointer to SettingsDescriptor */
#define OP_TAG_WORK_AREA_SIZE 0x4F504513u  /* bytes of OperatorWorkArea */

/* One (tag, value) pair; a value is a number or an address. On a 32-bit
 * build a pair is two 32-bit words. */
typedef struct OperatorTag {
    uint32_t tag;
    uintptr_t value;
} OperatorTag;

/* The record behind OP_TAG_PROPERTY_RECORD; the host reads it, the plug-in
 * passes it through: 4, 11, 3, 0. */
typedef struct OperatorPropertyRecord {
    uint16_t word0;
    uint16_t word1;
    uint32_t word2;
    uint32_t word3;
} OperatorPropertyRecord;

/* ---- Settings record ----------------------------------------------------- */

#define QUILLON_SETTINGS_SIZE 2524u
#define QUILLON_TITLE_CHARS 1002u /* 2004 bytes of 16-bit characters */
#define QUILLON_FONT_CHARS 82u    /* 164 bytes */
#define QUILLON_TEXTURE_PATH_BYTES 64u

/* The character that separates the lines of titleText. */
#define QUILLON_LINE_BREAK 0xE00Eu

/* The ranges a user may set (the command-line host refuses values outside
 * them). A record from a file may hold anything; the plug-in reads every
 * field within its own width and clamps only the durations. */
#define QUILLON_TITLE_MAX_CHARS 1000u /* titleText, without its terminator */
#define QUILLON_FONT_MAX_CHARS 80u    /* fontName, as the font requester returns it */
#define QUILLON_TEXT_SIZE_MIN 10      /* textSize, 1/200 scene units */
#define QUILLON_TEXT_SIZE_MAX 500
#define QUILLON_DEPTH_TENTHS_MAX 20 /* depthTenths, from 0 (flat) */
#define QUILLON_LINE_SPACING_MIN 20 /* lineSpacing, percent */
#define QUILLON_LINE_SPACING_MAX 200
/* restPosition: x and y within -QUILLON_REST_XY_MAX to QUILLON_REST_XY_MAX;
 * z from QUILLON_REST_Z_MIN, well in front of the video plane (which stands
 * at z = -100 minus the title's width), to the camera at 0. */
#define QUILLON_REST_XY_MAX 10
#define QUILLON_REST_Z_MIN (-100)
#define QUILLON_REST_Z_MAX 0
/* restRotation is stored from 0 up to one full turn; a negative angle is
 * stored plus a turn. */
#define QUILLON_FULL_TURN_DEGREES 360
#define QUILLON_ALIGN_MAX 2      /* alignment 0 left, 1 centre, 2 right */
#define QUILLON_DIRECTION_MAX 8  /* fly-in and fly-out directions: 0 none, 1 to 8 */
#define QUILLON_DEPTH_MODE_MAX 2 /* fly-in and fly-out depth modes: 0 none, 1, 2 */
#define QUILLON_SPIN_AXES_MAX 7  /* spinAxes: 0 none, 1 to 7 */
#define QUILLON_SPIN_SPEED_MAX 2 /* spinSpeed: 0 slow, 1 normal, 2 fast */
#define QUILLON_SHADOW_MODE_ON 2 /* the shadowMode that renders with shadows */
/* Bevel and outline (reservedVector: x bevel width, y outline width, in
 * 1/200 scene units like textSize, negative = none; z bevel segments, 1 flat,
 * 2 to 8 round; reservedColours[1] the outline's colour). A width past
 * QUILLON_EDGE_WIDTH_MAX or not a number, or segments outside their range,
 * are clamped with one warning; the library builds each width at most a
 * quarter of the text size. */
#define QUILLON_EDGE_WIDTH_MAX 50
#define QUILLON_BEVEL_SEGMENTS_MAX 8
#define QUILLON_BEVEL_WIDTH(s) ((s).reservedVector[0])
#define QUILLON_OUTLINE_WIDTH(s) ((s).reservedVector[1])
#define QUILLON_BEVEL_SEGMENTS(s) ((s).reservedVector[2])
#define QUILLON_OUTLINE_COLOUR(s) ((s).reservedColours[1])
/* textOptions bit: the title is typeset (kerning, ligatures, joined and
 * right-to-left scripts); clear (as every record made before it) lays each
 * character at its plain advance, left to right. */
#define QUILLON_TEXT_SHAPED 1

/* Letters that move on their own. Every letter of the title (each glyph
 * with a shape, a ligature counting as one) is a sub-model of its own; with
 * a letter mode set it moves by its own transform while the title's model
 * keeps (or, for a cascade, leaves to its letters) the motion of the whole
 * title. A record made before these fields (all of them 0) moves as a whole.
 *
 *   reservedDuration1 (offset 2480): the letter delay in fields, the time
 *     from one letter to the next in the order. 0 with a cascade or a
 *     typewriter is the whole title at once.
 *   textOptions (offset 2504):
 *     bits 4-7   letter mode, QUILLON_LETTERS_...; 0 whole title. A value
 *                without a meaning here (5 to 15) is read as 0.
 *     bits 8-9   letter order, QUILLON_ORDER_...
 *     bits 16-23 wave amplitude: for QUILLON_LETTERS_WAVE the rise in
 *                hundredths of the text size, for QUILLON_LETTERS_WAVE_TURN
 *                the turn in degrees; 0 is QUILLON_WAVE_AMPLITUDE_DEFAULT.
 *     bits 24-31 wave period in fields; 0 is QUILLON_WAVE_PERIOD_DEFAULT.
 *     Bits 1-3 and 10-15 are not used and are kept as they are.
 *
 *   cascade     each letter runs the title's fly-in (movement and spin),
 *               starting one letter delay after the one before it, and
 *               likewise its fly-out, so that the last letter arrives at
 *               field (letters - 1) x delay + flyInFields and leaves the
 *               picture at the effect's end. The title's fade-in and
 *               fade-out run in the same way, on each letter's own time:
 *               letter k's fade-in starts at field k x delay (it waits
 *               transparent until then), its fade-out (letters - 1 - k) x
 *               delay before the title's, so the last letter fades out with
 *               the effect's end. A letter has arrived when both its flight
 *               and its fade-in are done.
 *   typewriter  letter k of the order appears (at its place in the title,
 *               which moves as a whole) at field k x delay. With a fade-in
 *               set, the fade-in is the letters': each fades in over
 *               min(fadeInFields, delay) fields from the field it appears
 *               (at (fields since + 1) / that), the letters before it stay
 *               opaque and the title itself does not fade in; the fade-out
 *               stays the whole title's.
 *   wave        while the title stands, each letter rises and falls (or
 *               turns about its upright axis) on a sine of the period; the
 *               wave travels along the order, one letter delay from letter
 *               to letter (with a delay of 0: a tenth of the period), and
 *               eases out over the last period before the fly-out.
 * Orders: reading order (lines from the top, each line in its reading
 * direction, so a right-to-left line starts at its right), its reverse,
 * from the centre of each line out, or a shuffled order fixed by the
 * title's text.
 * Letters fade on their own only with a rendering library that draws each
 * at an alpha of its own (vexelgl.h vx3dSet3DSubModelAlpha, looked up by
 * name); with one that lacks it, fades stay whole-title fades, and a
 * cascade's delay is fitted to its flights alone. Waves keep the whole
 * title's fades.
 * A delay that does not fit the effect's length (a cascade's letters must
 * have arrived before the first leaves; a typewriter's and a wave's last
 * letter must start before the fly-out) is reduced to fit by the prepare,
 * which writes it back and logs one warning. */
#define QUILLON_LETTER_MODE_SHIFT 4
#define QUILLON_LETTER_MODE_MASK 0xF0
#define QUILLON_LETTERS_WHOLE 0
#define QUILLON_LETTERS_CASCADE 1
#define QUILLON_LETTERS_TYPEWRITER 2
#define QUILLON_LETTERS_WAVE 3      /* rise and fall */
#define QUILLON_LETTERS_WAVE_TURN 4 /* turn about the upright axis */
#define QUILLON_LETTER_MODE_MAX 4
#define QUILLON_LETTER_ORDER_SHIFT 8
#define QUILLON_LETTER_ORDER_MASK 0x300
#define QUILLON_ORDER_READING 0
#define QUILLON_ORDER_REVERSE 1
#define QUILLON_ORDER_CENTRE_OUT 2
#define QUILLON_ORDER_SHUFFLED 3
#define QUILLON_WAVE_AMPLITUDE_SHIFT 16
#define QUILLON_WAVE_PERIOD_SHIFT 24
#define QUILLON_WAVE_AMPLITUDE_DEFAULT 30
#define QUILLON_WAVE_PERIOD_DEFAULT 50

/* An image-pool picture, as the host's texture service (zeltex) records it.
 * The plug-in writes the defaults and otherwise copies the record unchanged;
 * only the path has a meaning it relies on. 112 bytes, 2-byte aligned (it
 * stands at offsets 2170 and 2282 of TitleSettings). */
#pragma pack(push, 2)
typedef struct TextureReference {
    uint8_t tag[2];                        /* 0  the bytes 'X', 'T' */
    uint32_t recordSize;                   /* 2  112 */
    uint32_t serviceWord1;                 /* 6  */
    uint32_t serviceWord2;                 /* 10 */
    uint8_t serviceData[34];               /* 14 */
    char path[QUILLON_TEXTURE_PATH_BYTES]; /* 48 8-bit image-pool path, zero-filled */
} TextureReference;
#pragma pack(pop)

/* Everything the user sets for one use of the effect. Durations count
 * fields (two per frame); angles are degrees; positions are scene units. */
typedef struct TitleSettings {
    char16_t titleText[QUILLON_TITLE_CHARS]; /* 0    lines separated by 0xE00E */
    char16_t fontName[QUILLON_FONT_CHARS];   /* 2004 font designation */
    uint16_t textSize;                       /* 2168 capital M height, 1/200 units */
    TextureReference faceTexture;            /* 2170 picture on the caps */
    TextureReference sideTexture;            /* 2282 picture on the side walls */
    uint8_t padding[2];                      /* 2394 never written */
    uint32_t depthTenths;                    /* 2396 tenths of half the text size */
    int32_t alignment;                       /* 2400 0 left, 1 centre, 2 right */
    uint32_t lineSpacing;                    /* 2404 percent */
    float restPosition[3];                   /* 2408 */
    float restRotation[3];                   /* 2420 */
    int32_t flyInDirection;                  /* 2432 0 none, 1..8 clockwise from up */
    int32_t flyInDepth;                      /* 2436 0 none, 1 from z 0, 2 from z -50 */
    int32_t flyInFields;                     /* 2440 */
    int32_t flyOutDirection;                 /* 2444 0 none, 1..8 */
    int32_t flyOutDepth;                     /* 2448 0 none, 1 to z -50, 2 to z 0 */
    int32_t flyOutFields;                    /* 2452 */
    int32_t spinAxes;                        /* 2456 0 none, 1 xyz, 2 x, 3 y, 4 z, 5 xy, 6 yz, 7 xz */
    int32_t spinSpeed;                       /* 2460 0 slow, 1 normal, 2 fast */
    int32_t fadeInFields;                    /* 2464 */
    int32_t fadeOutFields;                   /* 2468 */
    int32_t spinReverse;                     /* 2472 1 reverses the spin */
    int32_t shadowMode;                      /* 2476 2: instance with shadows */
    int32_t reservedDuration1;               /* 2480 letter delay in fields; clamped for short effects */
    int32_t reservedDuration2;               /* 2484 */
    float reservedVector[3];                 /* 2488 bevel width, outline width, bevel segments */
    int32_t reservedCount;                   /* 2500 set to 1 by every action */
    int32_t textOptions;                     /* 2504 bit 0 QUILLON_TEXT_SHAPED; letters, see above */
    uint32_t reservedColours[4];             /* 2508 0x00RRGGBB words; [1] the outline colour */
} TitleSettings;

/* What the host keeps per use behind OP_TAG_SETTINGS: the address of the
 * settings record and its size (16 bytes on a 32-bit build). */
typedef struct SettingsDescriptor {
    TitleSettings* settings;
    uint32_t size; /* QUILLON_SETTINGS_SIZE */
    uint32_t reserved1;
    uint32_t reserved2;
} SettingsDescriptor;

/* ---- Host records -------------------------------------------------------- */

#define OP_ACTION_PREPARE 1
#define OP_ACTION_FINISH 2
#define OP_ACTION_RENDER 3
#define OP_ACTION_PANEL 4

#define OP_FLAG_FIELD_ASPECT 0x001u /* aspect 2000 and the input's header words kept */
#define OP_FLAG_PROGRESSIVE 0x100u  /* source video is progressive */

typedef struct OperatorWorkArea OperatorWorkArea;

/* The argument of OperatorAction; 32-bit offsets in the comments. */
typedef struct OperatorActionRecord {
    uint16_t action;            /* 0  OP_ACTION_... */
    uint16_t panelDisabled;     /* 2  action 4: non-zero returns 0 at once */
    uint32_t flags;             /* 4  OP_FLAG_... */
    uint32_t length;            /* 8  fields */
    uint32_t fieldNumber;       /* 12 */
    void* operatorHandle;       /* 16 key for opGetStartupTagValue */
    uint8_t host20[28];         /* 20 */
    int32_t previewSource;      /* 48 0 storyboard, else the active scene sample */
    uint8_t host52[28];         /* 52 */
    OperatorWorkArea* workArea; /* 80 */
} OperatorActionRecord;

/* The rendering library's instance, opaque here: the plug-in reaches the
 * library only through the LibraryBinding table below. */
typedef struct LibraryInstance LibraryInstance;

/* The 58 entry points of the rendering library, in the order of the
 * plug-in's name table (the library's export order). Each slot is named and
 * typed like the export it holds. */
typedef struct LibraryBinding {
    LibraryInstance* (*vx3dInit)(int32_t width, int32_t height, int32_t aspectCode, int32_t flags);
    void (*vx3dExit)(LibraryInstance* instance);
    int32_t (*vx3dAddTexture)(LibraryInstance* instance, int32_t width, int32_t height, int32_t type,
                              int32_t flags);
    int32_t (*vx3dRemoveTexture)(LibraryInstance* instance, int32_t textureId);
    int32_t (*vx3dUpdateTexture)(LibraryInstance* instance, int32_t textureId, HostImage* image);
    int32_t (*vx3dSetTextureGlobalAlpha)(LibraryInstance* instance, int32_t textureId, float alpha);
    int32_t (*vx3dGetTextureGlobalAlpha)(LibraryInstance* instance, int32_t textureId, float* alpha);
    int32_t (*vx3dSetBackground)(LibraryInstance* instance, int32_t type, uint32_t yuvaColor,
                                 int32_t textureId);
    int32_t (*vx3dSetBackgroundZPos)(LibraryInstance* instance, float z);
    int32_t (*vx3dGetBackgroundMaterialSpecularColor)(LibraryInstance* instance, uint32_t* packedColor);
    int32_t (*vx3dSetBackgroundMaterialSpecularColor)(LibraryInstance* instance, uint32_t packedColor);
    int32_t (*vx3dGetBackgroundMaterialShininess)(LibraryInstance* instance, int32_t* shininess);
    int32_t (*vx3dSetBackgroundMaterialShininess)(LibraryInstance* instance, uint32_t shininess);
    int32_t (*vx3dGetBackgroundFullAmbientLight)(LibraryInstance* instance, int32_t* flag);
    int32_t (*vx3dSetBackgroundFullAmbientLight)(LibraryInstance* instance, int32_t flag);
    int32_t (*vx3dGetLightPos)(LibraryInstance* instance, float* xyz);
    int32_t (*vx3dSetLightPos)(LibraryInstance* instance, float x, float y, float z);
    int32_t (*vx3dGetLightAmbientColor)(LibraryInstance* instance, uint32_t* packedColor);
    int32_t (*vx3dSetLightAmbientColor)(LibraryInstance* instance, uint32_t packedColor);
    int32_t (*vx3dGetLightDiffuseColor)(LibraryInstance* instance, uint32_t* packedColor);
    int32_t (*vx3dSetLightDiffuseColor)(LibraryInstance* instance, uint32_t packedColor);
    int32_t (*vx3dGetLightSpecularColor)(LibraryInstance* instance, uint32_t* packedColor);
    int32_t (*vx3dSetLightSpecularColor)(LibraryInstance* instance, uint32_t packedColor);
    int32_t (*vx3dAddSimple3DModel)(LibraryInstance* instance, const float* positions, uint32_t positionBytes,
                                    const float* uvs, uint32_t uvBytes, const float* normals,
                                    uint32_t normalBytes, const int32_t* faces, uint32_t faceBytes);
    int32_t (*vx3dModifySimple3DModel)(LibraryInstance* instance, int32_t modelId, const float* positions,
                                       uint32_t positionBytes, const float* uvs, uint32_t uvBytes,
                                       const float* normals, uint32_t normalBytes, const int32_t* faces,
                                       uint32_t faceBytes);
    int32_t (*vx3dAdd3DModelVideoRectangle)(LibraryInstance* instance);
    int32_t (*vx3dAdd3DModelVideoRectangleTiles)(LibraryInstance* instance, uint32_t columns, uint32_t rows,
                                                 int32_t backMapping);
    int32_t (*vx3dAdd3DModelExtrudedFont)(LibraryInstance* instance, const char16_t* font, float size,
                                          float depth, const char16_t* text, int32_t flags);
    int32_t (*vx3dAdd3DModelExtrudedFont2)(LibraryInstance* instance, const char16_t* font, float size,
                                           float depth, const char16_t* text, int32_t flags,
                                           int32_t alignment, uint32_t lineSpacing);
    int32_t (*vx3dTestFontFor3D)(const char16_t* font, float size, const char16_t* text);
    int32_t (*vx3dLoad3DModel)(LibraryInstance* instance, const char* path);
    int32_t (*vx3dRemove3DModel)(LibraryInstance* instance, int32_t modelId);
    int32_t (*vx3dSet3DModelTexture)(LibraryInstance* instance, int32_t modelId, int32_t subModel,
                                     int32_t textureId, int32_t part);
    int32_t (*vx3dSet3DModelToFullView)(LibraryInstance* instance, int32_t modelId);
    int32_t (*vx3dScale3DModelToFullView)(LibraryInstance* instance, int32_t modelId);
    int32_t (*vx3dGet3DModelPos)(LibraryInstance* instance, int32_t modelId, float* xyz);
    int32_t (*vx3dSet3DModelPos)(LibraryInstance* instance, int32_t modelId, float x, float y, float z);
    int32_t (*vx3dSet3DModelScale)(LibraryInstance* instance, int32_t modelId, float x, float y, float z);
    int32_t (*vx3dGet3DModelScale)(LibraryInstance* instance, int32_t modelId, float* xyz);
    int32_t (*vx3dGet3DModelLocalRot)(LibraryInstance* instance, int32_t modelId, float* xyz);
    int32_t (*vx3dSet3DModelLocalRot)(LibraryInstance* instance, int32_t modelId, float x, float y, float z);
    int32_t (*vx3dGet3DModelWorldRot)(LibraryInstance* instance, int32_t modelId, float* xyz);
    int32_t (*vx3dSet3DModelWorldRot)(LibraryInstance* instance, int32_t modelId, float x, float y, float z);
    int32_t (*vx3dGet3DModelMaterialSpecularColor)(LibraryInstance* instance, int32_t modelId,
                                                   uint32_t* packedColor);
    int32_t (*vx3dSet3DModelMaterialSpecularColor)(LibraryInstance* instance, int32_t modelId,
                                                   uint32_t packedColor);
    int32_t (*vx3dGet3DModelMaterialShininess)(LibraryInstance* instance, int32_t modelId,
                                               uint32_t* shininess);
    int32_t (*vx3dSet3DModelMaterialShininess)(LibraryInstance* instance, int32_t modelId,
                                               uint32_t shininess);
    int32_t (*vx3dGet3DSubModelPos)(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                    float* xyz);
    int32_t (*vx3dSet3DSubModelPos)(LibraryInstance* instance, int32_t modelId, uint32_t subModel, float x,
                                    float y, float z);
    int32_t (*vx3dGet3DSubModelRot)(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                    float* xyz);
    int32_t (*vx3dSet3DSubModelRot)(LibraryInstance* instance, int32_t modelId, uint32_t subModel, float x,
                                    float y, float z);
    int32_t (*vx3dSet3DSubModelScale)(LibraryInstance* instance, int32_t modelId, uint32_t subModel, float x,
                                      float y, float z);
    int32_t (*vx3dGet3DSubModelScale)(LibraryInstance* instance, int32_t modelId, uint32_t subModel,
                                      float* xyz);
    int32_t (*vx3dRenderFrame)(LibraryInstance* instance);
    HostImage* (*vx3dGetRenderFrame)(LibraryInstance* instance);
    int32_t (*vx3dRotateVector)(float* xyz, float x, float y, float z);
    int32_t (*vx3dGet3DModelBoundingBox)(LibraryInstance* instance, int32_t modelId, float* minX, float* maxX,
                                         float* minY, float* maxY, float* minZ, float* maxZ);
    int32_t (*vx3DGet3DModelSubModelCount)(LibraryInstance* instance, int32_t modelId);
} LibraryBinding;

#define QUILLON_BINDING_SLOTS 58

/* The control panel's state inside the work area (192 bytes from offset
 * 240 on a 32-bit build). Handles are the GUI toolkit's (zel/zelpanel.h);
 * only the gadgets of the page on screen are set, the others are null. */
typedef struct PanelState {
    void* strings;               /* 240 string table of "op_quillon" */
    void* images;                /* 244 image table of "op_quillon" */
    void* queue;                 /* 248 the panel's message queue */
    void* requester;             /* 252 first word of the requester record */
    void* panel;                 /* 256 the panel on screen */
    uint32_t reserved260;        /* 260 */
    int32_t side;                /* 264 1 bottom edge, 0 top */
    int32_t mini;                /* 268 0 full form, 1 mini form */
    int32_t page;                /* 272 1, 2 or 3 */
    void* miniButton;            /* 276 collapse / restore */
    void* sideButton;            /* 280 to the other edge */
    void* previewButton;         /* 284 */
    void* nextButton;            /* 288 */
    void* previousButton;        /* 292 */
    void* resetButton;           /* 296 */
    void* closeButton;           /* 300 */
    int32_t externalMonitor;     /* 304 1 with an external video monitor */
    uint16_t monitorWidth;       /* 308 */
    uint16_t monitorFrameHeight; /* 310 */
    uint16_t monitorAspect;      /* 312 */
    uint16_t reserved314;        /* 314 */
    void* titleGadget;           /* 316 page 1 */
    void* fontButton;            /* 320 */
    void* sizeSlider;            /* 324 */
    void* depthSlider;           /* 328 */
    void* spacingSlider;         /* 332 */
    void* alignmentPopup;        /* 336 */
    void* faceTextureButton;     /* 340 */
    void* faceThumbnail;         /* 344 click gadget over the thumbnail */
    uint16_t faceThumbnailX;     /* 348 */
    uint16_t faceThumbnailY;     /* 350 */
    void* sideTextureButton;     /* 352 */
    void* sideThumbnail;         /* 356 */
    uint16_t sideThumbnailX;     /* 360 */
    uint16_t sideThumbnailY;     /* 362 */
    void* positionSliders[3];    /* 364 page 2: x, y, z; page 1: bevel width, segments, outline width */
    void* rotationSliders[3];    /* 376 page 2; page 1: [0] the outline colour popup */
    void* flyInDirectionPopup;   /* 388 page 3 */
    void* flyInDepthPopup;       /* 392 */
    void* flyInSlider;           /* 396 */
    void* flyOutDirectionPopup;  /* 400 */
    void* flyOutDepthPopup;      /* 404 */
    void* flyOutSlider;          /* 408 */
    void* spinAxesPopup;         /* 412 */
    void* spinSpeedPopup;        /* 416 */
    void* spinReverseBox;        /* 420 */
    void* fadeInSlider;          /* 424 */
    void* fadeOutSlider;         /* 428 */
} PanelState;

/* Kept by the host for each use of the effect (440 bytes on a 32-bit
 * build, as OP_TAG_WORK_AREA_SIZE tells the host); never allocated or freed
 * by the plug-in. 32-bit offsets in the comments. */
struct OperatorWorkArea {
    SettingsDescriptor* descriptor; /* 0   the descriptor of this use */
    void* libraryModule;            /* 4   module handle of the rendering library */
    LibraryBinding binding;         /* 8   slots 8 to 236 */
    PanelState panel;               /* 240 control panel state (192 bytes) */
    int32_t boardPosition;          /* 432 absolute storyboard position (frames) */
    int32_t boardLength;            /* 436 length as the storyboard reports it */
};

/* ---- Exports -------------------------------------------------------------- */

/* The static tag list: nine pairs, then OP_TAG_END. The same pointer on
 * every call; no side effects. */
QUILLON_API const OperatorTag* GetOperatorInfo(void);

/* Runs the action of record->action on the work area record->workArea; the
 * contract of each action is under ACTIONS at the top of this header.
 * Returns 0 or -1 (action 3: the opPutField result; unknown actions: 0). */
QUILLON_API int32_t OperatorAction(OperatorActionRecord* record);

/* ---- Layout checks (every build) ---------------------------------------- */

QUILLON_STATIC_ASSERT(sizeof(TextureReference) == 112, "TextureReference is 112 bytes");
QUILLON_STATIC_ASSERT(offsetof(TextureReference, recordSize) == 2, "TextureReference.recordSize");
QUILLON_STATIC_ASSERT(offsetof(TextureReference, serviceWord1) == 6, "TextureReference.serviceWord1");
QUILLON_STATIC_ASSERT(offsetof(TextureReference, serviceWord2) == 10, "TextureReference.serviceWord2");
QUILLON_STATIC_ASSERT(offsetof(TextureReference, serviceData) == 14, "TextureReference.serviceData");
QUILLON_STATIC_ASSERT(offsetof(TextureReference, path) == 48, "TextureReference.path");

QUILLON_STATIC_ASSERT(sizeof(TitleSettings) == QUILLON_SETTINGS_SIZE, "TitleSettings is 2524 bytes");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, titleText) == 0, "titleText");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, fontName) == 2004, "fontName");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, textSize) == 2168, "textSize");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, faceTexture) == 2170, "faceTexture");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, sideTexture) == 2282, "sideTexture");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, padding) == 2394, "padding");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, depthTenths) == 2396, "depthTenths");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, alignment) == 2400, "alignment");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, lineSpacing) == 2404, "lineSpacing");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, restPosition) == 2408, "restPosition");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, restRotation) == 2420, "restRotation");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, flyInDirection) == 2432, "flyInDirection");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, flyInDepth) == 2436, "flyInDepth");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, flyInFields) == 2440, "flyInFields");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, flyOutDirection) == 2444, "flyOutDirection");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, flyOutDepth) == 2448, "flyOutDepth");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, flyOutFields) == 2452, "flyOutFields");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, spinAxes) == 2456, "spinAxes");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, spinSpeed) == 2460, "spinSpeed");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, fadeInFields) == 2464, "fadeInFields");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, fadeOutFields) == 2468, "fadeOutFields");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, spinReverse) == 2472, "spinReverse");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, shadowMode) == 2476, "shadowMode");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, reservedDuration1) == 2480, "reservedDuration1");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, reservedDuration2) == 2484, "reservedDuration2");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, reservedVector) == 2488, "reservedVector");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, reservedCount) == 2500, "reservedCount");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, textOptions) == 2504, "textOptions");
QUILLON_STATIC_ASSERT(offsetof(TitleSettings, reservedColours) == 2508, "reservedColours");

/* One pointer-sized slot per entry point, none missing, none padded. */
QUILLON_STATIC_ASSERT(sizeof(LibraryBinding) == QUILLON_BINDING_SLOTS * sizeof(void (*)(void)),
                      "LibraryBinding has 58 slots");
QUILLON_STATIC_ASSERT(offsetof(LibraryBinding, vx3DGet3DModelSubModelCount) ==
                          (QUILLON_BINDING_SLOTS - 1) * sizeof(void (*)(void)),
                      "the last slot is vx3DGet3DModelSubModelCount");

#ifdef __cplusplus
}
#endif

#endif
