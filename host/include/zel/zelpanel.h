/* zelpanel.h: the host's GUI toolkit; for now its colour conversions.
 *
 * Colours: a YuvaColor has Y in bits 24..31, U (Cb) 16..23, V (Cr) 8..15,
 * alpha 0..7, U and V offset by 128; a PackedColor has red in 24..31, green
 * 16..23, blue 8..15, alpha 0..7. Both calls convert in the project's
 * convention (its video's matrix and range, zelcolour.h), so that a colour
 * given as RGB shows as that colour in the video; results are rounded and
 * clamped to 0..255, and alpha passes through unchanged. */
#ifndef ZEL_ZELPANEL_H
#define ZEL_ZELPANEL_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

ZEL_API uint32_t uiYUV2RGB(uint32_t yuvaColor);
ZEL_API uint32_t uiRGB2YUV(uint32_t packedColor);

ZEL_EXTERN_C_END

#include "zelpanelui.h"

#endif
