/* parser.h: the host's screen switch: which screen the editor shows.
 *
 * A screen is named by two words. The host starts on its main screen
 * (ZEL_SCREEN_MAIN, 0); an operator that opens its own screen remembers the
 * current one and switches back when it is done. */
#ifndef ZEL_PARSER_H
#define ZEL_PARSER_H

#include <stdint.h>

#include "zelapi.h"

ZEL_EXTERN_C_BEGIN

enum { ZEL_SCREEN_MAIN = 1 };

/* Writes the current screen's two words; a null address is skipped. */
ZEL_API void parserGetCurrentScreen(uint32_t* first, uint32_t* second);
/* Makes (first, second) the current screen. */
ZEL_API void parserSetCurrentScreen(uint32_t first, uint32_t second);

ZEL_EXTERN_C_END

#endif
